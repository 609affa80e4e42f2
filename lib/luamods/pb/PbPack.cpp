// Low-level wire access of "pb": pb.pack/pb.unpack and the pb.buffer and
// pb.slice objects that write and read protobuf values one at a time.
//
// Formats: v varint, d fixed32, q fixed64, s length-delimited bytes,
// c raw bytes (unpack: takes a count), b bool, f float, F double,
// i int32, j sint32, u uint32, x fixed32, y sfixed32, I int64, J sint64,
// U uint64, X fixed64, Y sfixed64; pack: '(' ... ')' wraps the values in
// between as one length-delimited value; unpack: '@' returns the current
// position, '*' moves to the position given by the next argument and '+'
// moves by it.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luamods/pb/PbState.h"

namespace luamods::pb {

namespace {

// Registry names of the two metatables. luaL_checkudata and luaL_testudata compare a userdata's
// metatable with the one stored under its name before the cast, so a Slice passed where a Buffer
// is expected is rejected instead of reinterpreted.
constexpr const char* kBufferMt = "pb.Buffer";
constexpr const char* kSliceMt = "pb.Slice";

// Lives inside a Lua userdata: BufferNew constructs it in place and BufferGc runs the destructor,
// since Lua itself only releases the raw block.
struct Buffer {
  std::string data;
};

// A view into a Lua string kept alive by the userdata's user value, with a
// stack of nested (entered) ranges.
struct Slice {
  // Offsets into base with begin <= pos <= end. pos is the read cursor; the subtractions end - pos
  // in Unpack rely on this order, as they are unsigned and would wrap.
  struct Range {
    size_t begin, pos, end;
  };
  const char* base = nullptr;
  // The last element is the current level. An empty stack means the slice has no data, so callers
  // test for that before they use top().
  std::vector<Range> levels;
  Range& top() { return levels.back(); }
};

// Writes seven bits per byte, lowest group first, with the top bit set on each byte except the
// last. 300 gives AC 02: the low byte 2C with the top bit added, then 300 >> 7 = 2. Ten bytes are
// enough for 64 bits.
void PutVarint(std::string& out, uint64_t v) {
  char buf[10];
  int n = 0;
  while (v >= 0x80) {
    buf[n++] = char(v | 0x80);
    v >>= 7;
  }
  buf[n++] = char(v);
  out.append(buf, size_t(n));
}

// Writes the low `bytes` bytes in little-endian order whatever the host's byte order; 0x01020304
// over 4 bytes gives 04 03 02 01. `bytes` must not exceed 8, the size of buf.
void PutFixed(std::string& out, uint64_t v, int bytes) {
  char buf[8];
  for (int i = 0; i < bytes; ++i) buf[i] = char(v >> (8 * i));
  out.append(buf, size_t(bytes));
}

// Accepts an integer, or a string holding one with an optional leading '#', so "#12" gives 12. A
// string is converted by Lua's own rules, so "10.0" passes as 10, while "1.5" has no integer form
// and raises an argument error.
int64_t CheckInt(lua_State* L, int arg) {
  if (lua_type(L, arg) == LUA_TSTRING) {
    const char* s = lua_tostring(L, arg);
    if (*s == '#') ++s;
    lua_Integer v = 0;
    lua_pushstring(L, s);
    int ok = lua_stringtonumber(L, s) != 0;
    if (ok) {
      int isnum;
      v = lua_tointegerx(L, -1, &isnum);
      lua_pop(L, 1);
      if (isnum) {
        lua_pop(L, 1);
        return v;
      }
    }
    luaL_argerror(L, arg, "integer expected");
  }
  return luaL_checkinteger(L, arg);
}

// Packs arguments from `arg` by `fmt` onto `out`; returns the next argument.
// Errors raise straight away, so nothing here holds heap memory of its own.
int Pack(lua_State* L, std::string& out, const char* fmt, int arg) {
  constexpr int kMaxOpen = 64;
  // Start offsets of the open '(' groups. They are offsets and not pointers because out may
  // reallocate while the values inside are appended.
  size_t open[kMaxOpen];
  int depth = 0;
  for (const char* p = fmt; *p; ++p) {
    switch (*p) {
      case 'v':
      case 'I':
      case 'U':
        // A negative integer goes out as its 64-bit two's complement, so -1 takes ten bytes.
        // Unpack's 'v' turns the same bits back into -1.
        PutVarint(out, uint64_t(CheckInt(L, arg++)));
        break;
      case 'i': {
        int64_t v = CheckInt(L, arg);
        // The argument is checked before arg moves on, so the error names the value that failed.
        luaL_argcheck(L, v == int32_t(v), arg, "out of range of int32");
        ++arg;
        // The value is sign-extended to 64 bits, as protobuf does for int32: a negative number
        // takes ten bytes here, not five.
        PutVarint(out, uint64_t(v));
        break;
      }
      case 'u': {
        int64_t v = CheckInt(L, arg);
        luaL_argcheck(L, v >= 0 && v <= int64_t(UINT32_MAX), arg, "out of range of uint32");
        ++arg;
        PutVarint(out, uint64_t(v));
        break;
      }
      case 'j': {
        int64_t v = CheckInt(L, arg);
        luaL_argcheck(L, v == int32_t(v), arg, "out of range of sint32");
        ++arg;
        // Zigzag maps small negative numbers to small varints: 1 becomes 2 and -1 becomes 1. For
        // -3, FFFFFFFA ^ FFFFFFFF gives 5. The shift is done on the unsigned type to avoid signed
        // overflow.
        PutVarint(out, (uint32_t(int32_t(v)) << 1) ^ uint32_t(int32_t(v) >> 31));
        break;
      }
      case 'J': {
        int64_t v = CheckInt(L, arg++);
        PutVarint(out, (uint64_t(v) << 1) ^ uint64_t(v >> 63));
        break;
      }
      case 'b':
        PutVarint(out, lua_toboolean(L, arg++) ? 1 : 0);
        break;
      case 'd':
      case 'x':
      case 'y': {
        int64_t v = CheckInt(L, arg);
        // The range covers both signed and unsigned 32-bit values, since the three formats share
        // this case. Only the low four bytes are written, so -1 and 4294967295 produce the same
        // output.
        luaL_argcheck(L, v >= INT32_MIN && v <= int64_t(UINT32_MAX), arg, "out of range of 32 bits");
        ++arg;
        PutFixed(out, uint64_t(v), 4);
        break;
      }
      case 'q':
      case 'X':
      case 'Y':
        PutFixed(out, uint64_t(CheckInt(L, arg++)), 8);
        break;
      case 'f': {
        float f = float(luaL_checknumber(L, arg++));
        uint32_t b;
        // Copies the bit pattern, so the float takes the same little-endian path as an integer.
        std::memcpy(&b, &f, 4);
        PutFixed(out, b, 4);
        break;
      }
      case 'F': {
        double d = luaL_checknumber(L, arg++);
        uint64_t b;
        std::memcpy(&b, &d, 8);
        PutFixed(out, b, 8);
        break;
      }
      case 's': {
        size_t n;
        const char* s = luaL_checklstring(L, arg++, &n);
        PutVarint(out, n);
        out.append(s, n);
        break;
      }
      case 'c': {
        size_t n;
        const char* s = luaL_checklstring(L, arg++, &n);
        out.append(s, n);
        break;
      }
      case '(':
        if (depth == kMaxOpen) luaL_error(L, "'(' nested too deep in format '%s'", fmt);
        open[depth++] = out.size();
        break;
      case ')': {
        if (depth == 0) luaL_error(L, "unmatched ')' in format '%s'", fmt);
        // The length is known only now, so it is inserted in front of the bytes written since the
        // '('. "(v)" with 300 first leaves AC 02, then becomes 02 AC 02. Outer groups start at or
        // before this offset, so their saved offsets stay right and their lengths include the
        // inserted prefix.
        size_t start = open[--depth];
        char len[10];
        int n = 0;
        for (uint64_t v = out.size() - start; ; v >>= 7) {
          len[n++] = char(v >= 0x80 ? (v | 0x80) : v);
          if (v < 0x80) break;
        }
        out.insert(start, len, size_t(n));
        break;
      }
      case ' ':
        break;
      default:
        luaL_error(L, "invalid formatter '%c' in '%s'", *p, fmt);
    }
  }
  if (depth != 0) luaL_error(L, "unmatched '(' in format '%s'", fmt);
  return arg;
}

// Unpacks values from `r` by `fmt`, pushing them; returns how many it pushed.
// A value that does not fit pushes nil and stops.
int Unpack(lua_State* L, const char* base, Slice::Range& r, const char* fmt, int arg) {
  int pushed = 0;
  // Reads at most ten bytes and fails when the range ends first or the tenth byte still has its
  // top bit set. Of the tenth byte only the lowest bit fits in the 64-bit result; the rest are
  // shifted out.
  auto varint = [&](uint64_t* v) {
    uint64_t x = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      if (r.pos >= r.end) return false;
      uint8_t b = uint8_t(base[r.pos++]);
      x |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        *v = x;
        return true;
      }
    }
    return false;
  };
  auto fixed = [&](int bytes, uint64_t* v) {
    // Tested before anything is read, so a value that is cut short leaves the cursor where it was.
    if (r.end - r.pos < size_t(bytes)) return false;
    uint64_t x = 0;
    for (int i = 0; i < bytes; ++i) x |= uint64_t(uint8_t(base[r.pos + size_t(i)])) << (8 * i);
    r.pos += size_t(bytes);
    *v = x;
    return true;
  };
  for (const char* p = fmt; *p; ++p) {
    // Each format character pushes one value at most, so the stack is grown step by step and a
    // long format can't overrun it.
    luaL_checkstack(L, 2, "pb.unpack");
    uint64_t v = 0;
    bool ok = true;
    switch (*p) {
      case 'v':
      case 'I':
      case 'U':
        // Lua integers are signed, so values from 2^63 up come back negative with the same bits.
        if ((ok = varint(&v))) lua_pushinteger(L, lua_Integer(v));
        break;
      case 'i':
        // Keeps the low 32 bits, which undoes the sign extension that Pack applies to a negative
        // int32.
        if ((ok = varint(&v))) lua_pushinteger(L, int32_t(v));
        break;
      case 'u':
        if ((ok = varint(&v))) lua_pushinteger(L, uint32_t(v));
        break;
      case 'j':
        // Reverses zigzag: the lowest bit selects a mask of all zeros or all ones. For 5, 2 ^
        // FFFFFFFF is FFFFFFFD, which is -3.
        if ((ok = varint(&v))) lua_pushinteger(L, int32_t((uint32_t(v) >> 1) ^ (0u - (uint32_t(v) & 1))));
        break;
      case 'J':
        if ((ok = varint(&v))) lua_pushinteger(L, lua_Integer((v >> 1) ^ (0 - (v & 1))));
        break;
      case 'b':
        if ((ok = varint(&v))) lua_pushboolean(L, v != 0);
        break;
      case 'd':
      case 'x':
        if ((ok = fixed(4, &v))) lua_pushinteger(L, lua_Integer(uint32_t(v)));
        break;
      case 'y':
        if ((ok = fixed(4, &v))) lua_pushinteger(L, int32_t(uint32_t(v)));
        break;
      case 'q':
      case 'X':
      case 'Y':
        if ((ok = fixed(8, &v))) lua_pushinteger(L, lua_Integer(v));
        break;
      case 'f':
        if ((ok = fixed(4, &v))) {
          uint32_t b = uint32_t(v);
          float f;
          std::memcpy(&f, &b, 4);
          lua_pushnumber(L, f);
        }
        break;
      case 'F':
        if ((ok = fixed(8, &v))) {
          double d;
          std::memcpy(&d, &v, 8);
          lua_pushnumber(L, d);
        }
        break;
      case 's':
        // The length is compared with the bytes left instead of being added to the cursor, because
        // a huge length would overflow the sum and pass the test. The && makes sure v has been
        // read first.
        if ((ok = varint(&v) && v <= r.end - r.pos)) {
          lua_pushlstring(L, base + r.pos, size_t(v));
          r.pos += size_t(v);
        }
        break;
      case 'c': {
        lua_Integer n = luaL_checkinteger(L, arg++);
        luaL_argcheck(L, n >= 0, arg - 1, "negative count");
        if ((ok = size_t(n) <= r.end - r.pos)) {
          lua_pushlstring(L, base + r.pos, size_t(n));
          r.pos += size_t(n);
        }
        break;
      }
      case '@':
        // Positions are 1-based and count from the start of the current level, not of the whole
        // string.
        lua_pushinteger(L, lua_Integer(r.pos - r.begin + 1));
        break;
      case '*':
      case '+': {
        lua_Integer n = luaL_checkinteger(L, arg++);
        // Target is a 0-based offset from the level's start, so '*' with 1 goes to the first byte.
        // '+' takes negative steps too. The offset just past the last byte is allowed, which
        // leaves nothing to read.
        lua_Integer target = *p == '*' ? n - 1 : lua_Integer(r.pos - r.begin) + n;
        luaL_argcheck(L, target >= 0 && size_t(target) <= r.end - r.begin, arg - 1, "position out of range");
        r.pos = r.begin + size_t(target);
        // Skips the count at the loop's end, since moving the cursor pushes no result.
        continue;
      }
      case ' ':
        continue;
      default:
        return luaL_error(L, "invalid formatter '%c' in '%s'", *p, fmt);
    }
    if (!ok) {
      lua_pushnil(L);
      return pushed + 1;
    }
    ++pushed;
  }
  return pushed;
}

