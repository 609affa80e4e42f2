// The "ffi" Lua module: declarations, C libraries (the process and ffi.load),
// object creation and casts, type queries, memory helpers, finalizers,
// metatypes and errno.
#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/ffi/FfiState.h"

namespace luamods::ffi {

namespace {

constexpr int kMaxDollarArgs = 16;
const char* const kClibName = "ffi.clib";

struct CLib {
  void* handle = nullptr;
  bool owned = false;
};

// `$` arguments gathered before the parser runs, so no Lua error can cross it.
struct DollarArgs {
  const CType* types[kMaxDollarArgs] = {};
  int64_t numbers[kMaxDollarArgs] = {};
  bool isNumber[kMaxDollarArgs] = {};
  int n = 0;
};

void GatherDollarArgs(lua_State* L, int first, DollarArgs& a) {
  int top = lua_gettop(L);
  for (int i = first; i <= top && a.n < kMaxDollarArgs; ++i, ++a.n) {
    if (lua_type(L, i) == LUA_TNUMBER) {
      a.isNumber[a.n] = true;
      a.numbers[a.n] = luaL_checkinteger(L, i);
    } else {
      CData* c = ToCData(L, i);
      if (!c) luaL_error(L, "bad argument #%d (ctype or number expected for '$', got %s)", i, luaL_typename(L, i));
      a.types[a.n] = c->type;
    }
  }
}

// Runs the parser over text with the gathered arguments; on failure raises
// the parser's message as a Lua error once the C++ frames are gone.
const CType* RunParser(lua_State* L, FfiState* st, const char* text, size_t len, const DollarArgs& a,
                       bool declarations) {
  char err[400];
  const CType* result = nullptr;
  bool ok = false;
  {
    DeclArgs args;
    args.type = [&a](int i) -> const CType* {
      if (i >= a.n || a.isNumber[i]) throw DeclError("'$' argument #" + std::to_string(i + 1) + " is not a ctype");
      return a.types[i];
    };
    args.number = [&a](int i) -> int64_t {
      if (i >= a.n || !a.isNumber[i]) throw DeclError("'$' argument #" + std::to_string(i + 1) + " is not a number");
      return a.numbers[i];
    };
    try {
      if (declarations)
        ParseDeclarations(st->reg, std::string_view(text, len), &args);
      else
        result = ParseTypeName(st->reg, std::string_view(text, len), &args);
      ok = true;
    } catch (const std::exception& e) {
      std::snprintf(err, sizeof err, "%s", e.what());
    }
  }
  if (!ok) luaL_error(L, "%s", err);
  return result;
}

int FfiCdef(lua_State* L) {
  FfiState* st = GetState(L);
  size_t len = 0;
  const char* text = luaL_checklstring(L, 1, &len);
  DollarArgs a;
  GatherDollarArgs(L, 2, a);
  RunParser(L, st, text, len, a, true);
  return 0;
}

// A type given as text, a ctype or a cdata. Parsed texts are remembered:
// declared names never change meaning, so the same text names the same type.
const CType* TypeArg(lua_State* L, FfiState* st, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->refTypeCache);
    lua_pushvalue(L, idx);
    if (lua_rawget(L, -2) == LUA_TLIGHTUSERDATA) {
      const CType* t = static_cast<const CType*>(lua_touserdata(L, -1));
      lua_pop(L, 2);
      return t;
    }
    lua_pop(L, 2);
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    DollarArgs none;
    const CType* t = RunParser(L, st, s, len, none, false);
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->refTypeCache);
    lua_pushvalue(L, idx);
    lua_pushlightuserdata(L, const_cast<CType*>(t));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return t;
  }
  return CheckCType(L, st, idx);
}

bool IsVarType(const CType* t) {
  const CType* u = t->U();
  return (u->kind == Kind::Array && u->length < 0) || u->IsVarStruct();
}

int FfiNew(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* t = TypeArg(L, st, 1);
  int top = lua_gettop(L);
  int first = 2;
  int64_t count = -1;
  if (IsVarType(t)) {
    if (lua_type(L, 2) != LUA_TNUMBER) ErrorWithType(L, "'%s' needs an element count", t);
    count = luaL_checkinteger(L, 2);
    if (count < 0) return luaL_error(L, "bad argument #2 (negative element count)");
    first = 3;
  }
  size_t size = 0;
  if (!ObjectSize(t, count, size)) ErrorWithType(L, "size of '%s' is unknown or too large", t);
  CData* c = NewCData(L, st, t, size, count);
  InitObject(L, st, t, c->ptr, count, first, top - first + 1);
  ApplyTypeFinalizer(L, st, lua_gettop(L), t);
  return 1;
}

