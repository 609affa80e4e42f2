/*
 * Tests derive from EngineTest, advance the engine with Step and look for messages with Logged.
 * The listener is added last in SetUp, so `logs` holds only lines written after the resets.
 */
#pragma once
// Shared fixture: a fresh engine per test, console quiet, log lines captured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace enginetest {

struct LogLine {
  std::string text;
  engine::LogType type;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view, engine::LogType type) {
      logs.push_back({std::string(text), type});
    });
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::Reset();
  }
  // Runs `frames` separate engine steps of `dt` each: Step(3, 0.5f) makes three steps of 0.5, not
  // one of 1.5.
  void Step(int frames = 1, float dt = 0.1f) {
    for (int i = 0; i < frames; ++i) engine::Engine::Instance().Step(dt);
  }
  // Type and text must match on the same line; `part` may be any substring.
  bool Logged(const std::string& part, engine::LogType type) const {
    for (auto& l : logs)
      if (l.type == type && l.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<LogLine> logs;

 private:
  int m_listener = 0;
};

}  // namespace enginetest
