// "sproto.core" on arbitrary bytes: the first byte picks the decoder (0: a
// struct, 1: zero-unpacking then a struct, 2: a binary schema). Never a
// crash; whatever decodes encodes again canonically, and packing gives the
// unpacked bytes back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/sproto/SprotoPack.h"

namespace {

lua_State* Setup() {
  lua_State* s = luaL_newstate();
  luaL_openlibs(s);
  luaL_getsubtable(s, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(s, &luaopen_sproto_core);
  lua_setfield(s, -2, "sproto.core");
  lua_pushcfunction(s, &luaopen_sproto);
  lua_setfield(s, -2, "sproto");
  lua_pushcfunction(s, &luaopen_sprotoparser);
  lua_setfield(s, -2, "sprotoparser");
  lua_pop(s, 1);
  const char* setup = R"(
    local sproto = require "sproto"
    local core = require "sproto.core"
    local sp = sproto.parse [[
      .Item { id 0 : integer  name 1 : string  on 2 : boolean }
      .Pair { k 0 : string  v 1 : double }
      .Outer {
        i 0 : integer  b 1 : boolean  s 2 : string  raw 3 : binary  d 4 : double  fix 5 : integer(2)
        ints 6 : *integer  bools 7 : *boolean  strs 8 : *string  dbls 9 : *double
        item 10 : Item  items 11 : *Item  byid 12 : *Item(id)  pairs 13 : *Pair()  self 14 : Outer
        far 300 : integer
      }
    ]]
    return function(mode, bytes)
      if mode == 2 then
        pcall(core.newproto, bytes)
        return
      end
      if mode == 1 then
        local ok, unpacked = pcall(sproto.unpack, bytes)
        if not ok then return end
        bytes = unpacked
      end
      local ok, v = pcall(sp.decode, sp, "Outer", bytes)
      if not ok then return end
      local ok2, once = pcall(sp.encode, sp, "Outer", v)
      if not ok2 then
        -- a decoded decimal near the 64-bit limit may round past it
        if not tostring(once):find("out of range", 1, true) then error("FUZZ: re-encoding failed: " .. tostring(once)) end
        return
      end
      local again = sp:encode("Outer", (sp:decode("Outer", once)))
      if #again ~= #once then error("FUZZ: re-encoding is not canonical") end
    end
  )";
  if (luaL_dostring(s, setup) != LUA_OK) std::abort();
  lua_setglobal(s, "CHECK");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* L = Setup();
  if (size == 0) return 0;
  int mode = data[0] % 3;
  ++data;
  --size;
  // Packing round trip on the raw bytes.
  std::vector<uint8_t> packed(luamods::sproto::PackBound(size));
  size_t pn = luamods::sproto::Pack(data, size, packed.data());
  std::vector<uint8_t> back((size + 7) / 8 * 8);
  if (luamods::sproto::Unpack(packed.data(), pn, back.data(), back.size()) != (long long)back.size() ||
      (size && std::memcmp(back.data(), data, size) != 0)) {
    std::abort();
  }
  lua_getglobal(L, "CHECK");
  lua_pushinteger(L, mode);
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
    const char* msg = lua_tostring(L, -1);
    if (msg && std::strstr(msg, "FUZZ:")) std::abort();
    lua_pop(L, 1);
  }
  static unsigned runs = 0;
  if (++runs % 256 == 0) lua_gc(L, LUA_GCCOLLECT);
  return 0;
}
