// Encoding of "pb": Lua tables to protobuf wire bytes.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luamods/pb/PbState.h"

#include "lib/luamods/pb/PbWire.h"

namespace luamods::pb {

namespace {

// ---------------------------------------------------------------- encoding

class Encoder {
 public:
  // m_out is a reference to the state's buffer, so the methods append straight to it and the
  // result is still there when the encoder is gone.
  Encoder(lua_State* L, PbState& s, int names) : m_L(L), m_s(s), m_out(s.buffer), m_names(names) {}

  // Writes the fields in the order of the type, not of the table, and ignores keys the type does
  // not declare. `idx` must be absolute because values are pushed above it. False means that
  // m_s.error is set and the output is incomplete.
  bool Message(const Type& t, int idx, int depth) {
    // A table that contains itself would recurse without end; this limit is what stops it.
    if (depth > kMaxDepth) return Fail("message nesting too deep (or a reference cycle)");
    if (!lua_checkstack(m_L, 8)) return Fail("Lua stack exhausted");
    for (const Field& f : t.fields) {
      PushName(f);
      // The raw read does not follow __index, so defaults that the decoder attached through a
      // metatable are not written as if they had been set.
      lua_rawget(m_L, idx);
      bool ok = lua_isnil(m_L, -1) || FieldValue(t, f, lua_gettop(m_L), depth);
      lua_pop(m_L, 1);
      if (!ok) return false;
    }
    return true;
  }

 private:
  // Pushes the field's name from the name table (cheaper than hashing it).
  void PushName(const Field& f) {
    if (f.nameSlot) {
      lua_rawgeti(m_L, m_names, f.nameSlot);
      return;
    }
    lua_pushlstring(m_L, f.name.data(), f.name.size());
    lua_pushvalue(m_L, -1);
    // The counter is shared with the decoder, so a slot assigned on either side is valid for both.
    f.nameSlot = ++m_s.nameSlots;
    lua_rawseti(m_L, m_names, f.nameSlot);
  }

  bool Fail(std::string msg) {
    // The first message is kept. It comes from the innermost failure, and the levels above just
    // pass false on.
    if (m_s.error.empty()) m_s.error = std::move(msg);
    return false;
  }
  bool FailField(const Field& f, const char* what) {
    return Fail(std::string(what) + " for field '" + f.name + "', got " + luaL_typename(m_L, -1));
  }

  void Varint(uint64_t v) {
    char buf[10];
    int n = 0;
    while (v >= 0x80) {
      // The low seven bits go out first, with the top bit marking that more follow: 300 is written
      // as AC 02. A full 64-bit value takes ten bytes, the size of the buffer.
      buf[n++] = char(v | 0x80);
      v >>= 7;
    }
    buf[n++] = char(v);
    m_out.append(buf, size_t(n));
  }
  void Tag(int32_t number, Wire w) { Varint((uint64_t(uint32_t(number)) << 3) | w); }
  void Fixed32(uint32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    m_out.append(b, 4);
  }
  void Fixed64(uint64_t v) {
    char b[8];
    std::memcpy(b, &v, 8);
    m_out.append(b, 8);
  }
  // Inserts the length of everything written since `start` before it.
  void PatchLength(size_t start) {
    // `start` is an offset, not a pointer, because appending may move the buffer. With a tag at
    // offset 0 and a 3-byte body from offset 1, the byte 03 goes to offset 1 and the body moves to
    // 2. Inner lengths are inserted before outer ones are measured, so the outer length includes
    // them.
    uint64_t len = m_out.size() - start;
    char buf[10];
    int n = 0;
    while (len >= 0x80) {
      buf[n++] = char(len | 0x80);
      len >>= 7;
    }
    buf[n++] = char(len);
    m_out.insert(start, buf, size_t(n));
  }

