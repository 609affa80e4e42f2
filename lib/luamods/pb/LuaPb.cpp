// The "pb" Lua module: schema loading and introspection, encode/decode and
// options. The `protoc` companion lives in Protoc.cpp.
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/pb/PbState.h"

namespace luamods::pb {

std::string* TestBuffer(lua_State* L, int idx);

namespace {

char kStateKey;

int StateGc(lua_State* L) {
  static_cast<PbState*>(lua_touserdata(L, 1))->~PbState();
  return 0;
}

char kTypeCacheKey;

// Bumped whenever types may move: the one-entry cache of pb.decode checks it.
uint64_t g_typeGeneration = 1;

// Forgets the name -> type cache (after loads, clears and state swaps).
void InvalidateTypeCache(lua_State* L) {
  ++g_typeGeneration;
  lua_pushnil(L);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kTypeCacheKey);
}

// Looks a type up through a Lua table keyed by the name string, which
// spares a hash of the name on every encode and decode.
Type& CheckType(lua_State* L, int idx) {
  const char* name = luaL_checkstring(L, idx);
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kTypeCacheKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kTypeCacheKey);
  }
  lua_pushvalue(L, idx);
  if (lua_rawget(L, -2) == LUA_TLIGHTUSERDATA) {
    Type* t = static_cast<Type*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return *t;
  }
  lua_pop(L, 1);
  Type* t = GetState(L).schema.Find(name);
  if (!t) luaL_error(L, "type '%s' does not exist", name);
  lua_pushvalue(L, idx);
  lua_pushlightuserdata(L, t);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  return *t;
}

Type& CheckMessage(lua_State* L, int idx) {
  Type& t = CheckType(L, idx);
  if (t.isEnum) luaL_error(L, "type '%s' is an enum, not a message", t.name.c_str());
  return t;
}

int Load(lua_State* L) {
  size_t n;
  const char* s = luaL_checklstring(L, 1, &n);
  PbState& st = GetState(L);
  st.error.clear();
  InvalidateTypeCache(L);
  if (!st.schema.Load(std::string(s, n), st.error)) {
    lua_pushboolean(L, 0);
    lua_pushstring(L, st.error.c_str());
    return 2;
  }
  lua_pushboolean(L, 1);
  lua_pushinteger(L, lua_Integer(n));
  return 2;
}

int LoadFile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    lua_pushboolean(L, 0);
    lua_pushfstring(L, "%s: cannot open", path);
    return 2;
  }
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) luaL_addlstring(&b, buf, n);
  std::fclose(f);
  luaL_pushresult(&b);
  lua_replace(L, 1);
  lua_settop(L, 1);
  return Load(L);
}

// pb.clear(): every type; pb.clear(name): that type only.
int Clear(lua_State* L) {
  InvalidateTypeCache(L);
  if (lua_isnoneornil(L, 1)) {
    GetState(L).schema.Clear();
  } else {
    GetState(L).schema.Remove(luaL_checkstring(L, 1));
  }
  return 0;
}

