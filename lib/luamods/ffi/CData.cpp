// cdata objects: allocation, indexing of pointers, arrays and records,
// pointer and 64-bit integer arithmetic, comparisons, metatypes and finalizers.
#include <cinttypes>
#include <cstring>

#include "lib/luamods/ffi/FfiState.h"

namespace luamods::ffi {

FfiState* GetState(lua_State* L) { return static_cast<FfiState*>(lua_touserdata(L, lua_upvalueindex(1))); }

CData* ToCData(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_rawlen(L, idx) < sizeof(CData)) return nullptr;
  CData* c = static_cast<CData*>(lua_touserdata(L, idx));
  return c->magic == kCDataMagic ? c : nullptr;
}

CData* NewCData(lua_State* L, FfiState* st, const CType* t, size_t size, int64_t count) {
  size_t align = std::max<size_t>(t->U()->align, 8);
  void* block = lua_newuserdatauv(L, sizeof(CData) + size + align, 2);
  CData* c = new (block) CData();
  uintptr_t p = reinterpret_cast<uintptr_t>(block) + sizeof(CData);
  p = (p + align - 1) / align * align;
  c->ptr = reinterpret_cast<unsigned char*>(p);
  std::memset(c->ptr, 0, size);
  c->flags = kOwned;
  c->type = t;
  c->size = size;
  c->count = count;
  lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMtCData);
  lua_setmetatable(L, -2);
  return c;
}

CData* NewCtype(lua_State* L, FfiState* st, const CType* t) {
  CData* c = new (lua_newuserdatauv(L, sizeof(CData), 2)) CData();
  c->flags = kCtype;
  c->type = t;
  lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMtCData);
  lua_setmetatable(L, -2);
  return c;
}

void PushPointer(lua_State* L, FfiState* st, const CType* ptrType, const void* addr, uintptr_t lo, uintptr_t hi,
                 int anchor) {
  if (anchor) anchor = lua_absindex(L, anchor);
  CData* c = NewCData(L, st, ptrType, sizeof(void*));
  std::memcpy(c->ptr, &addr, sizeof addr);
  c->lo = lo;
  c->hi = hi;
  if (anchor && !lua_isnil(L, anchor)) {
    lua_pushvalue(L, anchor);
    lua_setiuservalue(L, -2, 1);
  }
}

bool ObjectSize(const CType* t, int64_t count, size_t& size) {
  const CType* u = t->U();
  if (u->kind == Kind::Array && u->length < 0) {
    if (count < 0) return false;
    size_t esz = u->elem->U()->size;
    if (esz && static_cast<uint64_t>(count) > (size_t(1) << 46) / esz) return false;
    size = static_cast<size_t>(count) * esz;
    return true;
  }
  if (u->IsVarStruct()) {
    if (count < 0) return false;
    size_t esz = u->VarElem()->U()->size;
    if (esz && static_cast<uint64_t>(count) > (size_t(1) << 46) / esz) return false;
    size_t end = u->fields.back().offset + static_cast<size_t>(count) * esz;
    size = std::max(u->size, (end + u->align - 1) / u->align * u->align);
    return true;
  }
  if (u->kind == Kind::Void || u->kind == Kind::Function || !u->complete) return false;
  size = u->size;
  return true;
}

const CType* CheckCType(lua_State* L, FfiState* st, int idx) {
  if (lua_type(L, idx) == LUA_TSTRING) {
    char err[320];
    const CType* t = nullptr;
    {
      size_t len = 0;
      const char* s = lua_tolstring(L, idx, &len);
      try {
        t = ParseTypeName(st->reg, std::string_view(s, len));
      } catch (const std::exception& e) {
        std::snprintf(err, sizeof err, "%s", e.what());
      }
    }
    if (!t) luaL_error(L, "%s", err);
    return t;
  }
  CData* c = ToCData(L, idx);
  if (!c) luaL_error(L, "bad argument #%d (C type expected, got %s)", idx, luaL_typename(L, idx));
  return c->type;
}

