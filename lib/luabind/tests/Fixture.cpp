#include "lib/luabind/tests/Fixture.h"

extern "C" {
#include <lua.h>
}

namespace luabind::test {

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
