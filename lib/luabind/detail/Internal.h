#pragma once
// Internal to the module's sources (includes the Lua C API).
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luabind/Value.h"

namespace luabind::detail {

// Message handler for protected calls: leaves {message, traceback}.
int Traceback(lua_State* L);
// t[k] and t[k] = v as C functions, run under lua_pcall.
int GetThunk(lua_State* L);
int SetThunk(lua_State* L);
// Fills r.error / r.traceback from the error object at idx.
void ReadError(lua_State* L, int idx, CallResult& r);

}  // namespace luabind::detail