const CField* FindField(const CType* rec, const char* name, size_t& offset) {
  for (const CField& f : rec->fields) {
    if (f.name.empty() && !f.isBitField && f.type->U()->IsRecord()) {
      size_t inner = 0;
      if (const CField* g = FindField(f.type->U(), name, inner)) {
        offset += f.offset + inner;
        return g;
      }
    } else if (f.name == name) {
      offset += f.offset;
      return &f;
    }
  }
  return nullptr;
}

bool PushMetatype(lua_State* L, FfiState* st, const CType* t) {
  if (st->hasMetatype.empty()) return false;
  const CType* u = t->U();
  if (u->kind == Kind::Pointer && u->elem->U()->IsRecord()) u = u->elem->U();
  if (!st->hasMetatype.count(u->id)) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMetatypes);
  lua_rawgeti(L, -1, u->id);
  lua_remove(L, -2);
  return true;
}

void ApplyTypeFinalizer(lua_State* L, FfiState* st, int idx, const CType* t) {
  if (!t->U()->IsRecord() || !PushMetatype(L, st, t)) return;
  idx = lua_absindex(L, idx);
  lua_getfield(L, -1, "__gc");
  bool has = !lua_isnil(L, -1);
  lua_pop(L, 2);
  if (has) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMtCDataGc);
    lua_setmetatable(L, idx);
  }
}

namespace {

// Calls the metatype's `event` for the object at objIdx; false when absent.
bool MetaEvent(lua_State* L, FfiState* st, const CType* t, const char* event) {
  if (!PushMetatype(L, st, t)) return false;
  lua_getfield(L, -1, event);
  lua_remove(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

int MetaIndexOrError(lua_State* L, FfiState* st, const CType* t, const char* what) {
  if (MetaEvent(L, st, t, "__index")) {
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 2);
      lua_call(L, 2, 1);
    } else {
      lua_pushvalue(L, 2);
      lua_gettable(L, -2);
    }
    return 1;
  }
  char buf[320];
  {
    std::string name = TypeName(t);
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
    std::snprintf(buf, sizeof buf, what, name.c_str(), key);
  }
  return luaL_error(L, "%s", buf);
}

bool IndexNumber(lua_State* L, int idx, int64_t& out) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    if (lua_isinteger(L, idx)) {
      out = lua_tointeger(L, idx);
      return true;
    }
    double d = lua_tonumber(L, idx);
    out = static_cast<int64_t>(DoubleToBits(d, false));
    return true;
  }
  CData* c = ToCData(L, idx);
  if (c && !(c->flags & kCtype) && c->type->U()->IsInteger()) {
    out = static_cast<int64_t>(ReadIntBits(c->type->U(), c->ptr));
    return true;
  }
  return false;
}

// Where element `i` of the pointer or array at idx 1 lives, checked against
// the memory the object is known to reach.
unsigned char* ElementAddress(lua_State* L, CData* c, int64_t i, const CType*& elem) {
  const CType* u = c->type->U();
  elem = u->elem;
  const CType* eu = elem->U();
  if (eu->kind == Kind::Void || eu->kind == Kind::Function || (!eu->complete && eu->kind != Kind::Array))
    ErrorWithType(L, "cannot index '%s'", c->type);
  __int128 esz = eu->size;
  if (u->kind == Kind::Array) {
    int64_t n = u->length >= 0 ? u->length : c->count;
    if (n >= 0 && (i < 0 || i >= n))
      luaL_error(L, "index %I out of range [0, %I)", static_cast<lua_Integer>(i), static_cast<lua_Integer>(n));
    return c->ptr + static_cast<ptrdiff_t>(i * esz);
  }
  uintptr_t base;
  std::memcpy(&base, c->ptr, sizeof base);
  __int128 a = static_cast<__int128>(base) + static_cast<__int128>(i) * esz;
  if (base == 0) luaL_error(L, "attempt to index a NULL pointer");
  if (c->hi) {
    if (a < static_cast<__int128>(c->lo) || a + esz > static_cast<__int128>(c->hi))
      luaL_error(L, "index %I out of range of the object the pointer refers to", static_cast<lua_Integer>(i));
  }
  if (a < static_cast<__int128>(kLowestAddress) || a > static_cast<__int128>(UINTPTR_MAX))
    luaL_error(L, "attempt to access an invalid address");
  return reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(a));
}

