#include "lib/luamods/tests/LuaCaseRunner.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace luamods::test {

std::vector<CaseResult> RunCases(lua_State* L, const std::string& script) {
  std::vector<CaseResult> results;
  if (luaL_loadfile(L, script.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    results.push_back({script, lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object)"});
    lua_close(L);
    return results;
  }
  if (!lua_istable(L, 1)) {
    results.push_back({script, "the script did not return a table of cases"});
    lua_close(L);
    return results;
  }
  // Cases run in name order so failures read the same every time.
  lua_newtable(L);
  const int names = lua_gettop(L);
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_rawseti(L, names, ++n);
  }
  lua_getglobal(L, "table");
  lua_getfield(L, -1, "sort");
  lua_pushvalue(L, names);
  lua_call(L, 1, 0);
  lua_settop(L, names);
  for (int i = 1; i <= n; ++i) {
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    const int handler = lua_gettop(L);
    lua_rawgeti(L, names, i);
    std::string name = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(case)";
    lua_gettable(L, 1);
    std::string error;
    if (lua_pcall(L, 0, 0, handler) != LUA_OK) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object)";
    lua_settop(L, names);
    lua_gc(L, LUA_GCCOLLECT);
    results.push_back({name, error});
  }
  lua_close(L);
  return results;
}

void ExpectAllCasesPass(lua_State* L, const std::string& script) {
  auto results = RunCases(L, script);
  ASSERT_FALSE(results.empty()) << script << " returned no cases";
  for (const auto& r : results) EXPECT_EQ(r.error, "") << script << ": case " << r.name;
}

}  // namespace luamods::test
