// Conversions between Lua values and C memory: Lua -> C for assignments,
// initializers, arguments and casts; C -> Lua for reads and results.
// These functions raise Lua errors, so they hold no C++ objects with destructors.
#include <cmath>
#include <cstring>

#include "lib/luamods/ffi/FfiState.h"

namespace luamods::ffi {

namespace {

uint64_t ReadUnsigned(const void* p, size_t size) {
  switch (size) {
    case 1:
      return *static_cast<const uint8_t*>(p);
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

}  // namespace

// The value of an integer-kind object, sign-extended to 64 bits when signed.
uint64_t ReadIntBits(const CType* u, const void* p) {
  uint64_t v = ReadUnsigned(p, u->size);
  if (!u->isUnsigned && u->size < 8) {
    int bits = static_cast<int>(u->size * 8);
    if (v >> (bits - 1)) v |= ~uint64_t(0) << bits;
  }
  if (u->kind == Kind::Bool) v = v != 0;
  return v;
}

void WriteIntBits(const CType* u, void* p, uint64_t v) {
  if (u->kind == Kind::Bool) v = v != 0;
  switch (u->size) {
    case 1:
      *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v);
      break;
    case 2: {
      uint16_t x = static_cast<uint16_t>(v);
      std::memcpy(p, &x, 2);
      break;
    }
    case 4: {
      uint32_t x = static_cast<uint32_t>(v);
      std::memcpy(p, &x, 4);
      break;
    }
    default:
      std::memcpy(p, &v, 8);
      break;
  }
}

double ReadFloat(const CType* u, const void* p) {
  if (u->size == 4) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  if (u->size == 8) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  long double l;
  std::memcpy(&l, p, sizeof l);
  return static_cast<double>(l);
}

void WriteFloat(const CType* u, void* p, double d) {
  if (u->size == 4) {
    float f = static_cast<float>(d);
    std::memcpy(p, &f, 4);
  } else if (u->size == 8)
    std::memcpy(p, &d, 8);
  else {
    long double l = d;
    std::memcpy(p, &l, sizeof l);
  }
}

// A double converted as C does, made safe where C leaves it undefined
// (non-finite or out of range values wrap instead of trapping).
uint64_t DoubleToBits(double d, bool toUnsigned) {
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<uint64_t>(static_cast<int64_t>(d));
  if (toUnsigned && d >= 0 && d < 18446744073709551616.0) return static_cast<uint64_t>(d);
  return static_cast<uint64_t>(static_cast<int64_t>(std::fmod(d, 18446744073709551616.0)));
}

std::string CDataTypeName(lua_State* L, int idx) {
  CData* c = ToCData(L, idx);
  if (c) return TypeName(c->type);
  return luaL_typename(L, idx);
}

void ErrorWithType(lua_State* L, const char* fmt, const CType* t) {
  char buf[320];
  {
    std::string name = TypeName(t);
    std::snprintf(buf, sizeof buf, fmt, name.c_str());
  }
  luaL_error(L, "%s", buf);
  __builtin_unreachable();
}

void ConvError(lua_State* L, int idx, const CType* t) {
  char buf[256];
  {
    std::string from = CDataTypeName(L, idx), to = TypeName(t);
    std::snprintf(buf, sizeof buf, "cannot convert '%s' to '%s'", from.c_str(), to.c_str());
  }
  luaL_error(L, "%s", buf);
  __builtin_unreachable();
}

namespace {

// Implicit pointer conversions: to or from void *, between the same types,
// and between integer types of the same size; qualifiers may be added, not dropped.
bool SameShape(const CType* a, const CType* b) {
  a = a->U();
  b = b->U();
  if (a == b) return true;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Kind::Int:
      return a->size == b->size;
    case Kind::Pointer:
      return SameShape(a->elem, b->elem);
    case Kind::Function:
      return TypeName(a) == TypeName(b);
    case Kind::Array:
      return (a->length == b->length || a->length < 0 || b->length < 0) && SameShape(a->elem, b->elem);
    default:
      return false;
  }
}

bool PointerAccepts(const CType* to, const CType* fromElem) {
  const CType* te = to->U()->elem;
  if (fromElem->isConst && !te->isConst) return false;
  if (te->U()->kind == Kind::Void || fromElem->U()->kind == Kind::Void) return true;
  return SameShape(te, fromElem);
}

bool AcceptsString(const CType* ptr) {
  const CType* e = ptr->U()->elem;
  const CType* eu = e->U();
  return e->isConst && (eu->kind == Kind::Void || (eu->kind == Kind::Int && eu->size == 1));
}

bool NumberOf(lua_State* L, int idx, bool& isFloat, uint64_t& iv, double& dv) {
  int lt = lua_type(L, idx);
  if (lt == LUA_TNUMBER) {
    if (lua_isinteger(L, idx)) {
      isFloat = false;
      iv = static_cast<uint64_t>(lua_tointeger(L, idx));
    } else {
      isFloat = true;
      dv = lua_tonumber(L, idx);
    }
    return true;
  }
  if (lt == LUA_TBOOLEAN) {
    isFloat = false;
    iv = lua_toboolean(L, idx);
    return true;
  }
  CData* c = lt == LUA_TUSERDATA ? ToCData(L, idx) : nullptr;
  if (!c || (c->flags & kCtype)) return false;
  const CType* u = c->type->U();
  if (u->IsInteger()) {
    isFloat = false;
    iv = ReadIntBits(u, c->ptr);
    return true;
  }
  if (u->kind == Kind::Float) {
    isFloat = true;
    dv = ReadFloat(u, c->ptr);
    return true;
  }
  return false;
}

void FromTableArray(lua_State* L, FfiState* st, int tab, const CType* elem, unsigned char* dst, int64_t count) {
  lua_rawgeti(L, tab, 0);
  int base = lua_isnil(L, -1) ? 1 : 0;
  lua_pop(L, 1);
  size_t esz = elem->U()->size;
  for (int64_t i = 0; i < count; ++i) {
    lua_rawgeti(L, tab, base + i);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      if (i >= 1 && base + i > static_cast<int64_t>(lua_rawlen(L, tab))) break;
      continue;
    }
    ToC(L, st, lua_gettop(L), elem, dst + i * esz, Conv::Implicit);
    lua_pop(L, 1);
  }
}

}  // namespace

