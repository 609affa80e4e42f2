// The struct encoding: a 16-bit count of header entries, the entries, then
// the data parts in header order. An entry is 0 (value in the next data
// part: a 32-bit size and the bytes), an even v (the small value v / 2 - 1)
// or an odd v (skip (v + 1) / 2 tags). All numbers are little-endian.
//
// Everything here runs between Lua API calls that may raise: no frame holds
// an object with a destructor.
#include "lib/luamods/sproto/SprotoCodec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace luamods::sproto {

namespace {

constexpr int kMaxDepth = 64;
constexpr int64_t kMaxInline = 0x7ffe;

// --------------------------------------------------------------- encoding

class Encoder {
 public:
  Encoder(lua_State* L, EncodeBuffer& b) : m_L(L), m_b(b) {}

  void Struct(const Type& t, int tbl, int depth) {
    if (depth > kMaxDepth) luaL_error(m_L, "sproto encode: '%s' nested too deep (a cycle?)", t.name.c_str());
    luaL_checkstack(m_L, 6, "sproto encode");
    StructWriter w(*this, t);
    for (const Field& f : t.fields) {
      lua_getfield(m_L, tbl, f.name.c_str());
      if (!lua_isnil(m_L, -1)) Value(w, t, f, lua_gettop(m_L), depth);
      lua_pop(m_L, 1);
    }
    w.Finish();
  }

 private:
  // The header of one struct, reserved at its largest and closed up at the end.
  class StructWriter {
   public:
    StructWriter(Encoder& e, const Type& t) : m_e(e), m_start(e.m_b.size) {
      m_headerCap = 2 + 2 * size_t(t.maxHeader);
      e.Reserve(m_headerCap);
      e.m_b.size += m_headerCap;
    }
    // Adds the entry of `tag` (after the skips that reach it).
    void Entry(int tag, uint32_t v) {
      int64_t gap = int64_t(tag) - m_last - 1;
      while (gap > 0) {
        int64_t k = gap < 0x8000 ? gap : 0x8000;
        Put(uint32_t(2 * k - 1));
        gap -= k;
      }
      Put(v);
      m_last = tag;
    }
    void Finish() {
      uint8_t* s = m_e.m_b.data + m_start;
      s[0] = uint8_t(m_count);
      s[1] = uint8_t(m_count >> 8);
      size_t used = 2 + 2 * m_count;
      size_t dataSize = m_e.m_b.size - m_start - m_headerCap;
      if (used < m_headerCap) std::memmove(s + used, s + m_headerCap, dataSize);
      m_e.m_b.size -= m_headerCap - used;
    }

   private:
    void Put(uint32_t v) {
      uint8_t* p = m_e.m_b.data + m_start + 2 + 2 * m_count++;
      p[0] = uint8_t(v);
      p[1] = uint8_t(v >> 8);
    }
    Encoder& m_e;
    size_t m_start;
    size_t m_headerCap;
    size_t m_count = 0;
    int m_last = -1;
  };

  void Reserve(size_t more) {
    if (m_b.cap - m_b.size >= more) return;
    size_t cap = m_b.cap ? m_b.cap : 256;
    while (cap - m_b.size < more) {
      if (cap > (size_t(1) << 31)) luaL_error(m_L, "sproto encode: message larger than 2 GB");
      cap *= 2;
    }
    void* p = std::realloc(m_b.data, cap);
    if (!p) luaL_error(m_L, "sproto encode: out of memory");
    m_b.data = static_cast<uint8_t*>(p);
    m_b.cap = cap;
  }
  void Bytes(const void* p, size_t n) {
    Reserve(n);
    std::memcpy(m_b.data + m_b.size, p, n);
    m_b.size += n;
  }
  void U32(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Bytes(b, 4);
  }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  // Opens a data part; Close() writes its size.
  size_t Open() {
    U32(0);
    return m_b.size;
  }
  void Close(size_t at) {
    size_t n = m_b.size - at;
    if (n > 0xffffffffu) luaL_error(m_L, "sproto encode: data part larger than 4 GB");
    uint8_t* p = m_b.data + at - 4;
    p[0] = uint8_t(n);
    p[1] = uint8_t(n >> 8);
    p[2] = uint8_t(n >> 16);
    p[3] = uint8_t(n >> 24);
  }

  [[noreturn]] void Expect(const Type& t, const Field& f, const char* what, int idx) {
    luaL_error(m_L, "sproto encode: %s.%s expects %s, got %s", t.name.c_str(), f.name.c_str(), what,
               luaL_typename(m_L, idx));
    __builtin_unreachable();
  }

