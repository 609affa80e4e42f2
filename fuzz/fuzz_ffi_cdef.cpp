// The ffi C declaration parser on arbitrary text: never a crash, only
// DeclError refusals. Whatever parses is printed and sized; the same text
// also goes through ffi.cdef/ffi.typeof/ffi.new in Lua, where every refusal
// must be a Lua error.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/ffi/CType.h"

namespace {

// A Lua state with ffi and the global CHECK(text).
lua_State* NewCheckState() {
  lua_State* s = luaL_newstate();
  luaL_openlibs(s);
  luaL_requiref(s, "ffi", &luaopen_ffi, 1);
  lua_settop(s, 0);
  const char* check = R"lua(
    local ffi = ffi
    CHECK = function(text)
      pcall(ffi.cdef, text)
      local ok, ct = pcall(ffi.typeof, text)
      if ok then
        tostring(ct)
        ffi.alignof(ct)
        local n = ffi.sizeof(ct)
        if n and n < 4096 then pcall(ffi.new, ct) end
        n = ffi.sizeof(ct, 3)
        if n and n < 4096 then pcall(ffi.new, ct, 3) end
      end
    end)lua";
  if (luaL_dostring(s, check) != LUA_OK) std::abort();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    luamods::ffi::TypeRegistry reg;
    try {
      luamods::ffi::ParseDeclarations(reg, text);
    } catch (const luamods::ffi::DeclError&) {
    }
    try {
      const luamods::ffi::CType* t = luamods::ffi::ParseTypeName(reg, text);
      (void)luamods::ffi::TypeName(t).size();
    } catch (const luamods::ffi::DeclError&) {
    }
  }
  static lua_State* L = NewCheckState();
  lua_getglobal(L, "CHECK");
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) std::abort();  // every refusal is caught inside CHECK
  static unsigned runs = 0;
  if (++runs % 64 == 0) {
    // A fresh state now and then keeps the declared names from piling up.
    lua_close(L);
    L = NewCheckState();
  }
  return 0;
}