int EncodeFn(lua_State* L) {
  Type& t = CheckMessage(L, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  PbState& st = GetState(L);
  std::string* target = lua_isnoneornil(L, 3) ? nullptr : TestBuffer(L, 3);
  if (!lua_isnoneornil(L, 3) && !target) return luaL_typeerror(L, 3, "pb.Buffer");
  if (!Encode(L, st, t, 2)) return luaL_error(L, "pb.encode: %s (encoding %s)", st.error.c_str(), t.name.c_str());
  if (target) {
    target->append(st.buffer);
    lua_settop(L, 3);
    return 1;
  }
  lua_pushlstring(L, st.buffer.data(), st.buffer.size());
  return 1;
}

// Upvalues: the type name of the previous call, its Type, the type
// generation it was found in and the state userdata then current. A decode
// loop names one type over and over, so this spares the name lookups.
enum { kUpName = 1, kUpType, kUpGeneration, kUpState, kDecodeUpvalues = kUpState };

int DecodeFn(lua_State* L) {
  if (!lua_rawequal(L, 1, lua_upvalueindex(kUpName)) ||
      lua_tointeger(L, lua_upvalueindex(kUpGeneration)) != lua_Integer(g_typeGeneration)) {
    Type* found = &CheckMessage(L, 1);
    lua_pushvalue(L, 1);
    lua_replace(L, lua_upvalueindex(kUpName));
    lua_pushlightuserdata(L, found);
    lua_replace(L, lua_upvalueindex(kUpType));
    lua_pushinteger(L, lua_Integer(g_typeGeneration));
    lua_replace(L, lua_upvalueindex(kUpGeneration));
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey);
    lua_replace(L, lua_upvalueindex(kUpState));
  }
  Type& t = *static_cast<Type*>(lua_touserdata(L, lua_upvalueindex(kUpType)));
  size_t n = 0;
  const char* s = lua_isnoneornil(L, 2) ? "" : luaL_checklstring(L, 2, &n);
  int target = 0;
  if (!lua_isnoneornil(L, 3)) {
    luaL_checktype(L, 3, LUA_TTABLE);
    target = 3;
  }
  // The state stays referenced from the stack while a hook may swap it.
  lua_pushvalue(L, lua_upvalueindex(kUpState));
  PbState& st = *static_cast<PbState*>(lua_touserdata(L, -1));
  Decode(L, st, t, s, n, target, lua_gettop(L));
  return 1;
}

const char* KindOf(const Type& t) { return t.isEnum ? "enum" : t.isMap ? "map" : "message"; }

int TypeFn(lua_State* L) {
  Type* t = GetState(L).schema.Find(luaL_checkstring(L, 1));
  if (!t) return 0;
  lua_pushstring(L, t->name.c_str());
  lua_pushstring(L, t->basename.c_str());
  lua_pushstring(L, KindOf(*t));
  return 3;
}

int TypesNext(lua_State* L) {
  const auto& types = GetState(L).schema.types();
  lua_Integer i = lua_tointeger(L, lua_upvalueindex(1));
  if (size_t(i) >= types.size()) return 0;
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(1));
  const Type& t = *types[size_t(i)];
  lua_pushstring(L, t.name.c_str());
  lua_pushstring(L, t.basename.c_str());
  lua_pushstring(L, KindOf(t));
  return 3;
}

int Types(lua_State* L) {
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, &TypesNext, 1);
  return 1;
}

const char* ScalarName(FieldType t) {
  static const char* names[] = {"",       "double", "float",  "int64",    "uint64",   "int32",   "fixed64",
                                "fixed32", "bool",   "string", "group",    "message",  "bytes",   "uint32",
                                "enum",    "sfixed32", "sfixed64", "sint32", "sint64"};
  return names[int(t)];
}

// name, number, type, default, label, oneof of one field.
int PushField(lua_State* L, const Type& t, const Field& f) {
  lua_pushstring(L, f.name.c_str());
  lua_pushinteger(L, f.number);
  lua_pushstring(L, f.ref ? f.ref->name.c_str() : f.typeName.empty() ? ScalarName(f.type) : f.typeName.c_str());
  PushDefault(L, GetState(L), f, false);
  const char* label = f.label == Label::Repeated ? (f.packed ? "packed" : "repeated")
                      : f.label == Label::Required ? "required"
                                                   : "optional";
  lua_pushstring(L, label);
  if (f.oneof >= 0) {
    lua_pushstring(L, t.oneofs[size_t(f.oneof)].c_str());
  } else {
    lua_pushnil(L);
  }
  return 6;
}

int FieldFn(lua_State* L) {
  Type& t = CheckMessage(L, 1);
  const Field* f = lua_type(L, 2) == LUA_TNUMBER ? t.FieldByNumber(int32_t(luaL_checkinteger(L, 2)))
                                                   : t.FieldByName(luaL_checkstring(L, 2));
  if (!f) return 0;
  return PushField(L, t, *f);
}