uint64_t ReadBits(const unsigned char* p, const CField& f) {
  unsigned __int128 w = 0;
  size_t nbytes = (f.bitPos + f.bitWidth + 7) / 8;
  std::memcpy(&w, p, nbytes);
  w >>= f.bitPos;
  uint64_t mask = f.bitWidth >= 64 ? ~uint64_t(0) : (uint64_t(1) << f.bitWidth) - 1;
  uint64_t v = static_cast<uint64_t>(w) & mask;
  const CType* u = f.type->U();
  if (!u->isUnsigned && u->kind != Kind::Bool && f.bitWidth < 64 && (v >> (f.bitWidth - 1))) v |= ~mask;
  return v;
}

void WriteBits(unsigned char* p, const CField& f, uint64_t v) {
  unsigned __int128 w = 0;
  size_t nbytes = (f.bitPos + f.bitWidth + 7) / 8;
  std::memcpy(&w, p, nbytes);
  uint64_t mask = f.bitWidth >= 64 ? ~uint64_t(0) : (uint64_t(1) << f.bitWidth) - 1;
  if (f.type->U()->kind == Kind::Bool) v = v != 0;
  w &= ~(static_cast<unsigned __int128>(mask) << f.bitPos);
  w |= static_cast<unsigned __int128>(v & mask) << f.bitPos;
  std::memcpy(p, &w, nbytes);
}

// Writes the Lua value at idx into one member of the record at `rec`.
void WriteField(lua_State* L, FfiState* st, int idx, unsigned char* rec, const CField& f, size_t baseOffset,
                int64_t count) {
  unsigned char* p = rec + baseOffset + f.offset;
  if (f.isBitField) {
    uint64_t v = 0;
    ToC(L, st, idx, f.type->U()->kind == Kind::Bool ? f.type : st->reg.Base("uint64_t"), &v, Conv::Implicit);
    WriteBits(p, f, v);
    return;
  }
  ToC(L, st, idx, f.type, p, Conv::Implicit, count);
}

