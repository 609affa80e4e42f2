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
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioOutput.h"
#include "client/assets/AssetManager.h"
#include "client/boot/BuiltinResources.h"
#include "client/boot/GameEntry.h"
#include "client/script/LuaManager.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Input.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "lib/luabind/State.h"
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
  engine::RenderAssets::SetRoot(o.builtinFolder);
  if (!o.contentFolder.empty()) hearth::AssetManager::SetContentFolder(o.contentFolder, true);
  else hearth::AssetManager::SetContentFolder("", false);  // offline: the built package under <data>/yoo
}

// Headless unless --window; a headless device that cannot start only costs
// the pictures (logged), unless a screenshot was asked for.
bool StartGraphics(const hearth::HostOptions& o) {
  engine::gfx::DeviceOptions d;
  d.backend = o.window ? engine::gfx::BackendKind::Window : engine::gfx::BackendKind::Headless;
  d.width = o.width;
  d.height = o.height;
  d.title = settings::String("product_name");
  std::string error;
  if (engine::Graphics::Init(d, &error)) return true;
  if (o.window || !o.screenshotFile.empty()) {
    std::cerr << "hearth: " << error << std::endl;
    return false;
  }
  engine::Log::Warning(error + "; running without rendering");
  return true;
}

// Resident memory of this process in bytes (VmRSS), 0 when unreadable.
long long ResidentBytes() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

void ReportMemory() {
  const luabind::State* lua = hearth::LuaManager::Instance()->LuaEnv();
  // Printed whatever the log filter: the report is what the option asks for.
  std::cout << "[Host] memory rss=" << ResidentBytes() << " lua=" << (lua ? lua->MemoryUsed() : 0)
            << " textures=" << engine::Texture::LiveBytes() << " audio=" << engine::audio::AudioClip::LiveBytes()
            << std::endl;
}

int RunFrames(const hearth::HostOptions& o, int frames) {
  constexpr float kDelta = 1.0f / 60.0f;
  int rc = 0;
  for (int i = 0; frames < 0 || i < frames; ++i) {
    if (engine::Engine::Instance().QuitRequested()) break;
    if (!engine::Graphics::PumpEvents()) break;  // the window was closed
    engine::Engine::Instance().Step(kDelta);
    if (i == o.reportMemoryFrame) ReportMemory();
  }
  if (!o.screenshotFile.empty()) {
    std::string error;
    if (engine::Graphics::SaveScreenshot(o.screenshotFile, &error)) {
      engine::Log::Info("[Host] frame written to " + o.screenshotFile);
    } else {
      std::cerr << "hearth: " << error << std::endl;
      rc = 1;
    }
  }
  if (!engine::Engine::Instance().QuitRequested()) engine::Engine::Instance().Quit();
  // Headless, the process ends here and the system reclaims the driver with
  // it; tearing the GL device down first (its threads, the compiler) would
  // only add time to every run. A window is closed properly.
  if (o.window) engine::Graphics::Shutdown();
  return rc;
}

int Exec(const hearth::HostOptions& o) {
  hearth::LuaManager* lua = hearth::LuaManager::Instance();
  lua->InitLuaEnv();
  std::string error;
  if (!lua->LuaEnv()->DoFile(o.execFile, &error)) {
    std::cerr << error << std::endl;
    engine::Engine::Instance().Quit();
    engine::Graphics::Shutdown();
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
  if (!options->inputFile.empty()) {
    std::string error;
    if (!engine::Input::LoadScriptFile(options->inputFile, &error)) {
      std::cerr << "hearth: " << error << std::endl;
      return 2;
    }
  }
  if (!StartGraphics(*options)) return 1;
  // The null output mixes deterministically when no device is asked for or none exists.
  engine::audio::StartOutput(options->window || options->audio);
  engine::Application::SetPlaying(true);
  if (!options->execFile.empty()) return Exec(*options);
  if (!options->scene.empty()) {
    // A scene viewer: the template alone, without the game's start-up.
    if (!hearth::BuiltinResources::Instantiate(options->scene)) {
      std::cerr << "hearth: cannot show scene " << options->scene << std::endl;
      engine::Graphics::Shutdown();
      return 1;
    }
    return RunFrames(*options, options->frames);
  }

  engine::GameObject* entry = engine::GameObject::Create("GameEntry");
  entry->AddComponent<hearth::GameEntry>();
  return RunFrames(*options, options->frames);
}