int FieldsNext(lua_State* L) {
  Type* t = GetState(L).schema.Find(lua_tostring(L, lua_upvalueindex(1)));
  lua_Integer i = lua_tointeger(L, lua_upvalueindex(2));
  if (!t) return 0;
  if (t->isEnum) {
    if (size_t(i) >= t->values.size()) return 0;
    lua_pushinteger(L, i + 1);
    lua_replace(L, lua_upvalueindex(2));
    lua_pushstring(L, t->values[size_t(i)].name.c_str());
    lua_pushinteger(L, t->values[size_t(i)].number);
    return 2;
  }
  if (size_t(i) >= t->fields.size()) return 0;
  lua_pushinteger(L, i + 1);
  lua_replace(L, lua_upvalueindex(2));
  return PushField(L, *t, t->fields[size_t(i)]);
}

int Fields(lua_State* L) {
  Type& t = CheckType(L, 1);
  lua_pushstring(L, t.name.c_str());
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, &FieldsNext, 2);
  return 1;
}

// pb.enum(type, name) -> number; pb.enum(type, number) -> name.
int EnumFn(lua_State* L) {
  Type& t = CheckType(L, 1);
  if (!t.isEnum) return luaL_error(L, "type '%s' is not an enum", t.name.c_str());
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const EnumValue* v = t.ValueByNumber(int32_t(luaL_checkinteger(L, 2)));
    if (!v) return 0;
    lua_pushstring(L, v->name.c_str());
    return 1;
  }
  const EnumValue* v = t.ValueByName(luaL_checkstring(L, 2));
  if (!v) return 0;
  lua_pushinteger(L, v->number);
  return 1;
}

// A registry table of per-type tables (defaults or hooks).
void PushTypeTable(lua_State* L, const void* key) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, key) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, key);
  }
}

// pb.defaults(type [, table | nil]) -> the default table of a message type,
// built from its declared defaults on first use (it is its own __index).
int Defaults(lua_State* L) {
  Type& t = CheckMessage(L, 1);
  PushTypeTable(L, &kDefaultsKey);
  int reg = lua_gettop(L);
  if (lua_gettop(L) >= 3 && !lua_isnone(L, 2)) {
    lua_getfield(L, reg, t.name.c_str());  // the previous table is returned
    if (lua_istable(L, 2)) {
      lua_pushvalue(L, 2);
      lua_setfield(L, 2, "__index");
    }
    lua_pushvalue(L, 2);
    lua_setfield(L, reg, t.name.c_str());
    return 1;
  }
  PushDefaultTable(L, GetState(L), t);
  return 1;
}

// pb.hook(type [, function | nil]) -> the previous hook.
int Hook(lua_State* L) {
  Type& t = CheckMessage(L, 1);
  int n = lua_gettop(L);
  PushTypeTable(L, &kHooksKey);
  int reg = lua_gettop(L);
  lua_getfield(L, reg, t.name.c_str());
  if (n >= 2) {
    if (!lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_pushvalue(L, 2);
    lua_setfield(L, reg, t.name.c_str());
  }
  return 1;
}

int Option(lua_State* L) {
  const char* o = luaL_checkstring(L, 1);
  Options& opt = GetState(L).options;
  struct Entry {
    const char* name;
    void (*apply)(Options&);
  };
  static const Entry entries[] = {
      {"enum_as_name", [](Options& p) { p.enumAsName = true; }},
      {"enum_as_value", [](Options& p) { p.enumAsName = false; }},
      {"int64_as_number", [](Options& p) { p.int64 = Int64Mode::Number; }},
      {"int64_as_string", [](Options& p) { p.int64 = Int64Mode::String; }},
      {"int64_as_hexstring", [](Options& p) { p.int64 = Int64Mode::HexString; }},
      {"auto_default_values", [](Options& p) { p.defaults = DefaultMode::Auto; }},
      {"no_default_values", [](Options& p) { p.defaults = DefaultMode::None; }},
      {"use_default_values", [](Options& p) { p.defaults = DefaultMode::Copy; }},
      {"use_default_metatable", [](Options& p) { p.defaults = DefaultMode::Metatable; }},
      {"enable_hooks", [](Options& p) { p.hooks = true; }},
      {"disable_hooks", [](Options& p) { p.hooks = false; }},
      {"encode_default_values", [](Options& p) { p.encodeDefaults = true; }},
      {"no_encode_default_values", [](Options& p) { p.encodeDefaults = false; }},
      {"decode_default_array", [](Options& p) { p.decodeDefaultArray = true; }},
      {"no_decode_default_array", [](Options& p) { p.decodeDefaultArray = false; }},
  };
  for (const Entry& e : entries) {
    if (std::strcmp(e.name, o) == 0) {
      e.apply(opt);
      return 0;
    }
  }
  return luaL_argerror(L, 1, lua_pushfstring(L, "unknown option '%s'", o));
}

// pb.typefmt(type name of a field) -> the pack/unpack formatter of its values.
int TypeFmt(lua_State* L) {
  static const char* const names[] = {"int32", "uint32", "sint32", "int64", "uint64", "sint64", "fixed32", "sfixed32",
                                      "fixed64", "sfixed64", "float", "double", "bool", "string", "bytes",
                                      "message", "enum", "group"};
  static const char fmts[] = "iujIUJxyXYfFbsssvs";
  const char* t = luaL_checkstring(L, 1);
  for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
    if (std::strcmp(names[i], t) == 0) {
      lua_pushlstring(L, &fmts[i], 1);
      return 1;
    }
  }
  Type* ty = GetState(L).schema.Find(t);
  if (!ty) return 0;
  lua_pushstring(L, ty->isEnum ? "v" : "s");
  return 1;
}

