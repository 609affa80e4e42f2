// Bridges between Lua values and RapidJSON's event interface, shared by
// rapidjson.encode/decode and the Document objects.
//  - LuaBuilder: an event handler that builds Lua values on the Lua stack.
//  - EmitLua: walks a Lua value and sends its events to any handler
//    (a Writer, a PrettyWriter or a Document).
// Neither raises a Lua error while C++ objects are alive: failures come back
// as `false` plus a message, and the caller raises once everything is freed.
#pragma once


#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace luamods::json {

// Deepest nesting accepted in both directions; deeper input is refused
// (it also stops reference cycles when encoding).
constexpr int kMaxDepth = 1000;

// Registry keys of the module's shared values.
inline char kNullKey;
inline char kObjectMtKey;
inline char kArrayMtKey;

struct EncodeOptions {
  bool pretty = false;
  bool sortKeys = false;
  bool emptyTableAsArray = false;
};

// Reads the encode option table at `idx` (nil or none: defaults).
inline EncodeOptions ReadOptions(lua_State* L, int idx) {
  EncodeOptions o;
  if (lua_isnoneornil(L, idx)) return o;
  luaL_checktype(L, idx, LUA_TTABLE);
  lua_getfield(L, idx, "pretty");
  o.pretty = lua_toboolean(L, -1);
  lua_getfield(L, idx, "sort_keys");
  o.sortKeys = lua_toboolean(L, -1);
  lua_getfield(L, idx, "empty_table_as_array");
  o.emptyTableAsArray = lua_toboolean(L, -1);
  lua_pop(L, 3);
  return o;
}

// Builds Lua values from parse events. Objects and arrays carry the module's
// object/array metatables so they encode back as what they were.
class LuaBuilder {
 public:
  // Pushes the three shared values it needs; the built root ends on top.
  explicit LuaBuilder(lua_State* L) : m_L(L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey);
    m_null = lua_gettop(L);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kObjectMtKey);
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kArrayMtKey);
    m_levels.reserve(32);
  }
  // Removes the shared values, leaving the root (if any) in their place.
  void Finish(bool haveRoot) {
    if (haveRoot) {
      lua_replace(m_L, m_null);
      lua_pop(m_L, 2);
    } else {
      lua_settop(m_L, m_null - 1);
    }
  }
  bool tooDeep() const { return m_tooDeep; }

  bool Null() {
    lua_pushvalue(m_L, m_null);
    return Add();
  }
  bool Bool(bool b) {
    lua_pushboolean(m_L, b);
    return Add();
  }
  bool Int(int i) {
    lua_pushinteger(m_L, i);
    return Add();
  }
  bool Uint(unsigned u) {
    lua_pushinteger(m_L, u);
    return Add();
  }
  bool Int64(int64_t i) {
    lua_pushinteger(m_L, i);
    return Add();
  }
  // Above the Lua integer range only a float can hold it.
  bool Uint64(uint64_t u) {
    if (u <= uint64_t(INT64_MAX)) {
      lua_pushinteger(m_L, lua_Integer(u));
    } else {
      lua_pushnumber(m_L, lua_Number(u));
    }
    return Add();
  }
  bool Double(double d) {
    lua_pushnumber(m_L, d);
    return Add();
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return String(s, n, true); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(m_L, s, n);
    return Add();
  }
  bool StartObject() { return Open(0, m_null + 1); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    lua_pushlstring(m_L, s, n);
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    m_levels.pop_back();
    return Add();
  }
  bool StartArray() { return Open(1, m_null + 2); }
  bool EndArray(rapidjson::SizeType) {
    m_levels.pop_back();
    return Add();
  }

 private:
  // `next` is 0 for an object, else the index the next array item takes.
  bool Open(lua_Integer next, int mt) {
    if (m_levels.size() >= size_t(kMaxDepth) || !lua_checkstack(m_L, 4)) {
      m_tooDeep = true;
      return false;
    }
    lua_createtable(m_L, next ? 4 : 0, next ? 0 : 4);
    lua_pushvalue(m_L, mt);
    lua_setmetatable(m_L, -2);
    m_levels.push_back(next);
    return true;
  }
  bool Add() {
    if (m_levels.empty()) return true;
    lua_Integer& next = m_levels.back();
    if (next) {
      lua_rawseti(m_L, -2, next++);
    } else {
      lua_rawset(m_L, -3);
    }
    return true;
  }

  lua_State* m_L;
  int m_null = 0;
  bool m_tooDeep = false;
  std::vector<lua_Integer> m_levels;
};

// Whether the value at `idx` is the module's null (or a NULL light userdata,
// the null of other JSON modules).
inline bool IsNull(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  if (t == LUA_TLIGHTUSERDATA) return lua_touserdata(L, idx) == nullptr;
  if (t != LUA_TFUNCTION) return false;
  idx = lua_absindex(L, idx);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey);
  bool same = lua_rawequal(L, idx, -1);
  lua_pop(L, 1);
  return same;
}

