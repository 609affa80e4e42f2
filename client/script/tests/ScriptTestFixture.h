#pragma once
// A clean engine with the script cache filled from inline sources, and the
// engine log captured.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/script/LuaManager.h"
#include "client/assets/AssetManager.h"
#include "client/testing/ClientTestEnv.h"

namespace hearth::testing {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Start(::testing::TempDir(), ::testing::TempDir() + "hearth_script_writable");
    LuaManager::luaCacheBytesDic().clear();
  }
  void TearDown() override {
    m_env.Stop();
    LuaManager::luaCacheBytesDic().clear();
  }
  void Scripts(std::map<std::string, std::string> scripts) {
    for (auto& [k, v] : scripts) LuaManager::luaCacheBytesDic()[k] = v;
  }
  void Step(int frames = 1) { m_env.Step(0.5f, frames); }
  // Initialises the content package from the test's content folder.
  bool ReadyAssets() {
    AssetManager::SetContentFolder("tests/data/content", true);
    bool ok = false;
    AssetManager::Instance()->InitAssets([&](bool r) { ok = r; });
    for (int i = 0; i < 30 && !ok; ++i) Step();
    return ok;
  }
  // Global `name` of the manager's state as text.
  std::string Global(const std::string& name) {
    luabind::Value v = LuaManager::Instance()->LuaEnv()->GetGlobal(name);
    if (v.IsNil()) return "nil";
    if (v.GetType() == luabind::Value::Type::String) return v.AsString();
    if (v.GetType() == luabind::Value::Type::Boolean) return v.AsBool() ? "true" : "false";
    if (auto i = v.ToInteger()) return std::to_string(*i);
    return std::to_string(v.AsNumber());
  }
  int CountLogs(std::string_view needle, engine::LogType type) const { return m_env.Count(needle, type); }

  ClientTestEnv m_env;
  std::vector<ClientTestEnv::Line>& m_logs = m_env.logs;
};

}  // namespace hearth::testing
