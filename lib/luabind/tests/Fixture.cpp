#include "lib/luabind/tests/Fixture.h"

#include <dlfcn.h>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"

extern "C" {
#include <lua.h>
}

namespace luabind::test {

void StartHeadlessGraphics(int width, int height) {
  engine::Log::Reset();
  engine::Log::SetConsoleEnabled(false);
  engine::Engine::Reset();
  static void* keep = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
  (void)keep;
  if (!engine::Graphics::active()) {
    std::string err;
    engine::gfx::DeviceOptions o;
    o.width = 64;
    o.height = 32;
    ASSERT_TRUE(engine::Graphics::Init(o, &err)) << err;
  }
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