// `count` is the element count of a variable part when known; `avail` the
// bytes known to exist at `base` (SIZE_MAX: unknown), which bounds a flexible member.
void PushField(lua_State* L, FfiState* st, unsigned char* base, const CField& f, size_t offset, int anchor,
               int64_t count, size_t avail) {
  unsigned char* p = base + offset;
  if (f.isBitField) {
    uint64_t v = ReadBits(p, f);
    if (f.type->U()->kind == Kind::Bool)
      lua_pushboolean(L, v != 0);
    else
      lua_pushinteger(L, static_cast<lua_Integer>(v));
    return;
  }
  PushC(L, st, f.type, p, anchor);
  const CType* u = f.type->U();
  if (u->kind == Kind::Array && u->length < 0) {
    size_t esz = u->elem->U()->size;
    if (count < 0 && avail != SIZE_MAX && esz)
      count = avail > offset ? static_cast<int64_t>((avail - offset) / esz) : 0;
    CData* ref = static_cast<CData*>(lua_touserdata(L, -1));
    ref->count = count;
    if (count >= 0) ref->size = static_cast<size_t>(count) * esz;
  }
}

// The record behind a struct cdata or a pointer to one; null when there is none.
unsigned char* RecordBase(lua_State* L, CData* c, const CType*& rec, int64_t& count, size_t& avail) {
  const CType* u = c->type->U();
  count = -1;
  avail = SIZE_MAX;
  if (u->IsRecord()) {
    rec = u;
    count = c->count;
    avail = c->size;
    return c->ptr;
  }
  if (u->kind == Kind::Pointer && u->elem->U()->IsRecord()) {
    rec = u->elem->U();
    unsigned char* p;
    std::memcpy(&p, c->ptr, sizeof p);
    if (reinterpret_cast<uintptr_t>(p) < kLowestAddress) luaL_error(L, "attempt to index a NULL pointer");
    if (c->hi && (reinterpret_cast<uintptr_t>(p) < c->lo || reinterpret_cast<uintptr_t>(p) + rec->size > c->hi))
      luaL_error(L, "pointer outside the object it refers to");
    if (c->hi) avail = c->hi - reinterpret_cast<uintptr_t>(p);
    return p;
  }
  return nullptr;
}

int CDataIndex(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (c->flags & kCtype) return MetaIndexOrError(L, st, c->type, "'%s' has no member named '%s'");
  const CType* u = c->type->U();
  int64_t i = 0;
  if ((u->kind == Kind::Pointer || u->kind == Kind::Array) && lua_type(L, 2) != LUA_TSTRING && IndexNumber(L, 2, i)) {
    const CType* elem = nullptr;
    unsigned char* p = ElementAddress(L, c, i, elem);
    if (u->kind == Kind::Array) {
      PushC(L, st, elem, p, 1);
    } else {
      lua_getiuservalue(L, 1, 1);
      PushC(L, st, elem, p, lua_isnil(L, -1) ? 0 : -1);
      lua_remove(L, -2);
    }
    return 1;
  }
  if (lua_type(L, 2) == LUA_TSTRING) {
    const CType* rec = nullptr;
    int64_t count = -1;
    size_t avail = SIZE_MAX;
    unsigned char* base = RecordBase(L, c, rec, count, avail);
    if (base) {
      size_t offset = 0;
      if (const CField* f = FindField(rec, lua_tostring(L, 2), offset)) {
        if (u->IsRecord()) {
          PushField(L, st, base, *f, offset, 1, count, avail);
        } else {
          lua_getiuservalue(L, 1, 1);
          PushField(L, st, base, *f, offset, lua_isnil(L, -1) ? 0 : -1, count, avail);
          lua_remove(L, -2);
        }
        return 1;
      }
    } else if (u->IsFuncPtr() || u->kind == Kind::Function) {
      const char* k = lua_tostring(L, 2);
      if (std::strcmp(k, "free") == 0 || std::strcmp(k, "set") == 0) return CallbackMethod(L, st, nullptr, k);
    }
  }
  return MetaIndexOrError(L, st, c->type, "'%s' has no member named '%s'");
}