namespace {

// Named initializers of a record, looking into anonymous members too.
void FromTableNamed(lua_State* L, FfiState* st, int tab, const CType* rec, unsigned char* dst, size_t baseOffset,
                    int64_t count) {
  for (const CField& f : rec->fields) {
    if (f.name.empty()) {
      if (!f.isBitField && f.type->U()->IsRecord())
        FromTableNamed(L, st, tab, f.type->U(), dst, baseOffset + f.offset, count);
      continue;
    }
    lua_getfield(L, tab, f.name.c_str());
    if (!lua_isnil(L, -1)) WriteField(L, st, lua_gettop(L), dst, f, baseOffset, count);
    lua_pop(L, 1);
  }
}

void FromTableRecord(lua_State* L, FfiState* st, int tab, const CType* rec, unsigned char* dst, int64_t count) {
  lua_rawgeti(L, tab, 1);
  bool positional = !lua_isnil(L, -1);
  lua_pop(L, 1);
  lua_rawgeti(L, tab, 0);
  bool zeroBased = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (!positional && !zeroBased) {
    FromTableNamed(L, st, tab, rec, dst, 0, count);
    return;
  }
  int i = zeroBased ? 0 : 1;
  for (const CField& f : rec->fields) {
    if (f.isBitField && f.name.empty()) continue;
    lua_rawgeti(L, tab, i++);
    if (!lua_isnil(L, -1)) WriteField(L, st, lua_gettop(L), dst, f, 0, count);
    lua_pop(L, 1);
    if (rec->kind == Kind::Union) break;
  }
}

}  // namespace