  // Reads an integer from a number or a numeric string ("123", "#123", "#0x7b").
  bool Integer(int idx, int64_t* out) {
    if (lua_isinteger(m_L, idx)) {
      *out = lua_tointeger(m_L, idx);
      return true;
    }
    if (lua_type(m_L, idx) == LUA_TNUMBER) {
      double d = lua_tonumber(m_L, idx);
      // The first test rejects fractions and NaN, the second infinities and values outside 64
      // bits. 2^63 itself is excluded because the largest int64_t is one less.
      if (d != std::floor(d) || !(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
      *out = int64_t(d);
      return true;
    }
    if (lua_type(m_L, idx) == LUA_TSTRING) {
      const char* s = lua_tostring(m_L, idx);
      if (*s == '#') ++s;
      char* end = nullptr;
      // strtoull reports overflow just through errno, so an old value has to be cleared first.
      errno = 0;
      bool neg = *s == '-';
      const char* digits = neg ? s + 1 : s;
      bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
      if (!hex && !(*digits >= '0' && *digits <= '9')) return false;  // no sign or space inside
      // The base is 16 or 10 and is not left to strtoull, so a leading zero does not mean octal:
      // "010" is 10.
      unsigned long long u = std::strtoull(digits, &end, hex ? 16 : 10);
      // Anything behind the digits fails the whole string, as in "12a" or a bare "0x".
      if (end == s || *end || errno) return false;
      *out = neg ? int64_t(0 - u) : int64_t(u);
      return true;
    }
    return false;
  }

  // True if the value at idx is the type's zero (proto3 leaves it out).
  bool IsZero(const Field& f, int idx) {
    switch (lua_type(m_L, idx)) {
      case LUA_TBOOLEAN:
        return !lua_toboolean(m_L, idx);
      case LUA_TNUMBER:
        // Negative zero compares equal to 0 but has a bit set on the wire, so it is not treated as
        // the default.
        return lua_tonumber(m_L, idx) == 0 && !std::signbit(lua_tonumber(m_L, idx));
      case LUA_TSTRING:
        if (f.type == FieldType::Enum && f.ref) {
          const EnumValue* v = f.ref->ValueByName(lua_tostring(m_L, idx));
          // An unknown name counts as not zero, so it goes on to Scalar, which reports it.
          return v && v->number == 0;
        }
        return lua_rawlen(m_L, idx) == 0 && (f.type == FieldType::String || f.type == FieldType::Bytes);
      default:
        return false;
    }
  }

  // Writes the payload of one scalar value (no tag).
  bool Scalar(const Field& f, int idx) {
    int64_t i = 0;
    switch (f.type) {
      case FieldType::Double:
      case FieldType::Float: {
        // Numeric strings are refused here, unlike for the integer types, which go through
        // Integer.
        if (lua_type(m_L, idx) != LUA_TNUMBER) return FailField(f, "number expected");
        double d = lua_tonumber(m_L, idx);
        if (f.type == FieldType::Double) {
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          Fixed64(bits);
        } else {
          float fl = float(d);
          uint32_t bits;
          std::memcpy(&bits, &fl, 4);
          Fixed32(bits);
        }
        return true;
      }
      case FieldType::Bool:
        if (lua_type(m_L, idx) == LUA_TBOOLEAN) {
          Varint(lua_toboolean(m_L, idx) ? 1 : 0);
          return true;
        }
        // Integers and numeric strings are accepted too; any value but 0 is written as 1.
        if (!Integer(idx, &i)) return FailField(f, "boolean expected");
        Varint(i != 0);
        return true;
      case FieldType::Enum:
        if (lua_type(m_L, idx) == LUA_TSTRING && f.ref) {
          const EnumValue* v = f.ref->ValueByName(lua_tostring(m_L, idx));
          if (!v) {
            return Fail("unknown value '" + std::string(lua_tostring(m_L, idx)) + "' of enum " + f.ref->name +
                        " for field '" + f.name + "'");
          }
          i = v->number;
        } else if (!Integer(idx, &i) || i != int32_t(i)) {
          return FailField(f, "enum name or 32-bit integer expected");
        }
        // A negative number is sign-extended to 64 bits and takes ten bytes; the decoder keeps the
        // low 32.
        Varint(uint64_t(i));
        return true;
      default:
        break;
    }
    if (!Integer(idx, &i)) return FailField(f, "integer expected");
    switch (f.type) {
      case FieldType::Int32:
        // The narrowing cast changes any value that does not fit, so comparing it with the
        // original is the range test: 2147483648 becomes -2147483648 and is refused.
        if (i != int32_t(i)) return Fail("value out of range of int32 for field '" + f.name + "'");
        Varint(uint64_t(i));
        break;
      case FieldType::Uint32:
        if (i < 0 || i > int64_t(UINT32_MAX)) return Fail("value out of range of uint32 for field '" + f.name + "'");
        Varint(uint64_t(i));
        break;
      case FieldType::Sint32:
        if (i != int32_t(i)) return Fail("value out of range of sint32 for field '" + f.name + "'");
        // Zigzag keeps small negative numbers short: for -2 it is 0xFFFFFFFC ^ 0xFFFFFFFF, which
        // is 3. The shift is done unsigned so that the sign bit can drop out.
        Varint(uint32_t((uint32_t(int32_t(i)) << 1) ^ uint32_t(int32_t(i) >> 31)));
        break;
      case FieldType::Sint64:
        Varint((uint64_t(i) << 1) ^ uint64_t(i >> 63));
        break;
      case FieldType::Fixed32:
      case FieldType::Sfixed32:
        if (f.type == FieldType::Fixed32 ? (i < 0 || i > int64_t(UINT32_MAX)) : i != int32_t(i)) {
          return Fail("value out of range of 32 bits for field '" + f.name + "'");
        }
        Fixed32(uint32_t(i));
        break;
      case FieldType::Fixed64:
      case FieldType::Sfixed64:
        Fixed64(uint64_t(i));
        break;
      default:  // int64, uint64 (the same 64 bits)
        Varint(uint64_t(i));
        break;
    }
    return true;
  }

  // One value of a field, with its tag.
  bool Single(const Type& owner, const Field& f, int idx, int depth) {
    if (f.type == FieldType::Message || f.type == FieldType::Group) {
      if (!f.ref || f.ref->isEnum) return Fail("type '" + f.typeName + "' of field '" + f.name + "' is not loaded");
      if (!lua_istable(m_L, idx)) return FailField(f, "table expected");
      if (f.type == FieldType::Group) {
        // A group is enclosed by two tags with its number and needs no length, so nothing is
        // inserted afterwards.
        Tag(f.number, kStartGroup);
        if (!Message(*f.ref, idx, depth + 1)) return false;
        Tag(f.number, kEndGroup);
        return true;
      }
      Tag(f.number, kBytes);
      size_t start = m_out.size();
      if (!Message(*f.ref, idx, depth + 1)) return false;
      PatchLength(start);
      return true;
    }
    if (f.type == FieldType::String || f.type == FieldType::Bytes) {
      if (lua_type(m_L, idx) != LUA_TSTRING && lua_type(m_L, idx) != LUA_TNUMBER) {
        return FailField(f, "string expected");
      }
      size_t n;
      // For a number this turns the stack slot itself into a string, which matters to MapEntries.
      const char* s = lua_tolstring(m_L, idx, &n);
      Tag(f.number, kBytes);
      Varint(n);
      m_out.append(s, n);
      return true;
    }
    Tag(f.number, WireOf(f.type));
    return Scalar(f, idx);
  }

  bool MapEntries(const Field& f, int idx, int depth) {
    const Type* entry = f.ref;
    const Field* k = entry ? entry->FieldByNumber(1) : nullptr;
    const Field* v = entry ? entry->FieldByNumber(2) : nullptr;
    if (!k || !v) return Fail("map entry type of field '" + f.name + "' is not loaded");
    lua_pushnil(m_L);
    while (lua_next(m_L, idx)) {
      Tag(f.number, kBytes);
      size_t start = m_out.size();
      // The key is read from a copy: turning a number key into a string in
      // place would break the traversal.
      lua_pushvalue(m_L, -2);
      int top = lua_gettop(m_L);
      // The key copy is on top and the value right below it. Single does not leave out zeros, so
      // both parts of an entry are written even if they are 0 or empty.
      if (!Single(*entry, *k, top, depth + 1) || !Single(*entry, *v, top - 1, depth + 1)) {
        lua_pop(m_L, 3);
        return false;
      }
      PatchLength(start);
      // The original key stays on the stack, since lua_next needs it to find the next pair.
      lua_pop(m_L, 2);
    }
    return true;
  }

  bool FieldValue(const Type& owner, const Field& f, int idx, int depth) {
    if (f.label != Label::Repeated) {
      // Zeros are left out just where the reader cannot tell them from a missing field. Members of
      // a oneof and fields with presence are written even if zero, and so is an empty sub-message,
      // with length 0.
      bool implicit = owner.proto3 && !m_s.options.encodeDefaults && f.oneof < 0 && !f.presence;
      bool skipZero = implicit && (IsScalar(f.type) || f.type == FieldType::String || f.type == FieldType::Bytes);
      if (skipZero && IsZero(f, idx)) return true;
      return Single(owner, f, idx, depth);
    }
    if (!lua_istable(m_L, idx)) return FailField(f, "table expected");
    if (f.ref && f.ref->isMap) return MapEntries(f, idx, depth);
    lua_Integer n = lua_Integer(lua_rawlen(m_L, idx));
    // Packed elements share one tag and one length and are written without tags of their own. An
    // empty array writes nothing at all.
    if (f.packed && n > 0) {
      Tag(f.number, kBytes);
      size_t start = m_out.size();
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(m_L, idx, i);
        bool ok = Scalar(f, lua_gettop(m_L));
        lua_pop(m_L, 1);
        if (!ok) return false;
      }
      PatchLength(start);
      return true;
    }
    // Each element gets its own tag. A nil met within the length is not skipped but fails as a
    // value of the wrong type.
    for (lua_Integer i = 1; i <= n; ++i) {
      lua_rawgeti(m_L, idx, i);
      bool ok = Single(owner, f, lua_gettop(m_L), depth);
      lua_pop(m_L, 1);
      if (!ok) return false;
    }
    return true;
  }

  lua_State* m_L;
  PbState& m_s;
  std::string& m_out;
  int m_names;
};

}  // namespace

bool Encode(lua_State* L, PbState& state, const Type& type, int idx) {
  state.buffer.clear();
  state.error.clear();
  // Made absolute before the name table is pushed, because a relative index would then point to
  // another value.
  idx = lua_absindex(L, idx);
  int names = PushNameTable(L);
  Encoder e(L, state, names);
  bool ok = e.Message(type, idx, 0);
  lua_remove(L, names);
  return ok;
}


}  // namespace luamods::pb