[[noreturn]] void ConstWrite(lua_State* L) {
  luaL_error(L, "attempt to write to constant location");
  __builtin_unreachable();
}

int CDataNewIndex(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  const CType* u = c->type->U();
  int64_t i = 0;
  if (!(c->flags & kCtype)) {
    if ((u->kind == Kind::Pointer || u->kind == Kind::Array) && lua_type(L, 2) != LUA_TSTRING && IndexNumber(L, 2, i)) {
      const CType* elem = nullptr;
      unsigned char* p = ElementAddress(L, c, i, elem);
      if (elem->isConst || (u->kind == Kind::Array && c->type->isConst)) ConstWrite(L);
      ToC(L, st, 3, elem, p, Conv::Implicit);
      return 0;
    }
    if (lua_type(L, 2) == LUA_TSTRING) {
      const CType* rec = nullptr;
      int64_t count = -1;
      size_t avail = SIZE_MAX;
      unsigned char* base = RecordBase(L, c, rec, count, avail);
      if (base) {
        size_t offset = 0;
        if (const CField* f = FindField(rec, lua_tostring(L, 2), offset)) {
          bool constRec = u->IsRecord() ? c->type->isConst : u->elem->isConst;
          if (f->type->isConst || constRec) ConstWrite(L);
          CField at = *f;
          at.offset = offset;
          WriteField(L, st, 3, base, at, 0, count);
          return 0;
        }
      }
    }
  }
  if (MetaEvent(L, st, c->type, "__newindex")) {
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 2);
      lua_pushvalue(L, 3);
      lua_call(L, 3, 0);
    } else {
      lua_pushvalue(L, 2);
      lua_pushvalue(L, 3);
      lua_settable(L, -3);
    }
    return 0;
  }
  char buf[320];
  {
    std::string name = TypeName(c->type);
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
    std::snprintf(buf, sizeof buf, "'%s' has no member named '%s' to assign", name.c_str(), key);
  }
  return luaL_error(L, "%s", buf);
}

int CDataCall(lua_State* L) {
  FfiState* st = GetState(L);
  // __call runs only on objects with this metatable: argument 1 is a cdata.
  CData* c = static_cast<CData*>(lua_touserdata(L, 1));
  const CType* u = c->type->U();
  if (c->flags & kCtype) {
    if (MetaEvent(L, st, c->type, "__new")) {
      lua_insert(L, 1);
      lua_call(L, lua_gettop(L) - 1, 1);
      return 1;
    }
    // ctype(...) is ffi.new(ctype, ...)
    lua_getfield(L, lua_upvalueindex(2), "new");
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
  }
  if (u->kind == Kind::Function || u->IsFuncPtr()) return CallCData(L, st, c);
  if (MetaEvent(L, st, c->type, "__call")) {
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
  }
  ErrorWithType(L, "'%s' is not callable", c->type);
}

// --- arithmetic -----------------------------------------------------------

struct PtrView {
  bool ok = false;
  uintptr_t addr = 0, lo = 0, hi = 0;
  const CType* elem = nullptr;
};