void ToC(lua_State* L, FfiState* st, int idx, const CType* t, void* dst, Conv mode, int64_t count) {
  const CType* u = t->U();
  int lt = lua_type(L, idx);
  switch (u->kind) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::Enum: {
      bool isFloat = false;
      uint64_t iv = 0;
      double dv = 0;
      if (lt == LUA_TSTRING && u->kind == Kind::Enum) {
        const char* s = lua_tostring(L, idx);
        for (const EnumConst& e : u->enumValues)
          if (e.name == s) {
            WriteIntBits(u, dst, static_cast<uint64_t>(e.value));
            return;
          }
        luaL_error(L, "invalid value '%s' for enum", s);
      }
      if (NumberOf(L, idx, isFloat, iv, dv)) {
        if (u->kind == Kind::Bool)
          iv = isFloat ? dv != 0 : iv != 0;
        else if (isFloat)
          iv = DoubleToBits(dv, u->isUnsigned);
        WriteIntBits(u, dst, iv);
        return;
      }
      CData* c = lt == LUA_TUSERDATA ? ToCData(L, idx) : nullptr;
      if (c && !(c->flags & kCtype) && mode == Conv::Cast) {
        const CType* cu = c->type->U();
        uintptr_t a = 0;
        if (cu->kind == Kind::Pointer || cu->kind == Kind::Function)
          std::memcpy(&a, c->ptr, sizeof a);
        else if (cu->IsAggregate())
          a = reinterpret_cast<uintptr_t>(c->ptr);
        else
          ConvError(L, idx, t);
        WriteIntBits(u, dst, a);
        return;
      }
      if (lt == LUA_TLIGHTUSERDATA && mode == Conv::Cast) {
        WriteIntBits(u, dst, reinterpret_cast<uintptr_t>(lua_touserdata(L, idx)));
        return;
      }
      ConvError(L, idx, t);
    }
    case Kind::Float: {
      bool isFloat = false;
      uint64_t iv = 0;
      double dv = 0;
      if (lt != LUA_TBOOLEAN && NumberOf(L, idx, isFloat, iv, dv)) {
        if (!isFloat) {
          CData* c = lt == LUA_TUSERDATA ? ToCData(L, idx) : nullptr;
          bool uns = c && c->type->U()->isUnsigned;
          dv = uns ? static_cast<double>(iv) : static_cast<double>(static_cast<int64_t>(iv));
        }
        WriteFloat(u, dst, dv);
        return;
      }
      ConvError(L, idx, t);
    }
    case Kind::Pointer: {
      const void* v = nullptr;
      switch (lt) {
        case LUA_TNIL:
          break;
        case LUA_TLIGHTUSERDATA:
          v = lua_touserdata(L, idx);
          break;
        case LUA_TSTRING:
          if (mode != Conv::Cast && !AcceptsString(u)) ConvError(L, idx, t);
          v = lua_tostring(L, idx);
          break;
        case LUA_TNUMBER:
          if (mode != Conv::Cast || !lua_isinteger(L, idx)) {
            if (mode == Conv::Cast) {
              v = reinterpret_cast<void*>(static_cast<uintptr_t>(DoubleToBits(lua_tonumber(L, idx), true)));
              break;
            }
            ConvError(L, idx, t);
          }
          v = reinterpret_cast<void*>(static_cast<uintptr_t>(lua_tointeger(L, idx)));
          break;
        case LUA_TFUNCTION:
          if (!u->IsFuncPtr()) ConvError(L, idx, t);
          v = MakeCallback(L, st, idx, u->elem, mode != Conv::Cast);
          break;
        case LUA_TUSERDATA: {
          CData* c = ToCData(L, idx);
          if (!c) {
            if (mode != Conv::Cast && u->elem->U()->kind != Kind::Void) ConvError(L, idx, t);
            v = lua_touserdata(L, idx);
            break;
          }
          if (c->flags & kCtype) ConvError(L, idx, t);
          const CType* cu = c->type->U();
          const CType* from = nullptr;  // the element type the value points to
          if (cu->kind == Kind::Pointer) {
            std::memcpy(&v, c->ptr, sizeof v);
            from = cu->elem;
          } else if (cu->kind == Kind::Array) {
            v = c->ptr;
            from = cu->elem;
            if (c->type->isConst) from = st->reg.Qualified(from, true, false);
          } else if (cu->IsRecord()) {
            v = c->ptr;
            from = c->type;
          } else if (cu->kind == Kind::Function) {
            std::memcpy(&v, c->ptr, sizeof v);
            from = cu;
          } else if (cu->IsInteger() && mode == Conv::Cast) {
            v = reinterpret_cast<void*>(static_cast<uintptr_t>(ReadIntBits(cu, c->ptr)));
            break;
          } else {
            ConvError(L, idx, t);
          }
          if (mode != Conv::Cast && !PointerAccepts(u, from)) ConvError(L, idx, t);
          break;
        }
        default:
          ConvError(L, idx, t);
      }
      std::memcpy(dst, &v, sizeof v);
      return;
    }
    case Kind::Array: {
      int64_t n = u->length >= 0 ? u->length : count;
      if (n < 0) ErrorWithType(L, "size of '%s' is unknown", t);
      const CType* eu = u->elem->U();
      size_t esz = eu->size;
      if (lt == LUA_TTABLE) {
        std::memset(dst, 0, static_cast<size_t>(n) * esz);
        FromTableArray(L, st, idx, u->elem, static_cast<unsigned char*>(dst), n);
        return;
      }
      if (lt == LUA_TSTRING && eu->kind == Kind::Int && esz == 1) {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        if (len > static_cast<size_t>(n)) ErrorWithType(L, "string too long for '%s'", t);
        std::memcpy(dst, s, len);
        if (len < static_cast<size_t>(n)) std::memset(static_cast<char*>(dst) + len, 0, static_cast<size_t>(n) - len);
        return;
      }
      CData* c = lt == LUA_TUSERDATA ? ToCData(L, idx) : nullptr;
      if (c && !(c->flags & kCtype) && c->type->U()->kind == Kind::Array && SameShape(c->type->U()->elem, u->elem)) {
        size_t bytes = std::min(c->size, static_cast<size_t>(n) * esz);
        std::memmove(dst, c->ptr, bytes);
        return;
      }
      ConvError(L, idx, t);
    }
    case Kind::Struct:
    case Kind::Union: {
      if (!u->complete) ErrorWithType(L, "'%s' is an incomplete type", t);
      if (lt == LUA_TTABLE) {
        size_t sz = 0;
        ObjectSize(u, count < 0 ? 0 : count, sz);
        std::memset(dst, 0, sz);
        FromTableRecord(L, st, idx, u, static_cast<unsigned char*>(dst), count);
        return;
      }
      CData* c = lt == LUA_TUSERDATA ? ToCData(L, idx) : nullptr;
      if (c && !(c->flags & kCtype)) {
        const CType* cu = c->type->U();
        const unsigned char* src = c->ptr;
        if (cu->kind == Kind::Pointer && cu->elem->U() == u)
          std::memcpy(&src, c->ptr, sizeof src);
        else if (cu != u)
          ConvError(L, idx, t);
        if (reinterpret_cast<uintptr_t>(src) < kLowestAddress) luaL_error(L, "attempt to read through a NULL pointer");
        std::memmove(dst, src, u->size);
        return;
      }
      ConvError(L, idx, t);
    }
    default:
      ConvError(L, idx, t);
  }
}

