#pragma once
// Runs Lua snippets and files in a fresh State and reads their results.
#include <gtest/gtest.h>

#include <string>

#include "lib/luabind/State.h"

namespace luabind::test {

class LuaTest : public ::testing::Test {
 protected:
  // Runs code that must succeed.
  void Run(const std::string& code) {
    std::string error;
    ASSERT_TRUE(lua.DoString(code, "=test", &error)) << error;
  }
  // Runs code that must fail; returns the error text (message and traceback).
  std::string Fails(const std::string& code) {
    std::string error;
    EXPECT_FALSE(lua.DoString(code, "=test", &error)) << "expected an error from: " << code;
    return error;
  }
  // The message of an error raised by `code` inside pcall (no traceback).
  std::string ErrorOf(const std::string& code);
  // Evaluates an expression.
  Value Eval(const std::string& expr);
  void RunFile(const std::string& name) {
    std::string error;
    ASSERT_TRUE(lua.DoFile("tests/data/" + name, &error)) << error;
  }
  int StackTop() const;

  State lua;
};

// Resets the engine's log and objects and makes sure the headless device is up,
// with a back buffer and screen of `width` x `height`.
void StartHeadlessGraphics(int width, int height);

}  // namespace luabind::test
