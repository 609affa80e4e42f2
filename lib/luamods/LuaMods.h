// Openers of the C modules that scripts `require` by name (registered as
// built-ins by client/script/BuiltinModules.cpp).
#pragma once

struct lua_State;

extern "C" {
int luaopen_rapidjson(lua_State* L);
int luaopen_pb(lua_State* L);
int luaopen_ffi(lua_State* L);
int luaopen_sproto_core(lua_State* L);
// The Lua halves of sproto, embedded: "sproto" and "sprotoparser".
int luaopen_sproto(lua_State* L);
int luaopen_sprotoparser(lua_State* L);
}
