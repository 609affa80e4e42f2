#include "lib/luamods/tests/LuaModsFixture.h"

#include <unistd.h>

#include <filesystem>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_cjson(lua_State* L);
}

#include "lib/luamods/LuaMods.h"

namespace luamods::test {

namespace {

void Preload(lua_State* L, const char* name, lua_CFunction open) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  lua_pushcfunction(L, open);
  lua_setfield(L, -2, name);
  lua_pop(L, 2);
}

}  // namespace

lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  Preload(L, "rapidjson", &luaopen_rapidjson);
  Preload(L, "pb", &luaopen_pb);
  Preload(L, "cjson", &luaopen_cjson);
  std::string data = std::filesystem::absolute("tests/data").string() + "/";
  lua_pushstring(L, data.c_str());
  lua_setglobal(L, "DATA");
  auto tmp = std::filesystem::temp_directory_path() / ("luamods_tests_" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  lua_pushstring(L, (tmp.string() + "/").c_str());
  lua_setglobal(L, "TMP");
  return L;
}

std::vector<CaseResult> RunScript(const std::string& script) {
  std::vector<CaseResult> results;
  lua_State* L = NewState();
  std::string path = "tests/data/" + script;
  if (luaL_loadfile(L, path.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    results.push_back({script, lua_tostring(L, -1)});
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
  int names = lua_gettop(L);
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
    lua_rawgeti(L, names, i);
    std::string name = lua_tostring(L, -1);
    lua_gettable(L, 1);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    lua_insert(L, -2);
    int base = lua_gettop(L) - 1;
    std::string error;
    if (lua_pcall(L, 0, 0, base) != LUA_OK) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object)";
    lua_settop(L, base - 1);
    results.push_back({name, error});
  }
  lua_close(L);
  return results;
}

}  // namespace luamods::test
