#include "client/text/LocalizationManager.h"

#include <nlohmann/json.hpp>

#include "client/boot/GameDefine.h"
#include "client/script/LuaManager.h"
#include "client/text/ForbiddenWordFilter.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"

namespace hearth {

namespace {
constexpr const char* kPrefix = "[LocalizationManager] ";

bool LooksLikeList(const std::string& s) { return s.size() >= 2 && s.front() == '[' && s.back() == ']'; }
}  // namespace

void LocalizationManager::Init() {
  if (engine::Application::isPlaying()) ForbiddenWordFilter::Register();
}

const AssetRefer& LocalizationManager::Refer() {
  static const AssetRefer refer = AssetRefer::Named("LocalizationManager");
  return refer;
}

int32_t LocalizationManager::AddLocalizer(GameVoidDelegate fn) {
  if (!fn) return 0;
  int32_t id = s_nextLocalizer++;
  s_localizers.emplace_back(id, std::move(fn));
  return id;
}

void LocalizationManager::RemoveLocalizer(int32_t id) {
  std::erase_if(s_localizers, [id](const auto& e) { return e.first == id; });
}

std::string LocalizationManager::GetCurLanguage() {
  if (curLanguage && !curLanguage->empty()) return *curLanguage;
  std::string saved = engine::PlayerPrefs::GetString(CUR_LANG_KEY);
  if (!saved.empty()) return saved;
  return GameDefine::FullLanguage();
}

void LocalizationManager::SaveCurLanguage(const std::string&) {
  if (curLanguage && !curLanguage->empty()) engine::PlayerPrefs::SetString(CUR_LANG_KEY, *curLanguage);
  else engine::PlayerPrefs::DeleteKey(CUR_LANG_KEY);
}

void LocalizationManager::SwitchLanguage(const std::string& language, GameVoidDelegate cb, bool isReload) {
  if (isReload || !curLanguage || language != *curLanguage || dic.empty()) {
    curLanguage = language;
    LoadLocalizedText(std::move(cb));
    return;
  }
  if (cb) cb();
  else Event2Lua();
}

void LocalizationManager::LoadLocalizedText(GameVoidDelegate cb) {
  const std::string address = TextAddress(GetCurLanguage());
  AssetManager* assets = AssetManager::IsNull() ? nullptr : AssetManager::Instance();
  if (!assets || !assets->IsPathValid(address)) {
    engine::Log::Warning(std::string(kPrefix) + "no language file " + address + (assets ? "" : " (no asset manager)") +
                         "; keeping the current texts");
    LoadLocalizedTextCompleted(nullptr, std::move(cb));
    return;
  }
  auto handle = std::make_shared<AssetManager::Handle>();
  *handle = assets->LoadAssetAsync<engine::TextAsset>(
      Refer(), address, [this, cb = std::move(cb), handle](engine::TextAsset* asset) mutable {
        LoadLocalizedTextCompleted(asset, std::move(cb));
        // The table holds its own copy of the texts.
        if (!AssetManager::IsNull()) AssetManager::Instance()->ReleaseReferSingleHandle(Refer(), *handle);
        handle.reset();
      });
}

void LocalizationManager::LoadLocalizedTextCompleted(engine::TextAsset* textAsset, GameVoidDelegate cb) {
  if (textAsset) {
    // Parsed aside first: a broken file leaves the current table in place.
    std::unordered_map<std::string, std::string> table;
    std::string error;
    try {
      auto json = nlohmann::json::parse(textAsset->text());
      if (!json.is_object()) throw std::runtime_error("not a JSON object");
      table.reserve(json.size());
      for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_string()) throw std::runtime_error("the text of \"" + it.key() + "\" is not a string");
        table.emplace(it.key(), it.value().get<std::string>());
      }
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty()) {
      dic = std::move(table);
      m_arrayCache.clear();
      m_reportedMissing.clear();
    } else {
      engine::Log::Error(std::string(kPrefix) + "cannot read the language file " + textAsset->GetName() + ": " + error +
                         "; keeping the current texts");
    }
  }
  auto subscribers = s_localizers;  // a subscriber may add or remove others
  for (auto& [id, fn] : subscribers) fn();
  if (cb) cb();
  else Event2Lua();
}

std::string LocalizationManager::GetValue(const std::optional<std::string>& textID) {
  if (!textID || textID->empty()) return NULL_ID_TEXT;
  auto it = dic.find(*textID);
  if (it != dic.end()) return it->second;
  if (m_reportedMissing.insert(*textID).second)
    engine::Log::Warning(std::string(kPrefix) + "no text for ID \"" + *textID + "\" in " + GetCurLanguage());
  return GetDefaultValue(*textID);
}

bool LocalizationManager::TextHasExist(const std::string& textID) const {
  return !textID.empty() && dic.count(textID) != 0;
}

void LocalizationManager::Event2Lua() {
  if (!engine::Application::isPlaying() || LuaManager::IsNull()) return;
  LuaManager::Instance()->DispathcLuaEvent(std::string(LUA_KEY));
}

std::string LocalizationManager::GetRandomLocalizedIfArray(const std::string& textID) {
  // The empty ID's marker looks like a list but is shown as it is.
  if (textID.empty()) return NULL_ID_TEXT;
  std::string text = GetValue(textID);
  if (text.empty() || !LooksLikeList(text)) return text;
  auto it = m_arrayCache.find(textID);
  if (it == m_arrayCache.end()) {
    std::vector<std::string> list;
    try {
      auto json = nlohmann::json::parse(text);
      if (!json.is_array()) throw std::runtime_error("not a JSON array");
      for (const auto& v : json) list.push_back(v.get<std::string>());
    } catch (const std::exception& e) {
      // Cached empty, so the text shows as it is without another error.
      engine::Log::Error(std::string(kPrefix) + "the variants of \"" + textID + "\" are not a JSON array of texts: " +
                         e.what());
      list.clear();
    }
    it = m_arrayCache.emplace(textID, std::move(list)).first;
  }
  if (it->second.empty()) return text;
  std::uniform_int_distribution<size_t> pick(0, it->second.size() - 1);
  return it->second[pick(m_random)];
}

void LocalizationManager::ResetForTests() {
  curLanguage.reset();
  s_localizers.clear();
  if (Exists()) {
    auto& m = Instance();
    m.dic.clear();
    m.m_arrayCache.clear();
    m.m_reportedMissing.clear();
  }
}

}  // namespace hearth
