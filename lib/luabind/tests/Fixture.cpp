#include "lib/luabind/tests/Fixture.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"
#include "engine/render/tests/RenderFixture.h"

extern "C" {
#include <lua.h>
}

namespace luabind::test {

void StartHeadlessGraphics(int width, int height) {
  engine::Log::Reset();
  engine::Log::SetConsoleEnabled(false);
  engine::Engine::Reset();
  rendertest::EnsureHeadlessDevice(64, 32);
  if (::testing::Test::HasFatalFailure()) return;
  engine::gfx::Device::Get()->ResizeBackBuffer(width, height);
  engine::Screen::SetResolution(width, height, false);
}

std::string LuaTest::ErrorOf(const std::string& code) {
  Run("local ok, e = pcall(function() " + code + " end); __err = (not ok) and tostring(e) or '<no error>'");
  return lua.GetGlobal("__err").AsString();
}

Value LuaTest::Eval(const std::string& expr) {
  std::string error;
  EXPECT_TRUE(lua.DoString("__result = " + expr, "=eval", &error)) << error;
  Value v = lua.GetGlobal("__result");
  lua.SetGlobal("__result", Value());
  return v;
}

int LuaTest::StackTop() const { return lua_gettop(lua.Handle()); }

}  // namespace luabind::test
