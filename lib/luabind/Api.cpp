// The Lua C API wrappers used by the binding templates, the argument-check
// runtime with its messages, native object boxes and the exception boundary.
#include "lib/luabind/detail/Api.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "lib/luabind/detail/Registry.h"

namespace luabind::detail {

static_assert(kTNone == LUA_TNONE && kTNil == LUA_TNIL && kTBoolean == LUA_TBOOLEAN &&
              kTLightUserdata == LUA_TLIGHTUSERDATA && kTNumber == LUA_TNUMBER && kTString == LUA_TSTRING &&
              kTTable == LUA_TTABLE && kTFunction == LUA_TFUNCTION && kTUserdata == LUA_TUSERDATA &&
              kTThread == LUA_TTHREAD);

int Top(lua_State* L) { return lua_gettop(L); }
void SetTop(lua_State* L, int top) { lua_settop(L, top); }
int AbsIndex(lua_State* L, int idx) { return lua_absindex(L, idx); }
int TypeOf(lua_State* L, int idx) { return lua_type(L, idx); }
bool IsInteger(lua_State* L, int idx) { return lua_isinteger(L, idx); }
void Pop(lua_State* L, int n) { lua_pop(L, n); }
void PushNil(lua_State* L) { lua_pushnil(L); }
void PushBoolean(lua_State* L, bool b) { lua_pushboolean(L, b); }
void PushInteger(lua_State* L, int64_t i) { lua_pushinteger(L, static_cast<lua_Integer>(i)); }
void PushNumber(lua_State* L, double d) { lua_pushnumber(L, d); }
void PushBytes(lua_State* L, const char* data, size_t size) { lua_pushlstring(L, data, size); }
void PushValueCopy(lua_State* L, int idx) { lua_pushvalue(L, idx); }
void NewTable(lua_State* L, int narr, int nrec) { lua_createtable(L, narr, nrec); }
void RawSetIndex(lua_State* L, int table, int64_t i) { lua_rawseti(L, table, i); }
int RawGetIndex(lua_State* L, int table, int64_t i) { return lua_rawgeti(L, table, i); }
void RawSetField(lua_State* L, int table, std::string_view key) {
  table = lua_absindex(L, table);
  lua_pushlstring(L, key.data(), key.size());
  lua_insert(L, -2);
  lua_rawset(L, table);
}
void RawSet(lua_State* L, int table) { lua_rawset(L, table); }
size_t RawLength(lua_State* L, int idx) { return lua_rawlen(L, idx); }
bool Next(lua_State* L, int table) { return lua_next(L, table) != 0; }
bool ToBoolean(lua_State* L, int idx) { return lua_toboolean(L, idx); }
double ToNumber(lua_State* L, int idx) { return lua_tonumber(L, idx); }
int64_t ToInteger(lua_State* L, int idx) { return lua_tointeger(L, idx); }
std::string_view ToBytes(lua_State* L, int idx) {
  size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return s ? std::string_view(s, n) : std::string_view();
}

std::string Describe(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TNONE) return "no value";
  if (t == LUA_TUSERDATA) {
    if (Box* box = ToBox(L, idx)) {
      if (box->life && !box->life->object) return "destroyed " + box->cls->name;
      return box->cls->fullName;
    }
  }
  if (t == LUA_TNUMBER && lua_isinteger(L, idx)) return "number";
  return lua_typename(L, t);
}

void ThrowArg(lua_State* L, int idx, const char* expected) { throw ArgError{idx, expected, {}}; }
void ThrowRange(int idx, const char* typeName) {
  throw ArgError{idx, typeName, std::string("number out of range for ") + typeName};
}

bool CheckBoolean(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TBOOLEAN) return lua_toboolean(L, idx);
  if (t == LUA_TNIL || t == LUA_TNONE) return false;
  ThrowArg(L, idx, "boolean");
}

int64_t CheckInteger(lua_State* L, int idx) {
  int isnum = 0;
  lua_Integer v = lua_tointegerx(L, idx, &isnum);
  if (isnum && lua_type(L, idx) == LUA_TNUMBER) return v;
  if (lua_type(L, idx) == LUA_TNUMBER) throw ArgError{idx, "integer", "number with no integer representation"};
  ThrowArg(L, idx, "number");
}

double CheckNumber(lua_State* L, int idx) {
  int isnum = 0;
  lua_Number v = lua_tonumberx(L, idx, &isnum);
  if (isnum && lua_type(L, idx) == LUA_TNUMBER) return v;
  ThrowArg(L, idx, "number");
}

std::string_view CheckBytes(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) ThrowArg(L, idx, "string");
  size_t n = 0;
  const char* s = lua_tolstring(L, idx, &n);
  return std::string_view(s, n);
}

void CheckType(lua_State* L, int idx, int type, const char* expected) {
  if (lua_type(L, idx) != type) ThrowArg(L, idx, expected);
}

int ScoreInteger(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TNUMBER) return 0;
  if (lua_isinteger(L, idx)) return 2;
  lua_Number d = lua_tonumber(L, idx);
  return (std::floor(d) == d && std::isfinite(d)) ? 1 : 0;
}