  int64_t IntegerOf(const Type& t, const Field& f, int idx) {
    if (f.decimal > 0) {
      if (lua_type(m_L, idx) != LUA_TNUMBER) Expect(t, f, "a number", idx);
      double d = lua_tonumber(m_L, idx) * double(f.decimal);
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
        luaL_error(m_L, "sproto encode: %s.%s: %f is out of range", t.name.c_str(), f.name.c_str(),
                   lua_tonumber(m_L, idx));
      }
      return std::llround(d);
    }
    int ok = 0;
    lua_Integer v = lua_type(m_L, idx) == LUA_TNUMBER ? lua_tointegerx(m_L, idx, &ok) : 0;
    if (!ok) {
      if (lua_type(m_L, idx) == LUA_TNUMBER) {
        luaL_error(m_L, "sproto encode: %s.%s expects an integer, got %f", t.name.c_str(), f.name.c_str(),
                   lua_tonumber(m_L, idx));
      }
      Expect(t, f, "an integer", idx);
    }
    return v;
  }

  void Value(StructWriter& w, const Type& t, const Field& f, int idx, int depth) {
    if (f.array) {
      if (!lua_istable(m_L, idx)) Expect(t, f, "a table", idx);
      w.Entry(f.tag, 0);
      size_t at = Open();
      Array(t, f, idx, depth);
      Close(at);
      return;
    }
    switch (f.kind) {
      case Kind::Integer: {
        int64_t v = IntegerOf(t, f, idx);
        if (v >= 0 && v <= kMaxInline) {
          w.Entry(f.tag, uint32_t(v + 1) * 2);
        } else if (v >= INT32_MIN && v <= INT32_MAX) {
          w.Entry(f.tag, 0);
          U32(4);
          U32(uint32_t(int32_t(v)));
        } else {
          w.Entry(f.tag, 0);
          U32(8);
          U64(uint64_t(v));
        }
        return;
      }
      case Kind::Boolean:
        if (!lua_isboolean(m_L, idx)) Expect(t, f, "a boolean", idx);
        w.Entry(f.tag, lua_toboolean(m_L, idx) ? 4 : 2);
        return;
      case Kind::Double: {
        if (lua_type(m_L, idx) != LUA_TNUMBER) Expect(t, f, "a number", idx);
        double d = lua_tonumber(m_L, idx);
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        w.Entry(f.tag, 0);
        U32(8);
        U64(bits);
        return;
      }
      case Kind::String: {
        if (lua_type(m_L, idx) != LUA_TSTRING) Expect(t, f, "a string", idx);
        size_t n;
        const char* s = lua_tolstring(m_L, idx, &n);
        if (n > 0xffffffffu) luaL_error(m_L, "sproto encode: %s.%s is longer than 4 GB", t.name.c_str(), f.name.c_str());
        w.Entry(f.tag, 0);
        U32(uint32_t(n));
        Bytes(s, n);
        return;
      }
      case Kind::Struct: {
        if (!lua_istable(m_L, idx)) Expect(t, f, "a table", idx);
        w.Entry(f.tag, 0);
        size_t at = Open();
        Struct(*f.type, idx, depth + 1);
        Close(at);
        return;
      }
    }
  }

