// Decoding of "pb": protobuf wire bytes to Lua tables, defaults and hooks.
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

// ---------------------------------------------------------------- decoding

// How many keys a fresh table for `bytes` of `t` gets: every field when
// zero values are copied in, else at most one per two bytes (the shortest
// field on the wire), so sparse messages of wide types stay small.
int KeyHint(const PbState& s, const Type& t, size_t bytes) {
  // Oneofs are counted as well, because FieldValue stores the name of a set oneof as a key of its
  // own next to the field.
  size_t keys = t.fields.size() + t.oneofs.size();
  DefaultMode mode = s.options.defaults;
  if (mode == DefaultMode::Auto) mode = t.proto3 ? DefaultMode::Copy : DefaultMode::Metatable;
  if (mode == DefaultMode::Copy) return int(t.fields.size());
  // With 10 bytes and 40 possible keys the hint is 5, with 200 bytes it is 40. The hint just
  // presizes the table, so a poor guess costs memory or a rehash but does not change the result.
  return int(bytes / 2 < keys ? bytes / 2 : keys);
}

// Walks the wire bytes with one cursor, m_p, and builds the result on the Lua stack. Message reads
// tags and hands each value to PlainValue or FieldValue, which come back to Message through Value
// for sub-messages and groups. A nested block is read by moving m_p to its start, passing its end
// as the limit, and then putting m_p behind it. Bad input raises a Lua error from wherever it is
// found, so no method returns a status.
class Decoder {
 public:
  // m_start and m_fresh keep their initial values here; Decode has to set both before it calls
  // Message.
  Decoder(lua_State* L, PbState& s, const char* p, size_t n, int names)
      : m_L(L), m_s(s), m_p(p), m_end(p + n), m_names(names) {}

  // Decodes fields until the end (or the end group of `group`) into the table on top.
  void Message(const Type& t, const char* end, int depth, int32_t group) {
    // Depth starts at 0 and grows by one for each sub-message or group. The limit bounds the
    // native recursion, which the input would otherwise control.
    if (depth > kMaxDepth) Error("message nesting too deep");
    // Each level leaves its table, a key and perhaps an array on the stack while a deeper level
    // runs, so every level reserves its own slots.
    luaL_checkstack(m_L, 8, "pb.decode");
    int tbl = lua_gettop(m_L);
    // The flag describes just the outermost table. It is read once and set back to true at once,
    // since every nested message is decoded into a table that Value has just created.
    bool fresh = m_fresh;
    m_fresh = true;
    uint64_t seen = 0;  // fields (of the first 64) that the data set
    while (m_p < end) {
      uint64_t tag = Varint(end);
      // The low three bits of a tag are the wire type and the rest is the field number: tag 0x12
      // is 18, which gives number 2 and wire type 2.
      int32_t number = int32_t(tag >> 3);
      Wire w = Wire(tag & 7);
      // Reached for a group's own end tag, whose bytes are already consumed, so the caller goes on
      // right behind the group. Outside a group `group` is 0 and any positive number here is an
      // error.
      if (w == kEndGroup) {
        if (group != number) Error("unexpected end of group");
        FinishMessage(t, tbl, fresh, seen);
        return;
      }
      if (number <= 0) Error("invalid field number");
      int index = t.IndexByNumber(number);
      // Fields the type does not declare are stepped over and leave no trace in the table.
      if (index < 0) {
        Skip(w, number, end, depth);
        continue;
      }
      size_t fi = size_t(index);
      const Field& f = t.fields[fi];
      if (f.plain) {
        // Most fields: one scalar or string stored under the name.
        PushName(f);
        PlainValue(f, w, end);
        // The raw store bypasses metamethods on a table supplied by the caller. If a field occurs
        // twice, the later value overwrites the earlier one.
        lua_rawset(m_L, tbl);
      } else {
        // A field first met in a table this decode created has no container yet.
        bool absent = fresh && fi < 64 && !(seen >> fi & 1);
        // For index 64 and up there is no bit in `seen`, so `absent` stays false and PushContainer
        // looks into the table instead.
        FieldValue(t, f, w, tbl, end, depth, absent);
      }
      // The bound is needed because shifting a 64-bit value by 64 or more is undefined. Plain
      // fields are recorded too, since FinishMessage uses the bits to decide which defaults to
      // fill in.
      if (fi < 64) seen |= uint64_t(1) << fi;
    }
    // A group has no length, so running out of data before its end tag means that it was cut off.
    if (group) Error("missing end of group");
    FinishMessage(t, tbl, fresh, seen);
  }

