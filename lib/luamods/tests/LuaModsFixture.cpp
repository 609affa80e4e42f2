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


}  // namespace luamods::test