  // Elements 1..#t of an array field, written into its open data part.
  void Array(const Type& t, const Field& f, int tbl, int depth) {
    if (f.kind == Kind::Struct && (f.keyField || f.map)) {
      KeyedArray(t, f, tbl, depth);
      return;
    }
    lua_Integer n = luaL_len(m_L, tbl);
    if (n == 0) return;
    switch (f.kind) {
      case Kind::Integer: {
        // Four bytes per element unless one of them needs eight.
        bool wide = false;
        for (lua_Integer i = 1; i <= n && !wide; ++i) {
          lua_geti(m_L, tbl, i);
          int64_t v = IntegerOf(t, f, lua_gettop(m_L));
          wide = v < INT32_MIN || v > INT32_MAX;
          lua_pop(m_L, 1);
        }
        uint8_t width = wide ? 8 : 4;
        Bytes(&width, 1);
        Reserve(size_t(n) * width);
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_geti(m_L, tbl, i);
          int64_t v = IntegerOf(t, f, lua_gettop(m_L));
          lua_pop(m_L, 1);
          if (wide) {
            U64(uint64_t(v));
          } else {
            U32(uint32_t(int32_t(v)));
          }
        }
        return;
      }
      case Kind::Boolean:
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_geti(m_L, tbl, i);
          if (!lua_isboolean(m_L, -1)) Expect(t, f, "booleans", lua_gettop(m_L));
          uint8_t b = lua_toboolean(m_L, -1) ? 1 : 0;
          lua_pop(m_L, 1);
          Bytes(&b, 1);
        }
        return;
      case Kind::Double: {
        uint8_t width = 8;
        Bytes(&width, 1);
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_geti(m_L, tbl, i);
          if (lua_type(m_L, -1) != LUA_TNUMBER) Expect(t, f, "numbers", lua_gettop(m_L));
          double d = lua_tonumber(m_L, -1);
          lua_pop(m_L, 1);
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          U64(bits);
        }
        return;
      }
      case Kind::String:
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_geti(m_L, tbl, i);
          if (lua_type(m_L, -1) != LUA_TSTRING) Expect(t, f, "strings", lua_gettop(m_L));
          size_t len;
          const char* s = lua_tolstring(m_L, -1, &len);
          if (len > 0xffffffffu) luaL_error(m_L, "sproto encode: string longer than 4 GB");
          U32(uint32_t(len));
          Bytes(s, len);
          lua_pop(m_L, 1);
        }
        return;
      case Kind::Struct:
        for (lua_Integer i = 1; i <= n; ++i) {
          lua_geti(m_L, tbl, i);
          if (!lua_istable(m_L, -1)) Expect(t, f, "tables", lua_gettop(m_L));
          size_t at = Open();
          Struct(*f.type, lua_gettop(m_L), depth + 1);
          Close(at);
          lua_pop(m_L, 1);
        }
        return;
    }
  }

  // A table keyed by the element's key field: each value is one element.
  // A two-field map: each key -> value pair is one element.
  void KeyedArray(const Type& t, const Field& f, int tbl, int depth) {
    const Type& et = *f.type;
    if (depth + 1 > kMaxDepth) luaL_error(m_L, "sproto encode: '%s' nested too deep (a cycle?)", et.name.c_str());
    luaL_checkstack(m_L, 6, "sproto encode");
    lua_pushnil(m_L);
    while (lua_next(m_L, tbl)) {
      int k = lua_gettop(m_L) - 1;
      int v = k + 1;
      size_t at = Open();
      if (f.map) {
        StructWriter w(*this, et);
        Value(w, et, *f.keyField, k, depth + 1);
        Value(w, et, *f.valueField, v, depth + 1);
        w.Finish();
      } else {
        if (!lua_istable(m_L, v)) Expect(t, f, "tables", v);
        lua_getfield(m_L, v, f.keyField->name.c_str());
        bool hasKey = !lua_isnil(m_L, -1);
        lua_pop(m_L, 1);
        if (!hasKey) {
          luaL_error(m_L, "sproto encode: an element of %s.%s has no key '%s'", t.name.c_str(), f.name.c_str(),
                     f.keyField->name.c_str());
        }
        Struct(et, v, depth + 1);
      }
      Close(at);
      lua_pop(m_L, 1);
    }
  }

  lua_State* m_L;
  EncodeBuffer& m_b;
};

// --------------------------------------------------------------- decoding

class Decoder {
 public:
  explicit Decoder(lua_State* L) : m_L(L) {}

  size_t Struct(const Type& t, const uint8_t* p, size_t n, int depth) {
    if (depth > kMaxDepth) luaL_error(m_L, "sproto decode: '%s' nested too deep", t.name.c_str());
    luaL_checkstack(m_L, 6, "sproto decode");
    lua_createtable(m_L, 0, int(t.fields.size()));
    int tbl = lua_gettop(m_L);
    StructReader r(p, n);
    WireField w;
    while (r.Next(w)) {
      const Field* f = t.FieldByTag(w.tag);
      if (!f) continue;  // a field this schema does not know: skipped
      lua_pushlstring(m_L, f->name.data(), f->name.size());
      if (f->array) {
        if (w.inlined) Fail(t, *f, "an array held in the header");
        Array(t, *f, w.data, w.size, depth);
      } else {
        Value(t, *f, w, depth);
      }
      lua_rawset(m_L, tbl);
    }
    if (r.failed()) luaL_error(m_L, "sproto decode: truncated or malformed '%s'", t.name.c_str());
    return r.used();
  }

 private:
  [[noreturn]] void Fail(const Type& t, const Field& f, const char* what) {
    luaL_error(m_L, "sproto decode: %s.%s: %s", t.name.c_str(), f.name.c_str(), what);
    __builtin_unreachable();
  }

  void PushInteger(const Field& f, int64_t v) {
    if (f.decimal > 0) {
      lua_pushnumber(m_L, double(v) / double(f.decimal));
    } else {
      lua_pushinteger(m_L, v);
    }
  }

  void Value(const Type& t, const Field& f, const WireField& w, int depth) {
    switch (f.kind) {
      case Kind::Integer: {
        int64_t v;
        if (!WireInteger(w, &v)) Fail(t, f, "integer of a size other than 4 or 8 bytes");
        PushInteger(f, v);
        return;
      }
      case Kind::Boolean:
        if (!w.inlined) Fail(t, f, "boolean in a data part");
        lua_pushboolean(m_L, w.value != 0);
        return;
      case Kind::Double: {
        if (w.inlined || w.size != 8) Fail(t, f, "double not of 8 bytes");
        uint64_t bits = ReadU64(w.data);
        double d;
        std::memcpy(&d, &bits, 8);
        lua_pushnumber(m_L, d);
        return;
      }
      case Kind::String:
        if (w.inlined) Fail(t, f, "string held in the header");
        lua_pushlstring(m_L, reinterpret_cast<const char*>(w.data), w.size);
        return;
      case Kind::Struct:
        if (w.inlined) Fail(t, f, "struct held in the header");
        Struct(*f.type, w.data, w.size, depth + 1);
        return;
    }
  }

