#pragma once
// A clean engine with a temporary packaged data folder and writable folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/boot/BuiltinResources.h"
#include "client/boot/GameDefine.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace hearth::testing {

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    m_root = std::filesystem::temp_directory_path() /
             ("hearth_boot_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root / "data");
    std::filesystem::create_directories(m_root / "writable");
    engine::ApplicationOptions o;
    o.dataPath = (m_root / "data").string();
    o.streamingAssetsPath = o.dataPath;
    o.persistentDataPath = (m_root / "writable").string();
    o.systemLanguage = "English";
    engine::Application::Configure(o);
    engine::Application::SetPlaying(true);
    BuiltinResources::SetRoot(std::string(HEARTH_SOURCE_DIR) + "/content/builtin");
    GameDefine::ResetForTests();
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view, engine::LogType type) {
      m_logs.emplace_back(text);
      m_types.push_back(type);
    });
  }
  void TearDown() override {
    engine::Log::RemoveListener(m_listener);
    GameDefine::ResetForTests();
    engine::Engine::Reset();
    std::filesystem::remove_all(m_root);
  }
  void WriteFile(const std::filesystem::path& rel, const std::string& text) {
    auto p = m_root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void WriteLocal(const std::string& json) { WriteFile("data/yoo/skarnPkg/Config.txt", json); }
  void WriteServer(const std::string& json) { WriteFile("writable/yoo/Config.txt", json); }
  int CountLogs(std::string_view needle) const {
    int n = 0;
    for (auto& l : m_logs) n += l.find(needle) != std::string::npos;
    return n;
  }

  std::filesystem::path m_root;
  std::vector<std::string> m_logs;
  std::vector<engine::LogType> m_types;
  int m_listener = 0;
};

}  // namespace hearth::testing