int FfiCast(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* t = TypeArg(L, st, 1);
  const CType* u = t->U();
  luaL_checkany(L, 2);
  if (!(u->IsNumber() || u->kind == Kind::Pointer)) ErrorWithType(L, "cannot cast to '%s'", t);
  CData* c = NewCData(L, st, t, u->size);
  ToC(L, st, 2, t, c->ptr, Conv::Cast);
  if (u->kind == Kind::Pointer) {
    // A pointer made from an object keeps the object alive and its bounds.
    CData* src = ToCData(L, 2);
    if (src && !(src->flags & kCtype)) {
      const CType* su = src->type->U();
      if (su->kind == Kind::Pointer) {
        c->lo = src->lo;
        c->hi = src->hi;
        lua_getiuservalue(L, 2, 1);
        lua_setiuservalue(L, -2, 1);
      } else if (su->IsAggregate()) {
        c->lo = reinterpret_cast<uintptr_t>(src->ptr);
        c->hi = c->lo + src->size;
        lua_pushvalue(L, 2);
        lua_setiuservalue(L, -2, 1);
      }
    } else if (lua_type(L, 2) == LUA_TSTRING) {
      size_t len = 0;
      const char* s = lua_tolstring(L, 2, &len);
      c->lo = reinterpret_cast<uintptr_t>(s);
      c->hi = c->lo + len + 1;
      lua_pushvalue(L, 2);
      lua_setiuservalue(L, -2, 1);
    }
  }
  return 1;
}

int FfiTypeof(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* t;
  if (lua_type(L, 1) == LUA_TSTRING && lua_gettop(L) == 1) {
    t = TypeArg(L, st, 1);
  } else if (lua_type(L, 1) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, 1, &len);
    DollarArgs a;
    GatherDollarArgs(L, 2, a);
    t = RunParser(L, st, s, len, a, false);
  } else {
    t = CheckCType(L, st, 1);
  }
  NewCtype(L, st, t);
  return 1;
}

int FfiSizeof(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (c && !(c->flags & kCtype) && IsVarType(c->type)) {
    lua_pushinteger(L, static_cast<lua_Integer>(c->size));
    return 1;
  }
  const CType* t = TypeArg(L, st, 1);
  int64_t count = -1;
  if (IsVarType(t)) {
    if (lua_isnoneornil(L, 2)) {
      lua_pushnil(L);
      return 1;
    }
    count = luaL_checkinteger(L, 2);
    if (count < 0) return luaL_error(L, "bad argument #2 (negative element count)");
  }
  size_t size = 0;
  if (!ObjectSize(t, count, size))
    lua_pushnil(L);
  else
    lua_pushinteger(L, static_cast<lua_Integer>(size));
  return 1;
}

int FfiAlignof(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* u = TypeArg(L, st, 1)->U();
  lua_pushinteger(L, static_cast<lua_Integer>(u->align));
  return 1;
}

int FfiOffsetof(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* u = TypeArg(L, st, 1)->U();
  const char* name = luaL_checkstring(L, 2);
  if (!u->IsRecord()) return 0;
  size_t offset = 0;
  const CField* f = FindField(u, name, offset);
  if (!f) return 0;
  lua_pushinteger(L, static_cast<lua_Integer>(offset));
  if (!f->isBitField) return 1;
  lua_pushinteger(L, f->bitPos);
  lua_pushinteger(L, f->bitWidth);
  return 3;
}

int FfiIstype(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* t = TypeArg(L, st, 1)->U();
  CData* c = ToCData(L, 2);
  if (!c || (c->flags & kCtype)) {
    lua_pushboolean(L, 0);
    return 1;
  }
  const CType* o = c->type->U();
  bool r = t == o;
  if (!r && t->IsRecord() && o->kind == Kind::Pointer) r = o->elem->U() == t;
  if (!r && t->kind == Kind::Pointer && o->kind == Kind::Pointer) r = t->elem->U() == o->elem->U();
  lua_pushboolean(L, r);
  return 1;
}

}  // namespace