// Sends the events of the Lua value at `idx` to `h`.
template <class Handler>
class LuaEmitter {
 public:
  LuaEmitter(lua_State* L, Handler& h, const EncodeOptions& opt) : m_L(L), m_h(h), m_opt(opt) {}
  const std::string& error() const { return m_error; }

  bool Emit(int idx, int depth = 0) {
    lua_State* L = m_L;
    switch (lua_type(L, idx)) {
      case LUA_TNIL:
        return m_h.Null();
      case LUA_TBOOLEAN:
        return m_h.Bool(lua_toboolean(L, idx));
      case LUA_TNUMBER:
        if (lua_isinteger(L, idx)) return m_h.Int64(lua_tointeger(L, idx));
        {
          double d = lua_tonumber(L, idx);
          if (!std::isfinite(d)) return Fail("cannot encode NaN or infinity");
          return m_h.Double(d);
        }
      case LUA_TSTRING: {
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        if (n > 0xFFFFFFFFu) return Fail("string too long");
        return m_h.String(s, rapidjson::SizeType(n), true);
      }
      case LUA_TTABLE:
        return Table(lua_absindex(L, idx), depth);
      default:
        if (IsNull(L, idx)) return m_h.Null();
        return Fail(std::string("cannot encode a value of type ") + luaL_typename(L, idx));
    }
  }

 private:
  enum class Kind { Unknown, Array, Object };

  bool Fail(std::string msg) {
    if (m_error.empty()) m_error = std::move(msg);
    return false;
  }

  // The __jsontype field of the value's metatable, if any.
  Kind Marked(int idx) {
    if (!lua_getmetatable(m_L, idx)) return Kind::Unknown;
    lua_pushliteral(m_L, "__jsontype");
    lua_rawget(m_L, -2);
    Kind k = Kind::Unknown;
    if (lua_type(m_L, -1) == LUA_TSTRING) {
      const char* s = lua_tostring(m_L, -1);
      if (std::strcmp(s, "array") == 0) k = Kind::Array;
      if (std::strcmp(s, "object") == 0) k = Kind::Object;
    }
    lua_pop(m_L, 2);
    return k;
  }

  // An unmarked table is an array when its keys are exactly 1..n, n > 0.
  Kind Guess(int idx, lua_Integer* n) {
    lua_Integer count = 0, max = 0;
    bool array = true;
    lua_pushnil(m_L);
    while (lua_next(m_L, idx)) {
      lua_pop(m_L, 1);
      ++count;
      if (array && lua_isinteger(m_L, -1)) {
        lua_Integer k = lua_tointeger(m_L, -1);
        if (k < 1) array = false;
        max = std::max(max, k);
      } else {
        array = false;
      }
    }
    *n = count;
    if (count == 0) return m_opt.emptyTableAsArray ? Kind::Array : Kind::Object;
    return array && max == count ? Kind::Array : Kind::Object;
  }

  bool Table(int idx, int depth) {
    if (depth >= kMaxDepth || !lua_checkstack(m_L, 6)) return Fail("nesting too deep (or a reference cycle)");
    lua_Integer n = 0;
    Kind k = Marked(idx);
    if (k == Kind::Array) {
      n = lua_Integer(lua_rawlen(m_L, idx));
    } else if (k == Kind::Unknown) {
      k = Guess(idx, &n);
    }
    if (k == Kind::Array) {
      if (!m_h.StartArray()) return Fail("output refused an array");
      for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(m_L, idx, i);
        bool ok = Emit(-1, depth + 1);
        lua_pop(m_L, 1);
        if (!ok) return false;
      }
      return m_h.EndArray(rapidjson::SizeType(n));
    }
    if (!m_h.StartObject()) return Fail("output refused an object");
    return m_opt.sortKeys ? SortedMembers(idx, depth) : Members(idx, depth);
  }

  // Copies the key on top of the stack into `out` (numbers in their Lua text).
  bool KeyText(std::string& out) {
    char buf[64];
    switch (lua_type(m_L, -1)) {
      case LUA_TSTRING: {
        size_t n;
        const char* s = lua_tolstring(m_L, -1, &n);
        out.assign(s, n);
        return true;
      }
      case LUA_TNUMBER:
        if (lua_isinteger(m_L, -1)) {
          std::snprintf(buf, sizeof buf, "%lld", (long long)lua_tointeger(m_L, -1));
        } else {
          std::snprintf(buf, sizeof buf, "%.17g", lua_tonumber(m_L, -1));
        }
        out = buf;
        return true;
      default:
        return Fail(std::string("cannot encode a table key of type ") + luaL_typename(m_L, -1));
    }
  }

  bool Members(int idx, int depth) {
    rapidjson::SizeType count = 0;
    lua_pushnil(m_L);
    while (lua_next(m_L, idx)) {
      bool ok;
      if (lua_type(m_L, -2) == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(m_L, -2, &n);
        ok = m_h.Key(s, rapidjson::SizeType(n), true);
      } else {
        lua_pushvalue(m_L, -2);
        ok = KeyText(m_key);
        lua_pop(m_L, 1);
        ok = ok && m_h.Key(m_key.data(), rapidjson::SizeType(m_key.size()), true);
      }
      ok = ok && Emit(-1, depth + 1);
      lua_pop(m_L, 1);
      if (!ok) {
        lua_pop(m_L, 1);
        return false;
      }
      ++count;
    }
    return m_h.EndObject(count);
  }

  // Keys are sorted by their text; a side table keeps each original key so
  // numeric keys are looked up by their Lua value.
  bool SortedMembers(int idx, int depth) {
    std::vector<std::pair<std::string, lua_Integer>> keys;
    lua_newtable(m_L);
    int side = lua_gettop(m_L);
    lua_pushnil(m_L);
    while (lua_next(m_L, idx)) {
      lua_pop(m_L, 1);
      std::string k;
      if (!KeyText(k)) {
        lua_settop(m_L, side - 1);
        return false;
      }
      keys.emplace_back(std::move(k), lua_Integer(keys.size() + 1));
      lua_pushvalue(m_L, -1);
      lua_rawseti(m_L, side, keys.back().second);
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& [text, slot] : keys) {
      lua_rawgeti(m_L, side, slot);
      lua_rawget(m_L, idx);
      bool ok = m_h.Key(text.data(), rapidjson::SizeType(text.size()), true) && Emit(-1, depth + 1);
      lua_pop(m_L, 1);
      if (!ok) {
        lua_settop(m_L, side - 1);
        return false;
      }
    }
    lua_settop(m_L, side - 1);
    return m_h.EndObject(rapidjson::SizeType(keys.size()));
  }

  lua_State* m_L;
  Handler& m_h;
  const EncodeOptions& m_opt;
  std::string m_error;
  std::string m_key;
};