// ---------------------------------------------------------------- pb.*

int PackFn(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  PbState& st = GetState(L);
  // The scratch buffer is shared by calls on this Lua state. It is cleared before use because a
  // Pack that raised leaves its partial output behind.
  st.buffer.clear();
  Pack(L, st.buffer, fmt, 2);
  lua_pushlstring(L, st.buffer.data(), st.buffer.size());
  return 1;
}

int UnpackFn(lua_State* L) {
  size_t n;
  const char* data;
  Slice::Range r{0, 0, 0};
  // A slice is read at its own cursor, which stays advanced, so repeated calls continue where the
  // last one ended. Strings and buffers start from the first byte each time.
  if (auto* s = static_cast<Slice*>(luaL_testudata(L, 1, kSliceMt))) {
    if (s->levels.empty()) return 0;
    return Unpack(L, s->base, s->top(), luaL_checkstring(L, 2), 3);
  }
  if (auto* b = static_cast<Buffer*>(luaL_testudata(L, 1, kBufferMt))) {
    // The buffer's bytes are copied to a Lua string that takes over stack slot 1, so data stays
    // alive for the whole call.
    lua_pushlstring(L, b->data.data(), b->data.size());
    lua_replace(L, 1);
  }
  data = luaL_checklstring(L, 1, &n);
  r.end = n;
  return Unpack(L, data, r, luaL_checkstring(L, 2), 3);
}