  void Array(const Type& t, const Field& f, const uint8_t* p, size_t n, int depth) {
    switch (f.kind) {
      case Kind::Integer: {
        if (n == 0) {
          lua_newtable(m_L);
          return;
        }
        size_t width = p[0];
        if ((width != 4 && width != 8) || (n - 1) % width != 0) Fail(t, f, "bad integer array");
        size_t count = (n - 1) / width;
        lua_createtable(m_L, int(count), 0);
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* q = p + 1 + i * width;
          PushInteger(f, width == 4 ? int64_t(int32_t(ReadU32(q))) : int64_t(ReadU64(q)));
          lua_rawseti(m_L, -2, lua_Integer(i + 1));
        }
        return;
      }
      case Kind::Boolean:
        lua_createtable(m_L, int(n), 0);
        for (size_t i = 0; i < n; ++i) {
          lua_pushboolean(m_L, p[i] != 0);
          lua_rawseti(m_L, -2, lua_Integer(i + 1));
        }
        return;
      case Kind::Double: {
        if (n == 0) {
          lua_newtable(m_L);
          return;
        }
        if (p[0] != 8 || (n - 1) % 8 != 0) Fail(t, f, "bad double array");
        size_t count = (n - 1) / 8;
        lua_createtable(m_L, int(count), 0);
        for (size_t i = 0; i < count; ++i) {
          uint64_t bits = ReadU64(p + 1 + i * 8);
          double d;
          std::memcpy(&d, &bits, 8);
          lua_pushnumber(m_L, d);
          lua_rawseti(m_L, -2, lua_Integer(i + 1));
        }
        return;
      }
      case Kind::String:
      case Kind::Struct:
        break;
    }
    bool keyed = f.kind == Kind::Struct && (f.keyField || f.map);
    lua_newtable(m_L);
    int arr = lua_gettop(m_L);
    lua_Integer i = 0;
    const uint8_t* end = p + n;
    while (p < end) {
      if (end - p < 4) Fail(t, f, "truncated array element");
      uint32_t len = ReadU32(p);
      p += 4;
      if (size_t(end - p) < len) Fail(t, f, "truncated array element");
      if (f.kind == Kind::String) {
        lua_pushlstring(m_L, reinterpret_cast<const char*>(p), len);
        lua_rawseti(m_L, arr, ++i);
      } else {
        Struct(*f.type, p, len, depth + 1);
        if (keyed) {
          int elem = lua_gettop(m_L);
          lua_pushlstring(m_L, f.keyField->name.data(), f.keyField->name.size());
          lua_rawget(m_L, elem);
          if (lua_isnil(m_L, -1)) Fail(t, f, "map element without its key");
          if (f.map) {
            lua_pushlstring(m_L, f.valueField->name.data(), f.valueField->name.size());
            lua_rawget(m_L, elem);
          } else {
            lua_pushvalue(m_L, elem);
          }
          lua_rawset(m_L, arr);
          lua_settop(m_L, arr);
        } else {
          lua_rawseti(m_L, arr, ++i);
        }
      }
      p += len;
    }
  }

  lua_State* m_L;
};

}  // namespace

void EncodeStruct(lua_State* L, const Type& type, int tbl, EncodeBuffer& out) {
  tbl = lua_absindex(L, tbl);
  Encoder(L, out).Struct(type, tbl, 0);
}

size_t DecodeStruct(lua_State* L, const Type& type, const uint8_t* data, size_t size) {
  return Decoder(L).Struct(type, data, size, 0);
}

void PushDefaults(lua_State* L, const Type& type) {
  lua_createtable(L, 0, int(type.fields.size()));
  for (const Field& f : type.fields) {
    if (f.array || f.kind == Kind::Struct) continue;
    switch (f.kind) {
      case Kind::Integer:
        if (f.decimal > 0) {
          lua_pushnumber(L, 0.0);
        } else {
          lua_pushinteger(L, 0);
        }
        break;
      case Kind::Boolean: lua_pushboolean(L, 0); break;
      case Kind::Double: lua_pushnumber(L, 0.0); break;
      default: lua_pushliteral(L, ""); break;
    }
    lua_setfield(L, -2, f.name.c_str());
  }
}

}  // namespace luamods::sproto