PtrView AsPointer(lua_State* L, int idx) {
  PtrView v;
  CData* c = ToCData(L, idx);
  if (!c || (c->flags & kCtype)) return v;
  const CType* u = c->type->U();
  if (u->kind == Kind::Pointer) {
    std::memcpy(&v.addr, c->ptr, sizeof v.addr);
    v.lo = c->lo;
    v.hi = c->hi;
    v.elem = u->elem;
    v.ok = true;
  } else if (u->kind == Kind::Array) {
    v.addr = reinterpret_cast<uintptr_t>(c->ptr);
    v.lo = v.addr;
    v.hi = v.addr + c->size;
    v.elem = u->elem;
    v.ok = true;
  } else if (u->kind == Kind::Function) {
    std::memcpy(&v.addr, c->ptr, sizeof v.addr);
    v.elem = u;
    v.ok = true;
  }
  return v;
}

bool Is64(lua_State* L, int idx, bool& isUnsigned) {
  CData* c = ToCData(L, idx);
  if (!c || (c->flags & kCtype)) return false;
  const CType* u = c->type->U();
  if (!(u->kind == Kind::Int || u->kind == Kind::Enum) || u->size != 8) return false;
  isUnsigned = u->isUnsigned;
  return true;
}

uint64_t Bits64(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    if (lua_isinteger(L, idx)) return static_cast<uint64_t>(lua_tointeger(L, idx));
    return DoubleToBits(lua_tonumber(L, idx), false);
  }
  CData* c = ToCData(L, idx);
  if (c && !(c->flags & kCtype)) {
    const CType* u = c->type->U();
    if (u->IsInteger()) return ReadIntBits(u, c->ptr);
    if (u->kind == Kind::Float) return DoubleToBits(ReadFloat(u, c->ptr), false);
  }
  luaL_error(L, "attempt to perform arithmetic on a %s value", luaL_typename(L, idx));
  return 0;
}

// A numeric cdata as a Lua number; false for anything else.
bool PushAsNumber(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNUMBER) {
    lua_pushvalue(L, idx);
    return true;
  }
  CData* c = ToCData(L, idx);
  if (!c || (c->flags & kCtype)) return false;
  const CType* u = c->type->U();
  if (u->IsInteger()) {
    lua_pushinteger(L, static_cast<lua_Integer>(ReadIntBits(u, c->ptr)));
    return true;
  }
  if (u->kind == Kind::Float) {
    lua_pushnumber(L, ReadFloat(u, c->ptr));
    return true;
  }
  return false;
}

void Push64(lua_State* L, FfiState* st, uint64_t v, bool isUnsigned) {
  CData* c = NewCData(L, st, st->reg.Base(isUnsigned ? "uint64_t" : "int64_t"), 8);
  std::memcpy(c->ptr, &v, 8);
}

uint64_t Pow64(uint64_t x, uint64_t k, bool isUnsigned) {
  if (!isUnsigned && static_cast<int64_t>(k) < 0) {
    int64_t sx = static_cast<int64_t>(x);
    if (sx == 1) return 1;
    if (sx == -1) return (k & 1) ? static_cast<uint64_t>(-1) : 1;
    return 0;
  }
  uint64_t r = 1;
  while (k) {
    if (k & 1) r *= x;
    x *= x;
    k >>= 1;
  }
  return r;
}

bool TryMetaBinary(lua_State* L, FfiState* st, const char* event) {
  for (int i = 1; i <= 2; ++i) {
    CData* c = ToCData(L, i);
    if (c && MetaEvent(L, st, c->type, event)) {
      lua_pushvalue(L, 1);
      lua_pushvalue(L, 2);
      lua_call(L, 2, 1);
      return true;
    }
  }
  return false;
}

const char* const kArithEvents[] = {"__add",  "__sub", "__mul",  "__mod", "__pow", "__div", "__idiv",
                                    "__band", "__bor", "__bxor", "__shl", "__shr", "__unm", "__bnot"};

