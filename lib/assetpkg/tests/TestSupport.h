#pragma once
// Shared fixture: a fresh engine and package manager per test, log lines
// captured, frames stepped by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/assetpkg/PackageManager.h"

namespace assetpkg::test {

// Fixture content trees (tests run from the module folder).
inline const char* kPlain = "tests/data/plain";  // no rule file: one bundle per folder
inline const char* kRuled = "tests/data/ruled";  // collect.json

struct LogLine {
  LogLevel level;
  std::string text;
};

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `count` engine frames.
  void Step(int count = 1);
  // A package `name` initialised over `folder` in `mode`, after its frame;
  // throws (failing the test) when it does not initialise.
  Package* Open(const char* folder, PlayMode mode = PlayMode::EditorSimulation, const std::string& name = "test");

  // Lines logged since the test began (or since ClearLog) containing `part`.
  int CountLogged(const std::string& part) const;
  void ClearLog() { m_log.clear(); }
  const std::vector<LogLine>& Log() const { return m_log; }

 private:
  std::vector<LogLine> m_log;
};

}  // namespace assetpkg::test