void PushC(lua_State* L, FfiState* st, const CType* t, const void* src, int anchor) {
  const CType* u = t->U();
  switch (u->kind) {
    case Kind::Bool:
      lua_pushboolean(L, *static_cast<const uint8_t*>(src) != 0);
      return;
    case Kind::Int:
    case Kind::Enum: {
      uint64_t v = ReadIntBits(u, src);
      if (u->isUnsigned && u->size == 8 && v > static_cast<uint64_t>(INT64_MAX)) {
        // Kept exact as a uint64_t cdata: a Lua integer would turn it negative.
        CData* c = NewCData(L, st, st->reg.Base("uint64_t"), 8);
        std::memcpy(c->ptr, &v, 8);
        return;
      }
      lua_pushinteger(L, static_cast<lua_Integer>(v));
      return;
    }
    case Kind::Float:
      lua_pushnumber(L, ReadFloat(u, src));
      return;
    case Kind::Pointer: {
      const void* p;
      std::memcpy(&p, src, sizeof p);
      PushPointer(L, st, t, p, 0, 0, 0);
      return;
    }
    case Kind::Array:
    case Kind::Struct:
    case Kind::Union: {
      if (anchor) anchor = lua_absindex(L, anchor);
      CData* c = static_cast<CData*>(lua_newuserdatauv(L, sizeof(CData), 2));
      new (c) CData();
      c->flags = kRef;
      c->type = t;
      c->ptr = static_cast<unsigned char*>(const_cast<void*>(src));
      c->size = u->size;
      lua_rawgeti(L, LUA_REGISTRYINDEX, st->refMtCData);
      lua_setmetatable(L, -2);
      if (anchor) {
        lua_pushvalue(L, anchor);
        lua_setiuservalue(L, -2, 1);
      }
      return;
    }
    default:
      lua_pushnil(L);
      return;
  }
}

void InitObject(lua_State* L, FfiState* st, const CType* t, unsigned char* dst, int64_t count, int first, int n) {
  if (n <= 0) return;
  const CType* u = t->U();
  if (u->kind == Kind::Array) {
    int64_t len = u->length >= 0 ? u->length : count;
    const CType* eu = u->elem->U();
    if (n == 1) {
      int lt = lua_type(L, first);
      CData* c = lt == LUA_TUSERDATA ? ToCData(L, first) : nullptr;
      bool whole =
          lt == LUA_TTABLE || (lt == LUA_TSTRING && eu->kind == Kind::Int && eu->size == 1) ||
          (c && !(c->flags & kCtype) && c->type->U()->kind == Kind::Array && SameShape(c->type->U()->elem, u->elem));
      if (whole) {
        ToC(L, st, first, t, dst, Conv::Implicit, len);
        return;
      }
      // One scalar initializer fills every element.
      if (len > 0) {
        ToC(L, st, first, u->elem, dst, Conv::Implicit);
        for (int64_t i = 1; i < len; ++i) std::memcpy(dst + i * eu->size, dst, eu->size);
      }
      return;
    }
    if (n > len) ErrorWithType(L, "too many initializers for '%s'", t);
    for (int i = 0; i < n; ++i) ToC(L, st, first + i, u->elem, dst + i * eu->size, Conv::Implicit);
    return;
  }
  if (u->IsRecord()) {
    if (n == 1) {
      int lt = lua_type(L, first);
      CData* c = lt == LUA_TUSERDATA ? ToCData(L, first) : nullptr;
      if (lt == LUA_TTABLE || (c && !(c->flags & kCtype) &&
                               (c->type->U() == u || (c->type->U()->IsPtr() && c->type->U()->elem->U() == u)))) {
        ToC(L, st, first, t, dst, Conv::Implicit, count);
        return;
      }
    }
    int i = 0;
    for (const CField& f : u->fields) {
      if (f.isBitField && f.name.empty()) continue;
      if (i == n) return;
      WriteField(L, st, first + i, dst, f, 0, count);
      ++i;
      if (u->kind == Kind::Union) break;
    }
    if (i < n) ErrorWithType(L, "too many initializers for '%s'", t);
    return;
  }
  if (n > 1) ErrorWithType(L, "too many initializers for '%s'", t);
  ToC(L, st, first, t, dst, Conv::Implicit);
}

}  // namespace luamods::ffi