// ---------------------------------------------------------------- pb.buffer

Buffer* CheckBuffer(lua_State* L, int i) { return static_cast<Buffer*>(luaL_checkudata(L, i, kBufferMt)); }

// Appends raw strings (and other buffers) given from `arg` on.
void AppendRaw(lua_State* L, Buffer* b, int arg) {
  for (int top = lua_gettop(L); arg <= top; ++arg) {
    if (auto* o = static_cast<Buffer*>(luaL_testudata(L, arg, kBufferMt))) {
      b->data += o->data;
    } else {
      size_t n;
      const char* s = luaL_checklstring(L, arg, &n);
      b->data.append(s, n);
    }
  }
}

int BufferNew(lua_State* L) {
  int first = lua_istable(L, 1) ? 2 : 1;  // buffer.new(...) and buffer(...) both work
  auto* b = new (lua_newuserdatauv(L, sizeof(Buffer), 0)) Buffer();
  // Set before any argument is read: if AppendRaw raises, the collector still finds BufferGc and
  // frees the string.
  luaL_setmetatable(L, kBufferMt);
  // The new buffer moves below the arguments, which shift up by one. AppendRaw therefore starts at
  // first + 1, and settop then leaves the buffer as the result.
  lua_insert(L, first);
  AppendRaw(L, b, first + 1);
  lua_settop(L, first);
  return 1;
}