const void* ValueAddress(lua_State* L, FfiState* st, int idx, size_t* limit) {
  (void)st;
  *limit = SIZE_MAX;
  switch (lua_type(L, idx)) {
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, idx, &len);
      *limit = len + 1;
      return s;
    }
    case LUA_TLIGHTUSERDATA:
      return lua_touserdata(L, idx);
    case LUA_TUSERDATA: {
      CData* c = ToCData(L, idx);
      if (!c) return lua_touserdata(L, idx);
      if (c->flags & kCtype) break;
      const CType* u = c->type->U();
      if (u->kind == Kind::Pointer) {
        uintptr_t p;
        std::memcpy(&p, c->ptr, sizeof p);
        if (c->hi) {
          if (p < c->lo || p > c->hi) luaL_error(L, "pointer outside the object it refers to");
          *limit = c->hi - p;
        }
        return reinterpret_cast<const void*>(p);
      }
      if (u->IsAggregate()) {
        *limit = c->size;
        return c->ptr;
      }
      break;
    }
    default:
      break;
  }
  luaL_error(L, "bad argument #%d (pointer expected, got %s)", idx, luaL_typename(L, idx));
  return nullptr;
}

namespace {

// A destination for ffi.copy/fill: not a Lua string, not a pointer to const.
void* WritableAddress(lua_State* L, FfiState* st, int idx, size_t* limit) {
  if (lua_type(L, idx) == LUA_TSTRING) luaL_error(L, "bad argument #%d (cannot write into a Lua string)", idx);
  CData* c = ToCData(L, idx);
  if (c && !(c->flags & kCtype)) {
    const CType* u = c->type->U();
    if ((u->kind == Kind::Pointer && u->elem->isConst) || (u->IsAggregate() && c->type->isConst))
      luaL_error(L, "bad argument #%d (pointer to constant memory)", idx);
  }
  void* p = const_cast<void*>(ValueAddress(L, st, idx, limit));
  if (reinterpret_cast<uintptr_t>(p) < kLowestAddress) luaL_error(L, "bad argument #%d (NULL pointer)", idx);
  return p;
}

int FfiString(lua_State* L) {
  FfiState* st = GetState(L);
  if (lua_type(L, 1) == LUA_TSTRING && lua_isnoneornil(L, 2)) {
    lua_settop(L, 1);
    return 1;
  }
  size_t limit = 0;
  const char* p = static_cast<const char*>(ValueAddress(L, st, 1, &limit));
  if (reinterpret_cast<uintptr_t>(p) < kLowestAddress) return luaL_error(L, "bad argument #1 (NULL pointer)");
  if (!lua_isnoneornil(L, 2)) {
    lua_Integer n = luaL_checkinteger(L, 2);
    if (n < 0) return luaL_error(L, "bad argument #2 (negative length)");
    if (static_cast<size_t>(n) > limit)
      return luaL_error(L, "bad argument #2 (length %I exceeds the object's %I bytes)", n,
                        static_cast<lua_Integer>(limit));
    lua_pushlstring(L, p, static_cast<size_t>(n));
    return 1;
  }
  size_t n = limit == SIZE_MAX ? std::strlen(p) : strnlen(p, limit);
  lua_pushlstring(L, p, n);
  return 1;
}

int FfiCopy(lua_State* L) {
  FfiState* st = GetState(L);
  size_t dlimit = 0, slimit = 0;
  void* dst = WritableAddress(L, st, 1, &dlimit);
  const void* src = ValueAddress(L, st, 2, &slimit);
  if (reinterpret_cast<uintptr_t>(src) < kLowestAddress) return luaL_error(L, "bad argument #2 (NULL pointer)");
  size_t n;
  if (lua_isnoneornil(L, 3)) {
    if (lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "bad argument #3 (length expected)");
    n = lua_rawlen(L, 2) + 1;  // the string and its terminating zero
  } else {
    lua_Integer len = luaL_checkinteger(L, 3);
    if (len < 0) return luaL_error(L, "bad argument #3 (negative length)");
    n = static_cast<size_t>(len);
  }
  if (n > dlimit)
    return luaL_error(L, "ffi.copy of %I bytes exceeds the destination's %I bytes", static_cast<lua_Integer>(n),
                      static_cast<lua_Integer>(dlimit));
  if (n > slimit)
    return luaL_error(L, "ffi.copy of %I bytes exceeds the source's %I bytes", static_cast<lua_Integer>(n),
                      static_cast<lua_Integer>(slimit));
  std::memmove(dst, src, n);
  return 0;
}

int FfiFill(lua_State* L) {
  FfiState* st = GetState(L);
  size_t limit = 0;
  void* dst = WritableAddress(L, st, 1, &limit);
  lua_Integer n = luaL_checkinteger(L, 2);
  int c = static_cast<int>(luaL_optinteger(L, 3, 0));
  if (n < 0) return luaL_error(L, "bad argument #2 (negative length)");
  if (static_cast<size_t>(n) > limit)
    return luaL_error(L, "ffi.fill of %I bytes exceeds the destination's %I bytes", n, static_cast<lua_Integer>(limit));
  std::memset(dst, c, static_cast<size_t>(n));
  return 0;
}

int FfiGc(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (!c || (c->flags & kCtype)) return luaL_error(L, "bad argument #1 (cdata expected, got %s)", luaL_typename(L, 1));
  if (!lua_isnoneornil(L, 2) && !lua_isfunction(L, 2) && !ToCData(L, 2))
    return luaL_error(L, "bad argument #2 (function or C function expected, got %s)", luaL_typename(L, 2));
  lua_settop(L, 2);
  lua_pushvalue(L, 2);
  lua_setiuservalue(L, 1, 2);
  if (!lua_isnil(L, 2)) {
    // Setting the metatable again marks the object for finalization.
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMtCDataGc);
    lua_setmetatable(L, 1);
  }
  lua_settop(L, 1);
  return 1;
}

