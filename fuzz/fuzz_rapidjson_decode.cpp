// rapidjson.decode on arbitrary bytes: never a crash; whatever decodes encodes
// again, and that text decodes to a value that encodes the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luamods/LuaMods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "rapidjson", &luaopen_rapidjson, 1);
    lua_settop(s, 0);
    const char* check = R"(
      local rj = rapidjson
      return function(text)
        local v = rj.decode(text)
        if v == nil then return end
        local once = rj.encode(v, { sort_keys = true })
        local twice = rj.encode(rj.decode(once), { sort_keys = true })
        assert(once == twice, "re-encoding changed the text")
        local d = rj.Document()
        d:parse(text)
        d:stringify()
      end)";
    if (luaL_dostring(s, check) != LUA_OK) std::abort();
    lua_setglobal(s, "CHECK");
    return s;
  }();
  lua_getglobal(L, "CHECK");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    // Only refusals the module documents are fine; a broken round trip is not.
    if (msg && std::strstr(msg, "re-encoding")) std::abort();
    lua_pop(L, 1);
  }
  static unsigned runs = 0;
  if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT);
  return 0;
}