int BufferGc(lua_State* L) {
  CheckBuffer(L, 1)->~Buffer();
  return 0;
}

int BufferReset(lua_State* L) {
  Buffer* b = CheckBuffer(L, 1);
  b->data.clear();
  AppendRaw(L, b, 2);
  lua_settop(L, 1);
  return 1;
}

int BufferDelete(lua_State* L) {
  Buffer* b = CheckBuffer(L, 1);
  // Swapping with a temporary releases the storage at once, where clear() may keep the capacity.
  // The userdata remains usable as an empty buffer.
  std::string().swap(b->data);
  return 0;
}

int BufferLen(lua_State* L) {
  lua_pushinteger(L, lua_Integer(CheckBuffer(L, 1)->data.size()));
  return 1;
}

// The 1-based inclusive range [i, j] of a string of length n, as string.sub does.
void Range(lua_State* L, int arg, size_t n, size_t* begin, size_t* end) {
  lua_Integer i = luaL_optinteger(L, arg, 1), j = luaL_optinteger(L, arg + 1, -1);
  lua_Integer len = lua_Integer(n);
  if (i < 0) i = std::max<lua_Integer>(len + i + 1, 1);
  if (i == 0) i = 1;
  if (j < 0) j = len + j + 1;
  if (j > len) j = len;
  *begin = size_t(i - 1);
  *end = i > j ? *begin : size_t(j);
}

