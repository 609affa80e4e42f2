#include "client/text/ForbiddenWordFilter.h"

#include <nlohmann/json.hpp>

#include "client/script/Singleton.h"
#include "client/text/TextFilterHook.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"

namespace hearth {

const AssetRefer& ForbiddenWordFilter::AssetReferOwner() {
  static const AssetRefer refer = AssetRefer::Named("ForbiddenWordFilter");
  return refer;
}

void ForbiddenWordFilter::Register() {
  if (s_registered || !engine::Application::isPlaying()) return;
  s_registered = true;
  text_detail::InstallTextFilter(&ForbiddenWordFilter::Filter);
}

void ForbiddenWordFilter::Unregister() {
  if (!s_registered) return;
  s_registered = false;
  text_detail::InstallTextFilter(nullptr);
  Unload();
  if (s_idleRoutine && !MonoUtils::IsNull()) MonoUtils::Instance()->StopCoroutine(s_idleRoutine);
  s_idleRoutine = {};
}

std::string ForbiddenWordFilter::Filter(const std::string& text) {
  EnsureLoaded();
  s_lastUseTime = engine::Time::realtimeSinceStartup();
  if (!s_tool) return text;
  if (!s_idleRoutine || s_idleRoutine.IsDone()) {
    s_idleRoutine = {};
    if (MonoUtils* host = MonoUtils::Instance()) s_idleRoutine = host->StartCoroutine(IdleUnloadLoop());
  }
  return s_tool->Search(text);
}

void ForbiddenWordFilter::EnsureLoaded() {
  if (s_tool || AssetManager::IsNull()) return;
  AssetManager* assets = AssetManager::Instance();
  // A missing list is not an error: texts pass unchanged until it appears.
  if (!assets->IsPathValid(ForbiddenPath)) return;
  auto* asset = assets->LoadAssetSync<engine::TextAsset>(AssetReferOwner(), ForbiddenPath);
  if (!asset) return;
  std::vector<std::string> words;
  try {
    auto json = nlohmann::json::parse(asset->text());
    const auto& target = json.at("target");
    if (!target.is_array()) throw std::runtime_error("\"target\" is not an array");
    words.reserve(target.size());
    for (const auto& w : target) words.push_back(w.get<std::string>());
  } catch (const std::exception& e) {
    // The list stays unloaded (and released), so a corrected list loads next time.
    engine::Log::Error(std::string("[ForbiddenWordFilter] cannot read the word list ") + ForbiddenPath + ": " +
                       e.what());
    assets->ReleaseReferHandle(AssetReferOwner());
    return;
  }
  auto tool = std::make_unique<AhoCorasickTool>();
  tool->AddKeywords(words);
  tool->BuildFailureLinks();
  s_tool = std::move(tool);
}

engine::Routine ForbiddenWordFilter::IdleUnloadLoop() {
  for (;;) {
    co_await engine::WaitForSecondsRealtime{1.f};
    if (!s_tool) break;
    if (engine::Time::realtimeSinceStartup() - s_lastUseTime >= IdleUnloadSeconds) {
      Unload();
      break;
    }
  }
  // Ending marks s_idleRoutine done; the next filtering after a load starts a new check.
}

void ForbiddenWordFilter::Unload() {
  s_tool.reset();
  if (!AssetManager::IsNull()) AssetManager::Instance()->ReleaseReferHandle(AssetReferOwner());
}

}  // namespace hearth