int FfiMetatype(lua_State* L) {
  FfiState* st = GetState(L);
  const CType* t = TypeArg(L, st, 1);
  luaL_checktype(L, 2, LUA_TTABLE);
  const CType* u = t->U();
  if (st->hasMetatype.count(u->id)) ErrorWithType(L, "cannot change a protected metatable of '%s'", t);
  lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMetatypes);
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, u->id);
  lua_pop(L, 1);
  st->hasMetatype[u->id] = true;
  NewCtype(L, st, t);
  return 1;
}

int FfiErrno(lua_State* L) {
  FfiState* st = GetState(L);
  int old = st->savedErrno;
  if (!lua_isnoneornil(L, 1)) {
    st->savedErrno = static_cast<int>(luaL_checkinteger(L, 1));
    errno = st->savedErrno;
  }
  lua_pushinteger(L, old);
  return 1;
}

int FfiAbi(lua_State* L) {
  const char* p = luaL_checkstring(L, 1);
  static const char* const yes[] = {
    "64bit",
    "le",
    "fpu",
#if defined(__aarch64__)
    "hardfp",
#endif
    nullptr
  };
  bool r = false;
  for (const char* const* y = yes; *y; ++y) r = r || std::strcmp(*y, p) == 0;
  lua_pushboolean(L, r);
  return 1;
}