int BufferResult(lua_State* L) {
  Buffer* b = CheckBuffer(L, 1);
  size_t i, j;
  Range(L, 2, b->data.size(), &i, &j);
  lua_pushlstring(L, b->data.data() + i, j - i);
  return 1;
}

int HexOf(lua_State* L, const char* s, size_t n) {
  luaL_Buffer out;
  luaL_buffinit(L, &out);
  static const char digits[] = "0123456789ABCDEF";
  for (size_t k = 0; k < n; ++k) {
    if (k) luaL_addchar(&out, ' ');
    // The cast to uint8_t keeps bytes from 80 up from becoming negative indexes. Bytes 0A and FF
    // give "0A FF".
    luaL_addchar(&out, digits[uint8_t(s[k]) >> 4]);
    luaL_addchar(&out, digits[uint8_t(s[k]) & 15]);
  }
  luaL_pushresult(&out);
  return 1;
}

int BufferToHex(lua_State* L) {
  Buffer* b = CheckBuffer(L, 1);
  size_t i, j;
  Range(L, 2, b->data.size(), &i, &j);
  return HexOf(L, b->data.data() + i, j - i);
}

int BufferPack(lua_State* L) {
  Buffer* b = CheckBuffer(L, 1);
  // Appends to what the buffer already holds; the buffer itself is returned so that calls can be
  // chained.
  Pack(L, b->data, luaL_checkstring(L, 2), 3);
  lua_settop(L, 1);
  return 1;
}

int BufferToString(lua_State* L) {
  lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
  return 1;
}

// ---------------------------------------------------------------- pb.slice

Slice* CheckSlice(lua_State* L, int i) { return static_cast<Slice*>(luaL_checkudata(L, i, kSliceMt)); }

// Points the slice at argument `arg` (a string or a buffer) range [i, j].
void SliceSet(lua_State* L, Slice* s, int self, int arg) {
  if (auto* b = static_cast<Buffer*>(luaL_testudata(L, arg, kBufferMt))) {
    // The slice gets its own copy as a Lua string, because the buffer's storage can move or change
    // with the next pack while base keeps pointing at the old bytes.
    lua_pushlstring(L, b->data.data(), b->data.size());
    lua_replace(L, arg);
  }
  size_t n;
  const char* data = luaL_checklstring(L, arg, &n);
  size_t i, j;
  Range(L, arg + 1, n, &i, &j);
  // The argument checks are done by now, so a wrong argument raises before the slice is changed.
  // The user value and base must be replaced together, or base would outlive its string.
  lua_pushvalue(L, arg);
  lua_setiuservalue(L, self, 1);  // keeps the string alive
  s->base = data;
  s->levels.clear();
  s->levels.push_back({i, i, j});
}

int SliceNew(lua_State* L) {
  int first = lua_istable(L, 1) ? 2 : 1;
  // Pads missing arguments with nil. Otherwise the userdata could land in the slot that SliceSet
  // reads as i or j.
  lua_settop(L, first + 2);  // data, i, j: the slice goes above them
  auto* s = new (lua_newuserdatauv(L, sizeof(Slice), 1)) Slice();
  luaL_setmetatable(L, kSliceMt);
  int self = lua_gettop(L);
  if (!lua_isnoneornil(L, first)) SliceSet(L, s, self, first);
  lua_pushvalue(L, self);
  return 1;
}

