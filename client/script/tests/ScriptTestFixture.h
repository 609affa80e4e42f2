#pragma once
// A clean engine with the script cache filled from inline sources, and the
// engine log captured.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/script/LuaManager.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "lib/assetpkg/PackageManager.h"

namespace hearth::testing {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::ApplicationOptions o;
    o.dataPath = ::testing::TempDir();
    o.persistentDataPath = ::testing::TempDir() + "hearth_script_writable";
    engine::Application::Configure(o);
    engine::Application::SetPlaying(true);
    LuaManager::luaCacheBytesDic().clear();
    assetpkg::PackageManager::Destroy();
    m_clock = 0;
    engine::Time::SetRealClock([this] { return m_clock; });
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view stack, engine::LogType type) {
      m_logs.push_back({std::string(text), std::string(stack), type});
    });
  }
  void TearDown() override {
    engine::Log::RemoveListener(m_listener);
    engine::Engine::Reset();
    assetpkg::PackageManager::Destroy();
    LuaManager::luaCacheBytesDic().clear();
  }
  void Scripts(std::map<std::string, std::string> scripts) {
    for (auto& [k, v] : scripts) LuaManager::luaCacheBytesDic()[k] = v;
  }
  void Step(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      m_clock += 0.5;  // real time passes with the frames
      engine::Engine::Instance().Step(0.5f);
    }
  }
  // Runs a chunk in the manager's state and returns global `name` as text.
  std::string Global(const std::string& name) {
    luabind::Value v = LuaManager::Instance()->LuaEnv()->GetGlobal(name);
    if (v.IsNil()) return "nil";
    if (v.GetType() == luabind::Value::Type::String) return v.AsString();
    if (v.GetType() == luabind::Value::Type::Boolean) return v.AsBool() ? "true" : "false";
    if (auto i = v.ToInteger()) return std::to_string(*i);
    return std::to_string(v.AsNumber());
  }
  int CountLogs(std::string_view needle, engine::LogType type) const {
    int n = 0;
    for (auto& l : m_logs) n += l.type == type && l.text.find(needle) != std::string::npos;
    return n;
  }

  struct Line {
    std::string text, stack;
    engine::LogType type;
  };
  std::vector<Line> m_logs;
  int m_listener = 0;
  double m_clock = 0;
};

}  // namespace hearth::testing