 private:
  // Pushes the field's name from the name table (cheaper than hashing it).
  void PushName(const Field& f) {
    // Slot 0 means that the field has no slot yet. The number is kept in the field itself and the
    // encoder uses it too, so m_names must be the same table in which the slot was filled.
    if (f.nameSlot) {
      lua_rawgeti(m_L, m_names, f.nameSlot);
      return;
    }
    lua_pushlstring(m_L, f.name.data(), f.name.size());
    // One copy goes into the name table and the other stays on the stack as the result.
    lua_pushvalue(m_L, -1);
    f.nameSlot = ++m_s.nameSlots;
    lua_rawseti(m_L, m_names, f.nameSlot);
  }

  // luaL_error does not return, which is why Varint can end without a return value. The offset is
  // counted from m_start and points to where the cursor stopped, often just behind the offending
  // bytes.
  [[noreturn]] void Error(const char* what) {
    luaL_error(m_L, "pb.decode: %s (at offset %d)", what, int(m_p - m_begin()));
    __builtin_unreachable();
  }
  const char* m_begin() const { return m_start; }

  uint64_t Varint(const char* end) {
    if (m_p < end && !(uint8_t(*m_p) & 0x80)) return uint8_t(*m_p++);  // tags and small values
    uint64_t v = 0;
    // Groups of seven bits arrive lowest first: AC 02 gives 0x2C + (2 << 7) = 300. Ten bytes reach
    // shift 63, where one bit of the last byte still fits and the others are shifted out.
    for (int shift = 0; shift < 70; shift += 7) {
      if (m_p >= end) Error("truncated varint");
      uint8_t b = uint8_t(*m_p++);
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    Error("varint longer than 10 bytes");
  }
  uint32_t Fixed32(const char* end) {
    if (end - m_p < 4) Error("truncated fixed32");
    uint32_t v;
    // The bytes may be unaligned, hence the copy instead of a pointer cast. The wire order is
    // little-endian, so this relies on a host with the same order.
    std::memcpy(&v, m_p, 4);
    m_p += 4;
    return v;
  }
  uint64_t Fixed64(const char* end) {
    if (end - m_p < 8) Error("truncated fixed64");
    uint64_t v;
    std::memcpy(&v, m_p, 8);
    m_p += 8;
    return v;
  }
  // Returns the start of the payload and leaves the cursor behind it. Callers that decode the
  // payload save that position, move m_p back to the start and restore it afterwards.
  const char* Length(const char* end, size_t* n) {
    uint64_t len = Varint(end);
    // The length is compared with the bytes that remain, not added to the pointer first, so a huge
    // value cannot overflow the address.
    if (len > uint64_t(end - m_p)) Error("length past the end of data");
    *n = size_t(len);
    const char* s = m_p;
    m_p += len;
    return s;
  }

  // Reads a value just to move the cursor, with the same bounds checks as for a known field.
  void Skip(Wire w, int32_t number, const char* end, int depth) {
    size_t n;
    switch (w) {
      case kVarint:
        Varint(end);
        break;
      case kFixed64:
        Fixed64(end);
        break;
      case kFixed32:
        Fixed32(end);
        break;
      case kBytes:
        Length(end, &n);
        break;
      case kStartGroup:
        if (depth > kMaxDepth) Error("group nesting too deep");
        // An unknown group has no length, so its fields are skipped one at a time until the end
        // tag with its own number. Groups inside it recurse with their own number, and depth
        // limits that recursion.
        for (;;) {
          if (m_p >= end) Error("missing end of group");
          uint64_t tag = Varint(end);
          if (Wire(tag & 7) == kEndGroup) {
            if (int32_t(tag >> 3) != number) Error("unexpected end of group");
            // This leaves the loop; the break after the loop leaves the switch.
            break;
          }
          Skip(Wire(tag & 7), int32_t(tag >> 3), end, depth + 1);
        }
        break;
      default:
        Error("invalid wire type");
    }
  }

  // Signed and unsigned 64-bit fields share this path, so an unsigned value of 2^63 or more shows
  // as negative in the first two modes: all bits set gives -1 or "#-1", and "#0xffffffffffffffff"
  // in hex. The encoder's Integer reads these forms back to the same 64 bits.
  void PushInt64(int64_t v) {
    switch (m_s.options.int64) {
      case Int64Mode::Number:
        lua_pushinteger(m_L, v);
        break;
      case Int64Mode::String:
        lua_pushfstring(m_L, "#%I", (lua_Integer)v);
        break;
      case Int64Mode::HexString: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "#0x%llx", (unsigned long long)v);
        lua_pushstring(m_L, buf);
        break;
      }
    }
  }

  void PushEnum(const Field& f, int32_t v) {
    // A number without a matching name is pushed as an integer, so enum values unknown to the
    // loaded type are kept.
    const EnumValue* e = m_s.options.enumAsName && f.ref ? f.ref->ValueByNumber(v) : nullptr;
    if (e) {
      lua_pushlstring(m_L, e->name.data(), e->name.size());
    } else {
      lua_pushinteger(m_L, v);
    }
  }

  // Pushes one scalar read with wire type `w`.
  [[gnu::always_inline]] void Scalar(const Field& f, Wire w, const char* end) {
    // The reads below trust the field's type to choose the size, so a different wire type has to
    // be refused before any byte is consumed.
    if (w != f.wire) Error("wire type does not match the field");
    switch (f.type) {
      case FieldType::Double: {
        uint64_t b = Fixed64(end);
        double d;
        std::memcpy(&d, &b, 8);
        lua_pushnumber(m_L, d);
        break;
      }
      case FieldType::Float: {
        uint32_t b = Fixed32(end);
        float fl;
        std::memcpy(&fl, &b, 4);
        lua_pushnumber(m_L, fl);
        break;
      }
      case FieldType::Fixed32:
        // The unsigned result is widened before it reaches Lua: FF FF FF FF is 4294967295 here,
        // and -1 for the signed case below.
        lua_pushinteger(m_L, lua_Integer(Fixed32(end)));
        break;
      case FieldType::Sfixed32:
        lua_pushinteger(m_L, int32_t(Fixed32(end)));
        break;
      case FieldType::Fixed64:
      case FieldType::Sfixed64:
        PushInt64(int64_t(Fixed64(end)));
        break;
      case FieldType::Bool:
        lua_pushboolean(m_L, Varint(end) != 0);
        break;
      case FieldType::Int32:
        // A negative int32 travels as a ten-byte varint of its 64-bit form; keeping the low 32
        // bits restores it.
        lua_pushinteger(m_L, int32_t(Varint(end)));
        break;
      case FieldType::Uint32:
        lua_pushinteger(m_L, uint32_t(Varint(end)));
        break;
      case FieldType::Sint32: {
        uint32_t u = uint32_t(Varint(end));
        // Zigzag decoding: the lowest bit holds the sign. For u = 3 this is 1 ^ 0xFFFFFFFF, which
        // is -2; for u = 4 it is 2 ^ 0, which is 2.
        lua_pushinteger(m_L, int32_t((u >> 1) ^ (0u - (u & 1))));
        break;
      }
      case FieldType::Sint64: {
        uint64_t u = Varint(end);
        PushInt64(int64_t((u >> 1) ^ (0 - (u & 1))));
        break;
      }
      case FieldType::Enum:
        PushEnum(f, int32_t(Varint(end)));
        break;
      default:  // int64, uint64
        PushInt64(int64_t(Varint(end)));
        break;
    }
  }

  // Pushes the value of a scalar, string or bytes field.
  [[gnu::always_inline]] void PlainValue(const Field& f, Wire w, const char* end) {
    if (f.type == FieldType::String || f.type == FieldType::Bytes) {
      if (w != kBytes) Error("wire type does not match the field");
      size_t n;
      const char* s = Length(end, &n);
      lua_pushlstring(m_L, s, n);
      return;
    }
    Scalar(f, w, end);
  }

  // Pushes one value of the field (a scalar, a string or a sub-message).
  void Value(const Field& f, Wire w, const char* end, int depth) {
    if (f.type == FieldType::Message || f.type == FieldType::Group) {
      // The reference must be resolved to a message type before its fields can be used. A missing
      // type becomes an error only when data for such a field turns up.
      if (!f.ref || f.ref->isEnum) {
        luaL_error(m_L, "pb.decode: type '%s' of field '%s' is not loaded", f.typeName.c_str(), f.name.c_str());
      }
      if (f.type == FieldType::Group) {
        if (w != kStartGroup) Error("wire type does not match the field");
        lua_createtable(m_L, 0, int(f.ref->fields.size()));
        // The end of the enclosing data is passed on because the group's own end is not known yet.
        // Message leaves the cursor behind the end tag, so nothing has to be restored.
        Message(*f.ref, end, depth + 1, f.number);
        return;
      }
      if (w != kBytes) Error("wire type does not match the field");
      size_t n;
      const char* s = Length(end, &n);
      lua_createtable(m_L, 0, KeyHint(m_s, *f.ref, n));
      const char* after = m_p;
      m_p = s;
      // The limit is the end of this payload, so a field inside the sub-message cannot read into
      // its parent's data.
      Message(*f.ref, s + n, depth + 1, 0);
      m_p = after;
      return;
    }
    PlainValue(f, w, end);
  }

  // How many values the packed block at the cursor holds (0 if unsure), so
  // the array is allocated once.
  int PackedCount(const Field& f, const char* end) {
    const char* save = m_p;
    uint64_t len = 0;
    int shift = 0;
    // The length is parsed here without raising errors. Bad lengths give 0, and the later call to
    // Length reports them; the cursor is put back in either case.
    while (m_p < end && shift < 64) {
      uint8_t b = uint8_t(*m_p++);
      len |= uint64_t(b & 0x7f) << shift;
      shift += 7;
      if (!(b & 0x80)) break;
    }
    const char* body = m_p;
    m_p = save;
    // The cap of 2^24 bytes also keeps the count well inside an int. Larger blocks are still
    // decoded, with an array that grows as it is filled.
    if (len > uint64_t(end - body) || len > (1u << 24)) return 0;
    switch (WireOf(f.type)) {
      case kFixed32:
        return int(len / 4);
      case kFixed64:
        return int(len / 8);
      default: {
        int n = 0;
        // Each varint has exactly one byte with a clear top bit, its last. The body 01 AC 02 has
        // two such bytes and so holds two values.
        for (const char* q = body; q < body + len; ++q) n += (uint8_t(*q) & 0x80) == 0;
        return n;
      }
    }
  }

  // The array (or map) table of a repeated field, created on first use.
  // `absent`: the table is known to hold no value for the field yet.
  void PushContainer(const Field& f, int tbl, int sizeHint, bool absent) {
    // No lookup is needed here, so the table is created first, stored under the name, and its
    // original reference stays on top. Both branches leave just the container on the stack.
    if (absent) {
      lua_createtable(m_L, sizeHint, 0);
      PushName(f);
      lua_pushvalue(m_L, -2);
      lua_rawset(m_L, tbl);
      return;
    }
    PushName(f);
    lua_pushvalue(m_L, -1);
    lua_rawget(m_L, tbl);
    if (!lua_istable(m_L, -1)) {
      lua_pop(m_L, 1);
      lua_createtable(m_L, sizeHint, 0);
      lua_pushvalue(m_L, -1);
      // The stack goes from name, table, table to table, name, table; the store then takes the
      // upper two and leaves the table.
      lua_insert(m_L, -3);
      lua_rawset(m_L, tbl);
    } else {
      lua_remove(m_L, -2);
    }
  }

  // Expects the map table on top of the stack. An entry is a small message with the key as field 1
  // and the value as field 2, in either order, and one or both may be left out.
  void MapEntry(const Field& f, const char* end, int depth) {
    const Type* entry = f.ref;
    size_t n;
    const char* s = Length(end, &n);
    const char* after = m_p;
    m_p = s;
    const char* stop = s + n;
    const Field* kf = entry->FieldByNumber(1);
    const Field* vf = entry->FieldByNumber(2);
    if (!kf || !vf) Error("malformed map entry type");
    int base = lua_gettop(m_L);
    // The two nils reserve the slots base + 1 and base + 2, so a field number is also the offset
    // of its slot. A repeated key or value replaces the earlier one.
    lua_pushnil(m_L);  // key
    lua_pushnil(m_L);  // value
    while (m_p < stop) {
      uint64_t tag = Varint(stop);
      int32_t number = int32_t(tag >> 3);
      const Field* ef = number == 1 ? kf : number == 2 ? vf : nullptr;
      if (!ef) {
        Skip(Wire(tag & 7), number, stop, depth + 1);
        continue;
      }
      Value(*ef, Wire(tag & 7), stop, depth + 1);
      lua_replace(m_L, base + number);
    }
    m_p = after;
    // An omitted key or value stands for its zero, for example 0 or an empty string, and an
    // omitted message for an empty table.
    for (int i = 1; i <= 2; ++i) {
      if (lua_isnil(m_L, base + i)) {
        const Field& ef = i == 1 ? *kf : *vf;
        if (ef.type == FieldType::Message) {
          lua_newtable(m_L);
        } else {
          PushDefault(m_L, m_s, ef, true);
        }
        lua_replace(m_L, base + i);
      }
    }
    // Takes key and value off the stack and leaves the map on top, as FieldValue expects. A key
    // that was met before gets the later value.
    lua_rawset(m_L, base);
  }

  void FieldValue(const Type& t, const Field& f, Wire w, int tbl, const char* end, int depth, bool absent) {
    // A length-delimited block for a scalar field is taken as packed whether or not the type
    // declares it so. Strings and messages also use this wire type but hold one element per tag,
    // which is why IsScalar is checked.
    if (f.label == Label::Repeated && absent && w == kBytes && IsScalar(f.type)) {
      // The first packed block of a fresh table: the array is built whole,
      // then stored.
      PushName(f);
      lua_createtable(m_L, PackedCount(f, end), 0);
      size_t n;
      const char* s = Length(end, &n);
      const char* after = m_p;
      m_p = s;
      lua_Integer i = 0;
      Wire elem = Wire(f.wire);
      while (m_p < s + n) {
        Scalar(f, elem, s + n);
        lua_rawseti(m_L, -2, ++i);
      }
      m_p = after;
      lua_rawset(m_L, tbl);
      return;
    }
    if (f.label == Label::Repeated) {
      PushContainer(f, tbl, w == kBytes && IsScalar(f.type) ? PackedCount(f, end) : 0, absent);
      if (f.ref && f.ref->isMap) {
        if (w != kBytes) Error("wire type does not match the field");
        MapEntry(f, end, depth);
      } else if (w == kBytes && IsScalar(f.type)) {
        size_t n;
        const char* s = Length(end, &n);
        const char* after = m_p;
        m_p = s;
        // Elements are appended behind those already there: a second block of 2 values after one
        // of 3 fills the indexes 4 and 5.
        lua_Integer i = absent ? 0 : lua_Integer(lua_rawlen(m_L, -1));
        Wire elem = WireOf(f.type);
        while (m_p < s + n) {
          Scalar(f, elem, s + n);
          lua_rawseti(m_L, -2, ++i);
        }
        m_p = after;
      } else {
        Value(f, w, end, depth);
        lua_rawseti(m_L, -2, lua_Integer(lua_rawlen(m_L, -2)) + 1);
      }
      lua_pop(m_L, 1);
      return;
    }
    PushName(f);
    Value(f, w, end, depth);
    lua_rawset(m_L, tbl);
    if (f.oneof >= 0) {
      // The oneof's name tells which of its fields is set.
      const std::string& o = t.oneofs[size_t(f.oneof)];
      lua_pushlstring(m_L, o.data(), o.size());
      PushName(f);
      lua_rawset(m_L, tbl);
    }
  }

  // Applies defaults and the hook. `fresh`: the table was empty before the
  // decode, so `seen` tells exactly which of the first 64 fields are set.
  void FinishMessage(const Type& t, int tbl, bool fresh, uint64_t seen) {
    DefaultMode mode = m_s.options.defaults;
    if (mode == DefaultMode::Auto) mode = t.proto3 ? DefaultMode::Copy : DefaultMode::Metatable;
    if (mode == DefaultMode::Copy && fresh && t.fields.size() <= 64) {
      // The table held nothing before this decode: `seen` is exact.
      for (uint64_t fill = t.zeroFillMask & ~seen; fill; fill &= fill - 1) {
        const Field& f = t.fields[size_t(__builtin_ctzll(fill))];
        PushName(f);
        PushDefault(m_L, m_s, f, t.proto3);
        if (lua_isnil(m_L, -1)) {
          // Both the unused name and the nil have to go. This happens, for example, for a field
          // without an explicit default in a type that is not proto3.
          lua_pop(m_L, 2);
        } else {
          lua_rawset(m_L, tbl);
        }
      }
      if (m_s.options.decodeDefaultArray) {
        for (uint64_t empty = t.repeatedMask & ~seen; empty; empty &= empty - 1) {
          PushName(t.fields[size_t(__builtin_ctzll(empty))]);
          lua_newtable(m_L);
          lua_rawset(m_L, tbl);
        }
      }
    } else if (mode == DefaultMode::Copy) {
      // The slower path for wide types and for tables from the caller. Where `seen` is not
      // reliable, the table itself is asked, so that values it held before the decode are not
      // overwritten by defaults.
      for (size_t i = 0; i < t.fields.size(); ++i) {
        const Field& f = t.fields[i];
        // For these fields a missing key carries meaning, so no zero is filled in.
        if (f.oneof >= 0 || f.presence) continue;
        bool known = fresh && i < 64;
        if (known && (seen >> i & 1)) continue;
        if (f.label == Label::Repeated) {
          if (!m_s.options.decodeDefaultArray) continue;
          PushName(f);
          lua_rawget(m_L, tbl);
          bool have = !lua_isnil(m_L, -1);
          lua_pop(m_L, 1);
          if (have) continue;
          PushName(f);
          lua_newtable(m_L);
          lua_rawset(m_L, tbl);
          continue;
        }
        if (!IsScalar(f.type) && f.type != FieldType::String && f.type != FieldType::Bytes) continue;
        if (!known) {
          PushName(f);
          lua_rawget(m_L, tbl);
          bool have = !lua_isnil(m_L, -1);
          lua_pop(m_L, 1);
          if (have) continue;
        }
        PushName(f);
        PushDefault(m_L, m_s, f, t.proto3);
        if (lua_isnil(m_L, -1)) {
          lua_pop(m_L, 2);
        } else {
          lua_rawset(m_L, tbl);
        }
      }
    } else if (mode == DefaultMode::Metatable) {
      // The message table keeps just the fields that were set; reading another one falls through
      // to the shared default table.
      PushDefaultTable(m_L, m_s, t);
      if (lua_istable(m_L, -1)) {
        lua_setmetatable(m_L, tbl);
      } else {
        lua_pop(m_L, 1);
      }
    }
    // The hook runs after the defaults, so it sees them. Sub-messages finish before their parent,
    // so their hooks have already run and the parent holds their results.
    if (m_s.options.hooks) {
      int top = lua_gettop(m_L);
      if (lua_rawgetp(m_L, LUA_REGISTRYINDEX, &kHooksKey) == LUA_TTABLE &&
          lua_getfield(m_L, -1, t.name.c_str()) == LUA_TFUNCTION) {
        lua_pushvalue(m_L, tbl);
        lua_call(m_L, 1, 1);
        if (!lua_isnil(m_L, -1)) lua_replace(m_L, tbl);  // the hook's result replaces the table
      }
      // Removes whatever the lookup or the call left, whichever condition ended it.
      lua_settop(m_L, top);
    }
  }

 public:
  const char* m_start = nullptr;
  bool m_fresh = true;  // false while the top table is the caller's

 private:
  lua_State* m_L;
  PbState& m_s;
  const char* m_p;
  const char* m_end;
  int m_names;
};

}  // namespace

