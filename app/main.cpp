// The `hearth` executable: the desktop host around GameEntry. Headless by
// default: frames are stepped with a fixed delta, so runs are deterministic.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "app/HostOptions.h"
#include "client/assets/AssetManager.h"
#include "client/boot/BuiltinResources.h"
#include "client/boot/GameEntry.h"
#include "client/script/LuaManager.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "settings/BuildSettings.h"

namespace {

void ConfigureEngine(const hearth::HostOptions& o) {
  engine::ApplicationOptions app;
  app.dataPath = o.dataFolder;
  app.streamingAssetsPath = o.dataFolder;
  app.persistentDataPath = o.writableFolder;
  app.version = settings::String("build_version");
  app.productName = settings::String("product_name");
  app.companyName = settings::String("company_name");
  app.buildGUID = hearth::BuildGuid();
  app.systemLanguage = o.language;
  engine::Application::Configure(app);
  engine::Screen::SetResolution(o.width, o.height, false);
  hearth::BuiltinResources::SetRoot(o.builtinFolder);
  if (!o.contentFolder.empty()) hearth::AssetManager::SetContentFolder(o.contentFolder, true);
  else hearth::AssetManager::SetContentFolder(o.dataFolder + "/content", false);
}

int RunFrames(const hearth::HostOptions& o, int frames) {
  constexpr float kDelta = 1.0f / 60.0f;
  for (int i = 0; frames < 0 || i < frames; ++i) {
    if (engine::Engine::Instance().QuitRequested()) break;
    engine::Engine::Instance().Step(kDelta);
  }
  if (!engine::Engine::Instance().QuitRequested()) engine::Engine::Instance().Quit();
  return 0;
}

int Exec(const hearth::HostOptions& o) {
  hearth::LuaManager* lua = hearth::LuaManager::Instance();
  lua->InitLuaEnv();
  std::string error;
  if (!lua->LuaEnv()->DoFile(o.execFile, &error)) {
    std::cerr << error << std::endl;
    engine::Engine::Instance().Quit();
    return 1;
  }
  return RunFrames(o, o.frames < 0 ? 0 : o.frames);
}

}  // namespace

int main(int argc, char** argv) {
  std::string parseError;
  std::optional<hearth::HostOptions> options = hearth::ParseHostOptions(argc, argv, &parseError);
  if (!options) {
    std::cerr << "hearth: " << parseError << "\n" << hearth::HostUsage();
    return 2;
  }
  if (options->help) {
    std::cout << hearth::HostUsage();
    return 0;
  }
  ConfigureEngine(*options);
  engine::Application::SetPlaying(true);
  if (!options->execFile.empty()) return Exec(*options);

  engine::GameObject* entry = engine::GameObject::Create("GameEntry");
  entry->AddComponent<hearth::GameEntry>();
  return RunFrames(*options, options->frames);
}