int Tonumber(lua_State* L) {
  CData* c = ToCData(L, 1);
  if (!c) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
  }
  const CType* u = c->type->U();
  if (c->flags & kCtype) {
    lua_pushnil(L);
  } else if (u->IsInteger()) {
    uint64_t v = ReadIntBits(u, c->ptr);
    if (u->isUnsigned && u->size == 8 && v > static_cast<uint64_t>(INT64_MAX))
      lua_pushnumber(L, static_cast<double>(v));
    else
      lua_pushinteger(L, static_cast<lua_Integer>(v));
  } else if (u->kind == Kind::Float) {
    lua_pushnumber(L, ReadFloat(u, c->ptr));
  } else if (u->kind == Kind::Pointer || u->kind == Kind::Function) {
    uintptr_t p;
    std::memcpy(&p, c->ptr, sizeof p);
    lua_pushinteger(L, static_cast<lua_Integer>(p));
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// --- C libraries ----------------------------------------------------------

int CLibIndex(lua_State* L);
int CLibNewIndex(lua_State* L);
int CLibToString(lua_State* L);

// A C library is an empty proxy table. Reads go to a cache table (a plain
// table read for functions and constants already resolved) whose own
// __index resolves a symbol on first use; variables are never cached, so
// every read and write of one reaches C memory. Writes always reach
// __newindex because the proxy stays empty. Upvalue 2 of the metamethods
// holds the library handle.
void PushCLib(lua_State* L, FfiState* st, void* handle, bool owned) {
  lua_newtable(L);  // proxy
  int proxy = lua_gettop(L);
  CLib* lib = new (lua_newuserdatauv(L, sizeof(CLib), 0)) CLib();
  lib->handle = handle;
  lib->owned = owned;
  luaL_setmetatable(L, kClibName);
  int holder = lua_gettop(L);
  auto closure = [&](lua_CFunction f) {
    lua_pushlightuserdata(L, st);
    lua_pushvalue(L, holder);
    lua_pushcclosure(L, f, 2);
  };
  lua_newtable(L);  // cache
  lua_newtable(L);  // the cache's metatable
  closure(CLibIndex);
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_newtable(L);  // the proxy's metatable
  lua_insert(L, -2);
  lua_setfield(L, -2, "__index");
  closure(CLibNewIndex);
  lua_setfield(L, -2, "__newindex");
  closure(CLibToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushvalue(L, holder);
  lua_setfield(L, -2, "handle");  // keeps the library loaded while the proxy lives
  lua_pushliteral(L, "ffi");
  lua_setfield(L, -2, "__metatable");
  lua_setmetatable(L, proxy);
  lua_settop(L, proxy);
}

// The declaration of a clib member, copied out so errors can be raised freely.
struct SymbolInfo {
  bool found = false;
  CSymbol::What what = CSymbol::What::Function;
  const CType* type = nullptr;
  int64_t value = 0;
  char name[256] = {0};
};

SymbolInfo LookupSymbol(FfiState* st, const char* name) {
  SymbolInfo info;
  const CSymbol* s = st->reg.Symbol(name);
  if (!s) return info;
  info.found = true;
  info.what = s->what;
  info.type = s->type;
  info.value = s->value;
  std::snprintf(info.name, sizeof info.name, "%s", s->asmName.empty() ? name : s->asmName.c_str());
  return info;
}

void* SymbolAddress(lua_State* L, CLib* lib, const char* name) {
  void* h = lib->handle ? lib->handle : RTLD_DEFAULT;
  dlerror();
  void* p = dlsym(h, name);
  if (!p) luaL_error(L, "undefined symbol: %s", name);
  return p;
}

int CLibIndex(lua_State* L) {
  FfiState* st = GetState(L);
  auto* lib = static_cast<CLib*>(lua_touserdata(L, lua_upvalueindex(2)));
  const char* name = luaL_checkstring(L, 2);
  lua_pushvalue(L, 1);
  SymbolInfo s = LookupSymbol(st, name);
  if (!s.found) return luaL_error(L, "missing declaration for symbol '%s'", name);
  switch (s.what) {
    case CSymbol::What::Constant: {
      uint64_t v = static_cast<uint64_t>(s.value);
      const CType* u = s.type->U();
      if (u->size < 8) {
        WriteIntBits(u, &v, v);
        v = ReadIntBits(u, &v);
      }
      PushC(L, st, st->reg.Base(u->isUnsigned && u->size == 8 ? "uint64_t" : "int64_t"), &v, 0);
      break;
    }
    case CSymbol::What::Function: {
      void* p = SymbolAddress(L, lib, s.name);
      CData* c = NewCData(L, st, s.type, sizeof(void*));
      std::memcpy(c->ptr, &p, sizeof p);
      lua_pushvalue(L, lua_upvalueindex(2));  // the function keeps its library loaded
      lua_setiuservalue(L, -2, 1);
      break;
    }
    case CSymbol::What::Variable: {
      void* p = SymbolAddress(L, lib, s.name);
      PushC(L, st, s.type, p, 1);
      return 1;
    }
  }
  lua_pushvalue(L, 2);
  lua_pushvalue(L, -2);
  lua_rawset(L, -4);
  return 1;
}

int CLibNewIndex(lua_State* L) {
  FfiState* st = GetState(L);
  auto* lib = static_cast<CLib*>(lua_touserdata(L, lua_upvalueindex(2)));
  const char* name = luaL_checkstring(L, 2);
  SymbolInfo s = LookupSymbol(st, name);
  if (!s.found) return luaL_error(L, "missing declaration for symbol '%s'", name);
  if (s.what != CSymbol::What::Variable) return luaL_error(L, "'%s' is not a variable", name);
  if (s.type->isConst) return luaL_error(L, "attempt to write to constant location");
  void* p = SymbolAddress(L, lib, s.name);
  ToC(L, st, 3, s.type, p, Conv::Implicit);
  return 0;
}

int CLibGc(lua_State* L) {
  CLib* lib = static_cast<CLib*>(luaL_checkudata(L, 1, kClibName));
  if (lib->owned && lib->handle) dlclose(lib->handle);
  lib->handle = nullptr;
  lib->owned = false;
  return 0;
}

int CLibToString(lua_State* L) {
  auto* lib = static_cast<CLib*>(lua_touserdata(L, lua_upvalueindex(2)));
  lua_pushfstring(L, "library: %p", lib->handle);
  return 1;
}

int FfiLoad(lua_State* L) {
  FfiState* st = GetState(L);
  const char* name = luaL_checkstring(L, 1);
  bool global = lua_toboolean(L, 2);
  int flags = RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL);
  void* h = nullptr;
  char tried[600];
  tried[0] = 0;
  {
    std::string n = name;
    std::vector<std::string> candidates;
    if (n.find('/') != std::string::npos || n.find(".so") != std::string::npos) {
      candidates.push_back(n);
    } else {
      candidates.push_back("lib" + n + ".so");
      candidates.push_back(n + ".so");
      candidates.push_back(n);
    }
    for (const std::string& c : candidates) {
      h = dlopen(c.c_str(), flags);
      if (h) break;
      if (!tried[0]) {
        const char* e = dlerror();
        std::snprintf(tried, sizeof tried, "%s", e ? e : "not found");
      }
    }
  }
  if (!h) return luaL_error(L, "cannot load module '%s': %s", name, tried);
  PushCLib(L, st, h, true);
  return 1;
}

int StateGc(lua_State* L) {
  auto* st = static_cast<FfiState*>(lua_touserdata(L, 1));
  FreeCallState(st);
  st->~FfiState();
  return 0;
}

}  // namespace

}  // namespace luamods::ffi

