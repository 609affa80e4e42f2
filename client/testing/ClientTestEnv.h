#pragma once
// Shared set-up of client tests: a clean engine (objects, time, log), a quiet
// console, the application configured on temporary folders and playing, a
// real clock that advances only with the stepped frames, no package manager,
// and every log line captured.
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "lib/assetpkg/PackageManager.h"

namespace hearth::testing {

class ClientTestEnv {
 public:
  struct Line {
    std::string text, stack;
    engine::LogType type;
  };

  void Start(const std::string& dataPath, const std::string& writablePath, const std::string& language = {}) {
    engine::Engine::Reset();
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::ApplicationOptions o;
    o.dataPath = dataPath;
    o.streamingAssetsPath = dataPath;
    o.persistentDataPath = writablePath;
    o.systemLanguage = language;
    engine::Application::Configure(o);
    engine::Application::SetPlaying(true);
    assetpkg::PackageManager::Destroy();
    m_clock = 0;
    engine::Time::SetRealClock([this] { return m_clock; });
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view stack, engine::LogType type) {
      logs.push_back({std::string(text), std::string(stack), type});
    });
  }

  void Stop() {
    engine::Log::RemoveListener(m_listener);
    engine::Engine::Reset();
    assetpkg::PackageManager::Destroy();
    engine::Time::SetRealClock(nullptr);
  }

  // Steps frames of `dt` seconds; real time passes with them.
  void Step(float dt, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      m_clock += dt;
      engine::Engine::Instance().Step(dt);
    }
  }

  // Lines of `type` (any type when none is given) that contain `needle`.
  int Count(std::string_view needle) const {
    int n = 0;
    for (const auto& l : logs) n += l.text.find(needle) != std::string::npos;
    return n;
  }
  int Count(std::string_view needle, engine::LogType type) const {
    int n = 0;
    for (const auto& l : logs) n += l.type == type && l.text.find(needle) != std::string::npos;
    return n;
  }

  std::vector<Line> logs;

 private:
  int m_listener = 0;
  double m_clock = 0;
};

}  // namespace hearth::testing