// Leaves the name table and above it the decoded result. A `target` of 0 asks for a new table;
// otherwise it must be an absolute index, because the push of the name table shifts relative ones.
void Decode(lua_State* L, PbState& state, const Type& type, const char* data, size_t n, int target, int stateIdx) {
  lua_getiuservalue(L, stateIdx, 1);  // the name table stays below the result
  int names = lua_gettop(L);
  if (target) {
    lua_pushvalue(L, target);
  } else {
    lua_createtable(L, 0, KeyHint(state, type, n));
  }
  Decoder d(L, state, data, n, names);
  d.m_start = data;
  d.m_fresh = target == 0;
  d.Message(type, data + n, 0, 0);
}


// Builds the default table of a type once and keeps it in the registry under the type's name;
// later calls push the same table. It must therefore not be changed for a single message.
void PushDefaultTable(lua_State* L, PbState& state, const Type& t) {
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kDefaultsKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kDefaultsKey);
  }
  int reg = lua_gettop(L);
  lua_pushlstring(L, t.name.data(), t.name.size());
  if (lua_rawget(L, reg) != LUA_TNIL) {
    lua_remove(L, reg);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  for (const Field& f : t.fields) {
    // A shared array would be seen, and could be filled, through every message of the type.
    if (f.label == Label::Repeated) continue;
    PushDefault(L, state, f, t.proto3);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
    } else {
      lua_setfield(L, -2, f.name.c_str());
    }
  }
  // The table is its own __index, so one table serves both as the metatable and as the place where
  // missing fields are found.
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_pushlstring(L, t.name.data(), t.name.size());
  lua_pushvalue(L, -2);
  lua_rawset(L, reg);
  lua_remove(L, reg);
}