int Arith(lua_State* L, int op) {
  FfiState* st = GetState(L);
  if (op == LUA_OPUNM || op == LUA_OPBNOT) lua_settop(L, 1), lua_pushvalue(L, 1);
  if (op == LUA_OPADD || op == LUA_OPSUB) {
    PtrView a = AsPointer(L, 1), b = AsPointer(L, 2);
    int64_t n = 0;
    if (a.ok && !b.ok && a.elem->kind != Kind::Function && IndexNumber(L, 2, n)) {
      size_t esz = a.elem->U()->size;
      uintptr_t r = a.addr + static_cast<uintptr_t>(op == LUA_OPADD ? n : -n) * esz;
      lua_getiuservalue(L, 1, 1);
      PushPointer(L, st, st->reg.PointerTo(a.elem), reinterpret_cast<void*>(r), a.lo, a.hi, -1);
      return 1;
    }
    if (op == LUA_OPADD && b.ok && !a.ok && b.elem->kind != Kind::Function && IndexNumber(L, 1, n)) {
      size_t esz = b.elem->U()->size;
      lua_getiuservalue(L, 2, 1);
      PushPointer(L, st, st->reg.PointerTo(b.elem), reinterpret_cast<void*>(b.addr + static_cast<uintptr_t>(n) * esz),
                  b.lo, b.hi, -1);
      return 1;
    }
    if (op == LUA_OPSUB && a.ok && b.ok) {
      size_t esz = a.elem->U()->size;
      if (a.elem->U() != b.elem->U() && a.elem->U()->size != b.elem->U()->size)
        luaL_error(L, "attempt to subtract pointers to different types");
      if (esz == 0) esz = 1;
      lua_pushinteger(L, static_cast<lua_Integer>((static_cast<intptr_t>(a.addr) - static_cast<intptr_t>(b.addr)) /
                                                  static_cast<intptr_t>(esz)));
      return 1;
    }
  }
  if (TryMetaBinary(L, st, kArithEvents[op])) return 1;
  bool ua = false, ub = false;
  bool a64 = Is64(L, 1, ua), b64 = Is64(L, 2, ub);
  if (a64 || b64) {
    bool uns = (a64 && ua) || (b64 && ub);
    uint64_t x = Bits64(L, 1), y = Bits64(L, 2), r = 0;
    switch (op) {
      case LUA_OPADD:
        r = x + y;
        break;
      case LUA_OPSUB:
        r = x - y;
        break;
      case LUA_OPMUL:
        r = x * y;
        break;
      case LUA_OPDIV:
      case LUA_OPIDIV:
      case LUA_OPMOD:
        if (y == 0) luaL_error(L, "attempt to perform 'n%%0' or 'n/0' on a 64-bit integer");
        if (uns)
          r = op == LUA_OPMOD ? x % y : x / y;
        else if (static_cast<int64_t>(x) == INT64_MIN && static_cast<int64_t>(y) == -1)
          r = op == LUA_OPMOD ? 0 : x;
        else
          r = static_cast<uint64_t>(op == LUA_OPMOD ? static_cast<int64_t>(x) % static_cast<int64_t>(y)
                                                    : static_cast<int64_t>(x) / static_cast<int64_t>(y));
        break;
      case LUA_OPPOW:
        r = Pow64(x, y, uns);
        break;
      case LUA_OPUNM:
        r = 0 - x;
        break;
      case LUA_OPBAND:
        r = x & y;
        break;
      case LUA_OPBOR:
        r = x | y;
        break;
      case LUA_OPBXOR:
        r = x ^ y;
        break;
      case LUA_OPBNOT:
        r = ~x;
        break;
      case LUA_OPSHL:
        r = x << (y & 63);
        break;
      case LUA_OPSHR:
        r = uns ? x >> (y & 63) : static_cast<uint64_t>(static_cast<int64_t>(x) >> (y & 63));
        break;
    }
    Push64(L, st, r, uns);
    return 1;
  }
  if (!PushAsNumber(L, 1) || !PushAsNumber(L, 2)) {
    int bad = PushAsNumber(L, 1) ? 2 : 1;
    char buf[320];
    {
      std::string n = CDataTypeName(L, bad);
      std::snprintf(buf, sizeof buf, "attempt to perform arithmetic on a '%s' value", n.c_str());
    }
    return luaL_error(L, "%s", buf);
  }
  lua_arith(L, op);
  return 1;
}