// Forwards events to `inner`, refusing nesting deeper than kMaxDepth.
template <class Inner>
class DepthLimit {
 public:
  explicit DepthLimit(Inner& inner) : m_in(inner) {}
  bool tooDeep() const { return m_tooDeep; }
  bool Null() { return m_in.Null(); }
  bool Bool(bool b) { return m_in.Bool(b); }
  bool Int(int i) { return m_in.Int(i); }
  bool Uint(unsigned u) { return m_in.Uint(u); }
  bool Int64(int64_t i) { return m_in.Int64(i); }
  bool Uint64(uint64_t u) { return m_in.Uint64(u); }
  bool Double(double d) { return m_in.Double(d); }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool c) { return m_in.RawNumber(s, n, c); }
  bool String(const char* s, rapidjson::SizeType n, bool c) { return m_in.String(s, n, c); }
  bool StartObject() { return Enter() && m_in.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool c) { return m_in.Key(s, n, c); }
  bool EndObject(rapidjson::SizeType n) { return --m_depth, m_in.EndObject(n); }
  bool StartArray() { return Enter() && m_in.StartArray(); }
  bool EndArray(rapidjson::SizeType n) { return --m_depth, m_in.EndArray(n); }

 private:
  bool Enter() {
    if (++m_depth > kMaxDepth) m_tooDeep = true;
    return !m_tooDeep;
  }
  Inner& m_in;
  int m_depth = 0;
  bool m_tooDeep = false;
};

// Flags of every parse: no recursion on the C stack, exact doubles.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

// Parse-error text: what went wrong and at which byte offset.
std::string ParseErrorText(rapidjson::ParseErrorCode code, size_t offset, bool tooDeep);

// Parses `s` into `doc` (depth-limited); false and `err` on failure.
bool ParseDocument(rapidjson::Document& doc, const char* s, size_t n, std::string& err);

// Reads a whole file; false and `err` on failure.
bool ReadFile(const char* path, std::string& out, std::string& err);
bool WriteFile(const char* path, const char* data, size_t n, std::string& err);

// Encodes the value at `idx` and pushes the text; false and `err` on failure.
bool EncodeToLua(lua_State* L, int idx, const EncodeOptions& opt, std::string& err);

// Pushes the Lua form of `v`; false and `err` on failure.
bool PushValue(lua_State* L, const rapidjson::Value& v, std::string& err);

// Replaces `out` with the JSON form of the Lua value at `idx`.
bool ToValue(lua_State* L, int idx, rapidjson::Document& out, std::string& err);

void OpenDocument(lua_State* L);

// Raises `prefix` + `msg` as a Lua error, first freeing msg's heap memory
// (the error jumps over the caller's destructors).
[[noreturn]] inline void Raise(lua_State* L, const char* prefix, std::string& msg) {
  lua_pushstring(L, prefix);
  lua_pushlstring(L, msg.data(), msg.size());
  std::string().swap(msg);
  lua_concat(L, 2);
  lua_error(L);
  __builtin_unreachable();
}

}  // namespace luamods::json
