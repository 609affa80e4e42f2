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
#include "client/testing/ClientTestEnv.h"

namespace hearth::testing {

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = std::filesystem::temp_directory_path() /
             ("hearth_boot_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root / "data");
    std::filesystem::create_directories(m_root / "writable");
    m_env.Start((m_root / "data").string(), (m_root / "writable").string(), "English");
    BuiltinResources::SetRoot(std::string(HEARTH_SOURCE_DIR) + "/content/builtin");
    GameDefine::ResetForTests();
  }
  void TearDown() override {
    GameDefine::ResetForTests();
    m_env.Stop();
    std::filesystem::remove_all(m_root);
  }
  void WriteFile(const std::filesystem::path& rel, const std::string& text) {
    auto p = m_root / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void WriteLocal(const std::string& json) { WriteFile("data/yoo/skarnPkg/Config.txt", json); }
  void WriteServer(const std::string& json) { WriteFile("writable/yoo/Config.txt", json); }
  int CountLogs(std::string_view needle) const { return m_env.Count(needle); }
  const std::string& FirstLog() const { return m_env.logs.front().text; }
  void ClearLogs() { m_env.logs.clear(); }

  std::filesystem::path m_root;
  ClientTestEnv m_env;
};

}  // namespace hearth::testing