template <int Op>
int ArithOp(lua_State* L) {
  return Arith(L, Op);
}

int Compare(lua_State* L, int op) {
  FfiState* st = GetState(L);
  PtrView a = AsPointer(L, 1), b = AsPointer(L, 2);
  if (a.ok && b.ok) {
    lua_pushboolean(L, op == LUA_OPEQ ? a.addr == b.addr : op == LUA_OPLT ? a.addr < b.addr : a.addr <= b.addr);
    return 1;
  }
  const char* event = op == LUA_OPEQ ? "__eq" : op == LUA_OPLT ? "__lt" : "__le";
  if (TryMetaBinary(L, st, event)) {
    lua_pushboolean(L, lua_toboolean(L, -1));
    return 1;
  }
  bool ua = false, ub = false;
  bool a64 = Is64(L, 1, ua), b64 = Is64(L, 2, ub);
  if (a64 || b64) {
    bool floats = (lua_type(L, 1) == LUA_TNUMBER && !lua_isinteger(L, 1)) ||
                  (lua_type(L, 2) == LUA_TNUMBER && !lua_isinteger(L, 2));
    auto wide = [&](int idx, bool is64, bool uns) -> __int128 {
      uint64_t v = Bits64(L, idx);
      if (is64 && uns) return static_cast<__int128>(v);
      return static_cast<__int128>(static_cast<int64_t>(v));
    };
    bool r;
    if (floats) {
      double x = lua_type(L, 1) == LUA_TNUMBER ? lua_tonumber(L, 1) : static_cast<double>(wide(1, a64, ua));
      double y = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : static_cast<double>(wide(2, b64, ub));
      r = op == LUA_OPEQ ? x == y : op == LUA_OPLT ? x < y : x <= y;
    } else {
      __int128 x = wide(1, a64, ua), y = wide(2, b64, ub);
      r = op == LUA_OPEQ ? x == y : op == LUA_OPLT ? x < y : x <= y;
    }
    lua_pushboolean(L, r);
    return 1;
  }
  if (PushAsNumber(L, 1) && PushAsNumber(L, 2)) {
    lua_pushboolean(L, lua_compare(L, -2, -1, op));
    return 1;
  }
  if (op == LUA_OPEQ) {
    CData* x = ToCData(L, 1);
    CData* y = ToCData(L, 2);
    bool same =
        x && y &&
        ((x->flags & kCtype) && (y->flags & kCtype) ? x->type->U() == y->type->U() : x->ptr == y->ptr && x->ptr);
    lua_pushboolean(L, same);
    return 1;
  }
  return luaL_error(L, "attempt to compare '%s' with '%s'", luaL_typename(L, 1), luaL_typename(L, 2));
}

int CDataEq(lua_State* L) { return Compare(L, LUA_OPEQ); }
int CDataLt(lua_State* L) { return Compare(L, LUA_OPLT); }
int CDataLe(lua_State* L) { return Compare(L, LUA_OPLE); }

