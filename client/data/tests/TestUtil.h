#pragma once
// Shared helpers of the client_data tests: a fresh temporary folder per test,
// whole-file reads and writes, running command-line tools, waiting for results.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/core/Log.h"

namespace hearth::testing {

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    m_listener = engine::Log::AddListener(
        [this](std::string_view text, std::string_view, engine::LogType) { m_logs.emplace_back(text); });
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = std::filesystem::temp_directory_path() /
            ("hearth_data_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    engine::Log::RemoveListener(m_listener);
    std::filesystem::remove_all(m_dir);
  }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

  std::vector<std::string> m_logs;
  std::filesystem::path m_dir;
  int m_listener = 0;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs a shell command; its exit status.
inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// Polls `done` (a background result) for at most 20 seconds.
template <class R>
bool WaitDone(const R& result) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!result->IsDone()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace hearth::testing