// pb.state() -> the current state; pb.state(s | nil) makes s (or a new empty
// state) current and returns the previous one.
int StateFn(lua_State* L) {
  GetState(L);
  if (lua_gettop(L) >= 1) InvalidateTypeCache(L);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey);
  if (lua_gettop(L) == 1) return 1;
  if (lua_isnil(L, 1)) {
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateKey);
    GetState(L);
  } else {
    luaL_checkudata(L, 1, "pb.State");
    lua_pushvalue(L, 1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateKey);
  }
  return 1;
}

int ToHex(lua_State* L) {
  size_t n;
  const char* s = luaL_checklstring(L, 1, &n);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    if (i) luaL_addchar(&b, ' ');
    luaL_addchar(&b, digits[uint8_t(s[i]) >> 4]);
    luaL_addchar(&b, digits[uint8_t(s[i]) & 15]);
  }
  luaL_pushresult(&b);
  return 1;
}

int FromHex(lua_State* L) {
  size_t n;
  const char* s = luaL_checklstring(L, 1, &n);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  int hi = -1;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      luaL_addchar(&b, char(hi << 4 | v));
      hi = -1;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

}  // namespace

PbState& GetState(lua_State* L) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey) == LUA_TUSERDATA) {
    auto* s = static_cast<PbState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *s;
  }
  lua_pop(L, 1);
  void* mem = lua_newuserdatauv(L, sizeof(PbState), 1);
  auto* s = new (mem) PbState();
  lua_newtable(L);
  lua_setiuservalue(L, -2, 1);
  if (luaL_newmetatable(L, "pb.State")) {
    lua_pushcfunction(L, &StateGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kStateKey);
  return *s;
}

int PushNameTable(lua_State* L) {
  GetState(L);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kStateKey);
  lua_getiuservalue(L, -1, 1);
  lua_remove(L, -2);
  return lua_gettop(L);
}

void OpenProtoc(lua_State* L);
void OpenPack(lua_State* L);

}  // namespace luamods::pb

extern "C" int luaopen_pb(lua_State* L) {
  using namespace luamods::pb;
  GetState(L);
  static const luaL_Reg fns[] = {
      {"load", &Load},       {"loadfile", &LoadFile}, {"clear", &Clear},     {"encode", &EncodeFn},
      {"type", &TypeFn},       {"types", &Types},     {"field", &FieldFn},
      {"fields", &Fields},   {"enum", &EnumFn},       {"defaults", &Defaults}, {"hook", &Hook},
      {"option", &Option},   {"tohex", &ToHex},       {"fromhex", &FromHex}, {"typefmt", &TypeFmt},
      {"state", &StateFn},   {nullptr, nullptr},
  };
  luaL_newlib(L, fns);
  for (int i = 0; i < kDecodeUpvalues; ++i) lua_pushnil(L);
  lua_pushcclosure(L, &DecodeFn, kDecodeUpvalues);
  lua_setfield(L, -2, "decode");
  OpenPack(L);
  OpenProtoc(L);
  return 1;
}