int SliceGc(lua_State* L) {
  CheckSlice(L, 1)->~Slice();
  return 0;
}

int SliceReset(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  // Also serves as delete. Without data the slice drops its levels and its reference to the
  // string, so the collector can reclaim it.
  if (lua_isnoneornil(L, 2)) {
    s->levels.clear();
    s->base = nullptr;
    lua_pushnil(L);
    lua_setiuservalue(L, 1, 1);
  } else {
    SliceSet(L, s, 1, 2);
  }
  lua_settop(L, 1);
  return 1;
}

int SliceLen(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  // Counts the bytes still unread in the current level, not the level's full size.
  lua_pushinteger(L, s->levels.empty() ? 0 : lua_Integer(s->top().end - s->top().pos));
  return 1;
}

int SliceUnpack(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (s->levels.empty()) return 0;
  return Unpack(L, s->base, s->top(), luaL_checkstring(L, 2), 3);
}

// s:level() -> depth; s:level(n) -> pos, begin, end of that level.
int SliceLevel(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (lua_isnoneornil(L, 2)) {
    lua_pushinteger(L, lua_Integer(s->levels.size()));
    return 1;
  }
  lua_Integer n = luaL_checkinteger(L, 2);
  // Negative numbers count from the innermost level: with three levels, -1 becomes 3. Positions
  // returned below refer to the whole string, unlike those of '@'.
  if (n < 0) n += lua_Integer(s->levels.size()) + 1;
  if (n < 1 || size_t(n) > s->levels.size()) return 0;
  const Slice::Range& r = s->levels[size_t(n - 1)];
  lua_pushinteger(L, lua_Integer(r.pos + 1));
  lua_pushinteger(L, lua_Integer(r.begin + 1));
  lua_pushinteger(L, lua_Integer(r.end));
  return 3;
}