// Pushes exactly one value, nil if there is no default, so callers can test and pop without
// knowing the type. `zeroIfNone` asks for the type's zero when the field declares no default.
void PushDefault(lua_State* L, const PbState& state, const Field& f, bool zeroIfNone) {
  const std::string& s = f.defaultText;
  bool have = f.hasDefault;
  switch (f.type) {
    case FieldType::String:
    case FieldType::Bytes:
      if (have || zeroIfNone) {
        lua_pushlstring(L, s.data(), have ? s.size() : 0);
      } else {
        lua_pushnil(L);
      }
      return;
    case FieldType::Bool:
      if (have || zeroIfNone) {
        lua_pushboolean(L, have && s == "true");
      } else {
        lua_pushnil(L);
      }
      return;
    case FieldType::Enum: {
      const EnumValue* v = nullptr;
      // Without a declared default an enum falls back to its first listed value. An unresolved
      // type, an empty enum or an unknown name ends as nil.
      if (f.ref) v = have ? f.ref->ValueByName(s) : (f.ref->values.empty() ? nullptr : &f.ref->values[0]);
      if (!v || (!have && !zeroIfNone)) {
        lua_pushnil(L);
      } else if (state.options.enumAsName) {
        lua_pushlstring(L, v->name.data(), v->name.size());
      } else {
        lua_pushinteger(L, v->number);
      }
      return;
    }
    case FieldType::Double:
    case FieldType::Float:
      if (!have && !zeroIfNone) {
        lua_pushnil(L);
      } else if (!have) {
        lua_pushnumber(L, 0.0);
      } else if (s == "inf" || s == "-inf" || s == "nan") {
        lua_pushnumber(L, s == "nan" ? NAN : (s[0] == '-' ? -HUGE_VAL : HUGE_VAL));
      } else {
        lua_pushnumber(L, std::strtod(s.c_str(), nullptr));
      }
      return;
    case FieldType::Message:
    case FieldType::Group:
      lua_pushnil(L);
      return;
    default:
      if (!have && !zeroIfNone) {
        lua_pushnil(L);
      } else {
        // Parsed as unsigned so that uint64 defaults above 2^63 - 1 keep their bits:
        // 18446744073709551615 becomes the integer -1, where a signed parse would stop at the
        // maximum. Texts with a minus sign are parsed again as signed.
        lua_pushinteger(L, have ? lua_Integer(std::strtoull(s.c_str(), nullptr, 10)) : 0);
        if (have && !s.empty() && s[0] == '-') {
          lua_pop(L, 1);
          lua_pushinteger(L, lua_Integer(std::strtoll(s.c_str(), nullptr, 10)));
        }
      }
      return;
  }
}

}  // namespace luamods::pb