int CDataToString(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (!(c->flags & kCtype) && MetaEvent(L, st, c->type, "__tostring")) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  char buf[400];
  {
    std::string name = TypeName(c->type);
    const CType* u = c->type->U();
    if (c->flags & kCtype) {
      std::snprintf(buf, sizeof buf, "ctype<%s>", name.c_str());
    } else if ((u->kind == Kind::Int || u->kind == Kind::Enum) && u->size == 8) {
      uint64_t v = ReadIntBits(u, c->ptr);
      if (u->isUnsigned)
        std::snprintf(buf, sizeof buf, "%" PRIu64 "ULL", v);
      else
        std::snprintf(buf, sizeof buf, "%" PRId64 "LL", static_cast<int64_t>(v));
    } else {
      const void* p = c->ptr;
      if (u->kind == Kind::Pointer || u->kind == Kind::Function) std::memcpy(&p, c->ptr, sizeof p);
      std::snprintf(buf, sizeof buf, "cdata<%s>: %p", name.c_str(), p);
    }
  }
  lua_pushstring(L, buf);
  return 1;
}

int CDataLen(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (MetaEvent(L, st, c->type, "__len")) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  ErrorWithType(L, "attempt to get length of '%s'", c->type);
}

int CDataConcat(lua_State* L) {
  FfiState* st = GetState(L);
  if (TryMetaBinary(L, st, "__concat")) return 1;
  return luaL_error(L, "attempt to concatenate a cdata value");
}

int CDataGc(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (!c) return 0;
  if (lua_getiuservalue(L, 1, 2) != LUA_TNIL) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    return 0;
  }
  lua_pop(L, 1);
  if (!(c->flags & kCtype) && MetaEvent(L, st, c->type, "__gc")) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
  }
  return 0;
}

int CDataClose(lua_State* L) {
  FfiState* st = GetState(L);
  CData* c = ToCData(L, 1);
  if (c && MetaEvent(L, st, c->type, "__close")) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
  }
  return 0;
}

}  // namespace

void RegisterCDataMetatables(lua_State* L, FfiState* st) {
  static const luaL_Reg methods[] = {{"__index", CDataIndex},
                                     {"__newindex", CDataNewIndex},
                                     {"__call", CDataCall},
                                     {"__add", ArithOp<LUA_OPADD>},
                                     {"__sub", ArithOp<LUA_OPSUB>},
                                     {"__mul", ArithOp<LUA_OPMUL>},
                                     {"__div", ArithOp<LUA_OPDIV>},
                                     {"__mod", ArithOp<LUA_OPMOD>},
                                     {"__pow", ArithOp<LUA_OPPOW>},
                                     {"__unm", ArithOp<LUA_OPUNM>},
                                     {"__idiv", ArithOp<LUA_OPIDIV>},
                                     {"__band", ArithOp<LUA_OPBAND>},
                                     {"__bor", ArithOp<LUA_OPBOR>},
                                     {"__bxor", ArithOp<LUA_OPBXOR>},
                                     {"__shl", ArithOp<LUA_OPSHL>},
                                     {"__shr", ArithOp<LUA_OPSHR>},
                                     {"__bnot", ArithOp<LUA_OPBNOT>},
                                     {"__eq", CDataEq},
                                     {"__lt", CDataLt},
                                     {"__le", CDataLe},
                                     {"__len", CDataLen},
                                     {"__concat", CDataConcat},
                                     {"__tostring", CDataToString},
                                     {"__close", CDataClose},
                                     {nullptr, nullptr}};
  // Upvalue 1: the state; upvalue 2: the module table (at -1 on entry).
  for (int withGc = 0; withGc < 2; ++withGc) {
    lua_newtable(L);
    lua_pushlightuserdata(L, st);
    lua_pushvalue(L, -3);
    luaL_setfuncs(L, methods, 2);
    if (withGc) {
      lua_pushlightuserdata(L, st);
      lua_pushcclosure(L, CDataGc, 1);
      lua_setfield(L, -2, "__gc");
    }
    lua_pushliteral(L, "cdata");
    lua_setfield(L, -2, "__name");
    lua_pushliteral(L, "ffi");
    lua_setfield(L, -2, "__metatable");
    (withGc ? st->mtCDataGc : st->mtCData) = lua_topointer(L, -1);
    (withGc ? st->refMtCDataGc : st->refMtCData) = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

}  // namespace luamods::ffi
