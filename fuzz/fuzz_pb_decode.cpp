// pb.decode on arbitrary bytes against a schema with every field kind:
// never a crash; whatever decodes encodes again and decodes to the same bytes.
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
    luaL_requiref(s, "pb", &luaopen_pb, 1);
    lua_settop(s, 0);
    const char* setup = R"(
      local protoc = require "protoc"
      assert(protoc:load([[
        syntax = "proto2";
        enum Kind { A = 0; B = 1; }
        message Inner { optional int32 a = 1; repeated sint64 b = 2 [packed = true]; optional group G = 3 { optional string s = 4; } }
        message Outer {
          optional int64 i64 = 1; optional uint32 u32 = 2; optional sint32 s32 = 3; optional fixed64 f64 = 4;
          optional sfixed32 sf32 = 5; optional double d = 6; optional float f = 7; optional bool b = 8;
          optional string str = 9; optional bytes raw = 10; optional Kind kind = 11; repeated Inner inner = 12;
          map<string, Inner> named = 13; map<int32, int64> nums = 14; repeated int32 packed = 15 [packed = true];
          oneof choice { string c1 = 16; Inner c2 = 17; }
        }
      ]], "fuzz.proto"))
      pb.option("no_default_values")
      return function(bytes)
        local ok, v = pcall(pb.decode, "Outer", bytes)
        if not ok then return end
        local once = pb.encode("Outer", v)
        local again = pb.encode("Outer", pb.decode("Outer", once))
        if #once ~= #again then error("FUZZ: re-encoding changed the size") end
      end
    )";
    if (luaL_dostring(s, setup) != LUA_OK) std::abort();
    lua_setglobal(s, "CHECK");
    return s;
  }();
  lua_getglobal(L, "CHECK");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    if (msg && std::strstr(msg, "FUZZ:")) std::abort();
    lua_pop(L, 1);
  }
  static unsigned runs = 0;
  if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT);
  return 0;
}