// s:enter(): steps into the length-delimited value at the cursor;
// s:enter(i, j): into the range [i, j] of the current level.
int SliceEnter(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (s->levels.empty()) return luaL_error(L, "slice is empty");
  Slice::Range& r = s->top();
  Slice::Range inner;
  if (lua_isnoneornil(L, 2)) {
    // The length is read through a copy, so a failed enter leaves the real cursor in place.
    Slice::Range probe = r;
    lua_settop(L, 1);
    if (Unpack(L, s->base, probe, "v", 2) != 1 || lua_isnil(L, -1)) return luaL_error(L, "bytes expected");
    uint64_t len = uint64_t(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // A length from 2^63 up was negative as a Lua integer and is huge again after the cast, so it
    // fails here as well.
    if (len > probe.end - probe.pos) return luaL_error(L, "bytes expected");
    inner = {probe.pos, probe.pos, probe.pos + size_t(len)};
    // The outer cursor moves past the value now, so reading resumes after it once the level is
    // left. This must come before push_back, which may reallocate levels and leave r dangling.
    r.pos = inner.end;
  } else {
    lua_Integer i = luaL_checkinteger(L, 2), j = luaL_optinteger(L, 3, lua_Integer(r.end - r.begin));
    // j = i - 1 is allowed and gives an empty range. Bounding j also bounds i, as i - 1 can't
    // exceed j. The outer cursor does not move in this form.
    luaL_argcheck(L, i >= 1 && j >= i - 1 && size_t(j) <= r.end - r.begin, 2, "range out of the slice");
    inner = {r.begin + size_t(i - 1), r.begin + size_t(i - 1), r.begin + size_t(j)};
  }
  s->levels.push_back(inner);
  lua_settop(L, 1);
  return 1;
}

int SliceLeave(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  // Leaves n levels, one by default, but the outermost stays, so a large n returns to the whole
  // range. The results are the slice and the remaining depth.
  lua_Integer n = luaL_optinteger(L, 2, 1);
  while (n-- > 0 && s->levels.size() > 1) s->levels.pop_back();
  lua_settop(L, 1);
  lua_pushinteger(L, lua_Integer(s->levels.size()));
  return 2;
}

int SliceResult(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (s->levels.empty()) {
    lua_pushliteral(L, "");
    return 1;
  }
  const Slice::Range& r = s->top();
  size_t i, j;
  // The range is relative to the cursor, so without arguments the unread bytes are returned. The
  // cursor does not move.
  Range(L, 2, r.end - r.pos, &i, &j);
  lua_pushlstring(L, s->base + r.pos + i, j - i);
  return 1;
}

int SliceToHex(lua_State* L) {
  Slice* s = CheckSlice(L, 1);
  if (s->levels.empty()) {
    lua_pushliteral(L, "");
    return 1;
  }
  const Slice::Range& r = s->top();
  size_t i, j;
  Range(L, 2, r.end - r.pos, &i, &j);
  return HexOf(L, s->base + r.pos + i, j - i);
}

int SliceToString(lua_State* L) {
  lua_pushfstring(L, "pb.Slice: %p", lua_touserdata(L, 1));
  return 1;
}

void NewClass(lua_State* L, const char* name, const luaL_Reg* methods) {
  luaL_newmetatable(L, name);
  luaL_setfuncs(L, methods, 0);
  // The metatable is its own __index, so the methods are found through the object itself.
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
}

int OpenBuffer(lua_State* L) {
  static const luaL_Reg methods[] = {
      {"__gc", &BufferGc},         {"__len", &BufferLen},    {"__tostring", &BufferToString},
      {"reset", &BufferReset},     {"delete", &BufferDelete}, {"len", &BufferLen},
      {"result", &BufferResult},   {"tohex", &BufferToHex},  {"pack", &BufferPack},
      {nullptr, nullptr},
  };
  NewClass(L, kBufferMt, methods);
  // The library table gets the same functions, so a method can also be called as a plain function
  // with the object first. luaL_newlib needs the real array, not a pointer, to size the table.
  luaL_newlib(L, methods);
  lua_pushcfunction(L, &BufferNew);
  lua_setfield(L, -2, "new");
  lua_createtable(L, 0, 1);
  // Calling the library table passes the table itself as the first argument, which BufferNew
  // skips.
  lua_pushcfunction(L, &BufferNew);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  return 1;
}

int OpenSlice(lua_State* L) {
  static const luaL_Reg methods[] = {
      {"__gc", &SliceGc},       {"__len", &SliceLen},       {"__tostring", &SliceToString},
      {"reset", &SliceReset},   {"delete", &SliceReset},    {"len", &SliceLen},
      {"unpack", &SliceUnpack}, {"level", &SliceLevel},     {"enter", &SliceEnter},
      {"leave", &SliceLeave},   {"result", &SliceResult},   {"tohex", &SliceToHex},
      {nullptr, nullptr},
  };
  NewClass(L, kSliceMt, methods);
  luaL_newlib(L, methods);
  lua_pushcfunction(L, &SliceNew);
  lua_setfield(L, -2, "new");
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, &SliceNew);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  return 1;
}

}  // namespace

// Gives other modules direct access to a buffer's bytes, or null when the value is something else.
// The userdata keeps ownership, so the pointer is valid only while it stays reachable.
std::string* TestBuffer(lua_State* L, int idx) {
  auto* b = static_cast<Buffer*>(luaL_testudata(L, idx, kBufferMt));
  return b ? &b->data : nullptr;
}

// Adds pb.pack/pb.unpack to the pb table on top; registers "pb.buffer" and
// "pb.slice" for require (their metatables exist from here on).
void OpenPack(lua_State* L) {
  lua_pushcfunction(L, &PackFn);
  lua_setfield(L, -2, "pack");
  lua_pushcfunction(L, &UnpackFn);
  lua_setfield(L, -2, "unpack");
  // Runs the opener now and stores the result in package.loaded; the 0 means no global is set. The
  // copy left on the stack is popped to bring the pb table back on top.
  luaL_requiref(L, "pb.buffer", &OpenBuffer, 0);
  lua_pop(L, 1);
  luaL_requiref(L, "pb.slice", &OpenSlice, 0);
  lua_pop(L, 1);
}

}  // namespace luamods::pb