// ---- boxes

Box* NewBox(lua_State* L, const ClassInfo* cls, Kind kind, size_t storage) {
  void* mem = lua_newuserdatauv(L, kBoxHeader + storage, 0);
  Box* box = static_cast<Box*>(mem);
  box->magic = kBoxMagic;
  box->cls = cls;
  box->ptr = nullptr;
  box->life = nullptr;
  box->kind = kind;
  lua_rawgetp(L, LUA_REGISTRYINDEX, cls);  // the instance metatable
  lua_setmetatable(L, -2);
  return box;
}

Box* ToBox(lua_State* L, int idx) {
  void* p = lua_touserdata(L, idx);
  if (!p || lua_rawlen(L, idx) < kBoxHeader) return nullptr;  // light userdata has length 0
  Box* box = static_cast<Box*>(p);
  return box->magic == kBoxMagic ? box : nullptr;
}

void* CastTo(const ClassInfo* from, void* ptr, const ClassInfo* want) {
  if (from == want) return ptr;
  for (const BaseLink& base : from->bases) {
    const ClassInfo* b = base.info();
    if (!b) continue;
    if (void* p = CastTo(b, base.cast(ptr), want)) return p;
  }
  return nullptr;
}

namespace {
[[noreturn]] void ThrowDestroyed(const Box* box) {
  throw Error("attempt to use a destroyed " + box->cls->name);
}
}  // namespace

void* CheckSelf(lua_State* L, int idx, const ClassInfo* want) {
  Box* box = ToBox(L, idx);
  if (box) {
    if (box->life && !box->life->object) ThrowDestroyed(box);
    if (box->cls == want) return box->ptr;
    if (void* p = CastTo(box->cls, box->ptr, want)) return p;
  }
  throw ArgError{idx, want->fullName, {}};
}

void* CheckInstance(lua_State* L, int idx, const ClassInfo* want, bool allowNil) {
  int t = lua_type(L, idx);
  if (allowNil && (t == LUA_TNIL || t == LUA_TNONE)) return nullptr;
  Box* box = ToBox(L, idx);
  if (box) {
    if (box->life && !box->life->object) {
      if (allowNil) return nullptr;
      throw ArgError{idx, want->fullName, "destroyed " + box->cls->name};
    }
    if (box->ptr) {
      if (void* p = CastTo(box->cls, box->ptr, want)) return p;
    }
  }
  throw ArgError{idx, want->fullName, {}};
}

void* ToInstance(lua_State* L, int idx, const ClassInfo* want) {
  Box* box = ToBox(L, idx);
  if (!box || !box->ptr || (box->life && !box->life->object)) return nullptr;
  return CastTo(box->cls, box->ptr, want);
}

void PushEngineObject(lua_State* L, const ClassInfo* cls, void* ptr, const engine::Object* object) {
  if (!object) {
    lua_pushnil(L);
    return;
  }
  Box* box = NewBox(L, cls, Kind::Object, sizeof(std::shared_ptr<engine::ObjectLife>));
  auto* life = new (Storage(box)) std::shared_ptr<engine::ObjectLife>(object->Life());
  box->life = life->get();
  box->ptr = ptr;
}

void PushBorrowed(lua_State* L, const ClassInfo* cls, void* ptr) {
  if (!ptr) {
    lua_pushnil(L);
    return;
  }
  Box* box = NewBox(L, cls, Kind::Borrowed, 0);
  box->ptr = ptr;
}

const ClassInfo* Require(const ClassInfo* cls, const char* typeName) {
  if (!cls) throw Error(std::string("type is not bound to Lua: ") + typeName);
  return cls;
}

// ---- the exception boundary

void PushCurrentError(lua_State* L, const NameInfo* where) {
  if (!where && lua_type(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA)
    where = static_cast<const NameInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
  std::string name = where ? where->qualified : "?";
  std::string message;
  try {
    throw;
  } catch (const ArgError& e) {
    std::string got = e.got.empty() ? Describe(L, e.index) : e.got;
    int shown = e.index - (where ? where->argShift : 0);
    if (where && where->property)
      message = "bad value for property '" + name + "' (" + e.expected + " expected, got " + got + ")";
    else
      message = "bad argument #" + std::to_string(shown) + " to '" + name + "' (" + e.expected + " expected, got " +
                got + ")";
  } catch (const Error& e) {
    message = e.what();
  } catch (const std::exception& e) {
    message = "C++ exception in '" + name + "': " + e.what();
  } catch (...) {
    message = "unknown C++ exception in '" + name + "'";
  }
  lua_pushlstring(L, message.data(), message.size());
}

int RaiseError(lua_State* L) { return lua_error(L); }

#ifdef HEARTH_DEBUG
StackCheck::~StackCheck() {
  if (std::uncaught_exceptions() > 0) return;
  int top = lua_gettop(m_L);
  if (top != m_top) {
    std::fprintf(stderr, "[luabind] stack imbalance in %s: expected top %d, found %d\n", m_where, m_top, top);
    std::abort();
  }
}
#endif

void Report(const std::string& text) { engine::Log::Error(text); }

}  // namespace luabind::detail