extern "C" int luaopen_ffi(lua_State* L) {
  using namespace luamods::ffi;
  auto* st = new (lua_newuserdatauv(L, sizeof(FfiState), 0)) FfiState();
  lua_newtable(L);
  lua_pushcfunction(L, StateGc);
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  // The state lives as long as the Lua state: kept in the registry.
  lua_pushvalue(L, -1);
  luaL_ref(L, LUA_REGISTRYINDEX);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
  st->main = lua_tothread(L, -1);
  lua_pop(L, 2);

  static const luaL_Reg fns[] = {{"cdef", FfiCdef},         {"new", FfiNew},       {"cast", FfiCast},
                                 {"typeof", FfiTypeof},     {"sizeof", FfiSizeof}, {"alignof", FfiAlignof},
                                 {"offsetof", FfiOffsetof}, {"istype", FfiIstype}, {"string", FfiString},
                                 {"copy", FfiCopy},         {"fill", FfiFill},     {"gc", FfiGc},
                                 {"metatype", FfiMetatype}, {"errno", FfiErrno},   {"abi", FfiAbi},
                                 {"load", FfiLoad},         {nullptr, nullptr}};
  lua_newtable(L);
  lua_pushlightuserdata(L, st);
  luaL_setfuncs(L, fns, 1);
  int module = lua_gettop(L);

  RegisterCDataMetatables(L, st);
  lua_newtable(L);
  st->refMetatypes = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  st->refImplicitCallbacks = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_newtable(L);
  st->refTypeCache = luaL_ref(L, LUA_REGISTRYINDEX);

  // The handle holder closes its library when the last user is collected.
  if (luaL_newmetatable(L, kClibName)) {
    lua_pushcfunction(L, CLibGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);

  PushCLib(L, st, nullptr, false);
  lua_setfield(L, module, "C");
  PushPointer(L, st, st->reg.PointerTo(st->reg.Void()), nullptr, 0, 0, 0);
  lua_setfield(L, module, "nullptr");
  lua_pushliteral(L, "Linux");
  lua_setfield(L, module, "os");
#if defined(__aarch64__)
  lua_pushliteral(L, "arm64");
#else
  lua_pushliteral(L, "x64");
#endif
  lua_setfield(L, module, "arch");

  // tonumber() converts numeric cdata as well; other values go to the original.
  lua_getglobal(L, "tonumber");
  if (lua_isfunction(L, -1)) {
    lua_pushlightuserdata(L, st);
    lua_insert(L, -2);
    lua_pushcclosure(L, Tonumber, 2);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "tonumber");
    lua_setfield(L, module, "tonumber");
  }
  lua_settop(L, module);
  return 1;
}
