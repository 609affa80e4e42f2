// The "rapidjson" Lua module: encode/decode, load/dump and the null, object
// and array markers. Document and SchemaDocument live in JsonDocument.cpp.
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/rapidjson/JsonLua.h"

namespace luamods::json {

std::string ParseErrorText(rapidjson::ParseErrorCode code, size_t offset, bool tooDeep) {
  std::string what = tooDeep ? "nesting deeper than " + std::to_string(kMaxDepth) : rapidjson::GetParseError_En(code);
  return what + " (at offset " + std::to_string(offset) + ")";
}

namespace {

// The parse input: the whole Lua string, NULs included (a StringStream would
// stop at the first NUL and accept what came before it).
struct SpanStream {
  typedef char Ch;
  const char* m_p;
  const char* m_begin;
  const char* m_end;
  SpanStream(const char* s, size_t n) : m_p(s), m_begin(s), m_end(s + n) {}
  Ch Peek() const { return m_p < m_end ? *m_p : '\0'; }
  Ch Take() { return m_p < m_end ? *m_p++ : '\0'; }
  size_t Tell() const { return size_t(m_p - m_begin); }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }
};

// A NUL byte inside the text: rapidjson sees it as the end of input.
bool CheckWhole(const SpanStream& s, size_t n, std::string& err) {
  if (s.Tell() == n) return true;
  err = "unexpected NUL byte (at offset " + std::to_string(s.Tell()) + ")";
  return false;
}

// RapidJSON's exact number conversion overflows its int arithmetic on
// exponents of billions, and runs its bit arithmetic on a zero mantissa for
// a zero significand with an exponent or a long run of zeros ("0e96" came
// back as 6.4e293). So the numbers are screened first: exponents of more than
// 4 digits (no double needs one) are refused; such a zero makes the parse use
// the plain conversion, which gets zero right. Returns false with `err`.
bool ScanNumbers(const char* s, size_t n, bool* exact, std::string& err) {
  *exact = true;
  bool inString = false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    size_t j = i + (c == '-');
    size_t start = j;
    bool nonzero = false, point = false;
    long magnitude = 0;  // decimal digits before the point (after leading zeros)
    for (; j < n && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.'); ++j) {
      if (s[j] == '.') {
        if (point) break;  // the number ends where the reader's does
        point = true;
      } else {
        if (s[j] != '0') nonzero = true;
        if (nonzero && !point) ++magnitude;
        if (!nonzero && point) --magnitude;  // 0.001 is of magnitude -2
      }
    }
    // A long run of zero digits ("0.000...0") reaches the same path.
    if (!nonzero && j - start > 20) *exact = false;
    if (j < n && (s[j] == 'e' || s[j] == 'E')) {
      size_t at = j++;
      bool negative = j < n && s[j] == '-';
      if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
      while (j < n && s[j] == '0') ++j;
      size_t digits = 0;
      long value = 0;
      for (; j < n && s[j] >= '0' && s[j] <= '9'; ++j, ++digits) {
        if (digits < 5) value = value * 10 + (s[j] - '0');
      }
      if (digits > 4) {
        err = "Number exponent out of range (at offset " + std::to_string(at) + ")";
        return false;
      }
      if (!nonzero) *exact = false;
      magnitude += negative ? -value : value;
    }
    // Past the double range the exact conversion indexes its power table out
    // of bounds; the number is refused as too big, as shorter ones are.
    if (nonzero && magnitude > 310) {
      err = "Number too big to be stored in double (at offset " + std::to_string(i) + ")";
      return false;
    }
    // Near and below the smallest subnormal the exact conversion returns
    // garbage too ("123456e-330" gave -2.2e307); the plain one underflows right.
    if (nonzero && magnitude < -322) *exact = false;
    i = j - 1;
  }
  return true;
}

// Parses with exact doubles unless the screen said otherwise.
template <class Handler>
rapidjson::ParseResult ParseWith(SpanStream& in, Handler& h, bool exact) {
  rapidjson::Reader reader;
  if (exact) return reader.Parse<kParseFlags>(in, h);
  return reader.Parse<kParseFlags & ~rapidjson::kParseFullPrecisionFlag>(in, h);
}

// Decodes `s` onto the Lua stack; false and `err` on failure.
bool DecodeText(lua_State* L, const char* s, size_t n, std::string& err) {
  bool exact;
  if (!ScanNumbers(s, n, &exact, err)) return false;
  bool ok;
  {
    LuaBuilder builder(L);
    SpanStream in(s, n);
    rapidjson::ParseResult r = ParseWith(in, builder, exact);
    ok = !r.IsError();
    if (!ok) {
      err = ParseErrorText(r.Code(), r.Offset(), builder.tooDeep());
    } else {
      // The reader stops at a NUL as at the end; anything after it is an error.
      ok = CheckWhole(in, n, err);
    }
    builder.Finish(ok);
  }
  return ok;
}

template <class Writer>
bool EncodeWith(lua_State* L, int idx, const EncodeOptions& opt, Writer& w, std::string& err) {
  LuaEmitter<Writer> emitter(L, w, opt);
  if (emitter.Emit(idx)) return true;
  err = emitter.error().empty() ? "cannot encode the value" : emitter.error();
  return false;
}

int Decode(lua_State* L) {
  size_t n;
  const char* s = luaL_checklstring(L, 1, &n);
  std::string err;
  if (DecodeText(L, s, n, err)) return 1;
  lua_pushnil(L);
  lua_pushstring(L, err.c_str());
  return 2;
}

int Encode(lua_State* L) {
  luaL_checkany(L, 1);
  EncodeOptions opt = ReadOptions(L, 2);
  std::string err;
  if (EncodeToLua(L, 1, opt, err)) return 1;
  Raise(L, "rapidjson.encode: ", err);
}

int Load(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  std::string text, err;
  bool ok = ReadFile(path, text, err) && DecodeText(L, text.data(), text.size(), err);
  if (ok) return 1;
  lua_pushnil(L);
  lua_pushfstring(L, "%s: %s", path, err.c_str());
  return 2;
}

int Dump(lua_State* L) {
  luaL_checkany(L, 1);
  const char* path = luaL_checkstring(L, 2);
  EncodeOptions opt = ReadOptions(L, 3);
  std::string err;
  if (!EncodeToLua(L, 1, opt, err)) Raise(L, "rapidjson.dump: ", err);
  size_t n;
  const char* text = lua_tolstring(L, -1, &n);
  if (!WriteFile(path, text, n, err)) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, err.c_str());
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// rapidjson.null() returns itself, so both spellings mean null.
int Null(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey);
  return 1;
}

// rapidjson.object([t]) / rapidjson.array([t]): marks (or makes) a table.
int Mark(lua_State* L, const void* key, const char* fn) {
  if (lua_isnoneornil(L, 1)) {
    lua_settop(L, 0);
    lua_newtable(L);
  } else {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
  }
  lua_rawgetp(L, LUA_REGISTRYINDEX, key);
  lua_setmetatable(L, 1);
  return 1;
}
int Object(lua_State* L) { return Mark(L, &kObjectMtKey, "object"); }
int Array(lua_State* L) { return Mark(L, &kArrayMtKey, "array"); }

bool HasMark(lua_State* L, const char* kind) {
  if (!lua_istable(L, 1) || !lua_getmetatable(L, 1)) return false;
  lua_getfield(L, -1, "__jsontype");
  bool yes = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), kind) == 0;
  lua_pop(L, 2);
  return yes;
}
int IsObject(lua_State* L) {
  lua_pushboolean(L, HasMark(L, "object"));
  return 1;
}
int IsArray(lua_State* L) {
  lua_pushboolean(L, HasMark(L, "array"));
  return 1;
}

void MakeMarkerMetatable(lua_State* L, const void* key, const char* kind) {
  lua_createtable(L, 0, 1);
  lua_pushstring(L, kind);
  lua_setfield(L, -2, "__jsontype");
  lua_rawsetp(L, LUA_REGISTRYINDEX, key);
}

}  // namespace

bool ReadFile(const char* path, std::string& out, std::string& err) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    err = std::strerror(errno);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) err = "read error";
  return ok;
}

bool WriteFile(const char* path, const char* data, size_t n, std::string& err) {
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    err = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(data, 1, n, f) == n;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) err = "write error";
  return ok;
}

bool EncodeToLua(lua_State* L, int idx, const EncodeOptions& opt, std::string& err) {
  idx = lua_absindex(L, idx);
  rapidjson::StringBuffer sb;
  bool ok;
  if (opt.pretty) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    ok = EncodeWith(L, idx, opt, w, err);
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    ok = EncodeWith(L, idx, opt, w, err);
  }
  if (ok) lua_pushlstring(L, sb.GetString(), sb.GetSize());
  return ok;
}

bool ParseDocument(rapidjson::Document& doc, const char* s, size_t n, std::string& err) {
  bool exact;
  if (!ScanNumbers(s, n, &exact, err)) return false;
  SpanStream in(s, n);
  rapidjson::ParseResult result;
  bool tooDeep = false;
  auto gen = [&](rapidjson::Document& d) {
    DepthLimit<rapidjson::Document> h(d);
    result = ParseWith(in, h, exact);
    tooDeep = h.tooDeep();
    return !result.IsError();
  };
  doc.Populate(gen);
  if (result.IsError()) {
    err = ParseErrorText(result.Code(), result.Offset(), tooDeep);
    return false;
  }
  return CheckWhole(in, n, err);
}

bool PushValue(lua_State* L, const rapidjson::Value& v, std::string& err) {
  bool ok;
  {
    LuaBuilder builder(L);
    ok = v.Accept(builder);
    if (!ok) err = builder.tooDeep() ? "nesting deeper than " + std::to_string(kMaxDepth) : "cannot convert";
    builder.Finish(ok);
  }
  return ok;
}

bool ToValue(lua_State* L, int idx, rapidjson::Document& out, std::string& err) {
  idx = lua_absindex(L, idx);
  EncodeOptions opt;
  bool ok = false;
  auto gen = [&](rapidjson::Document& d) {
    LuaEmitter<rapidjson::Document> emitter(L, d, opt);
    ok = emitter.Emit(idx);
    if (!ok) err = emitter.error();
    return ok;
  };
  out.Populate(gen);
  return ok;
}

}  // namespace luamods::json

extern "C" int luaopen_rapidjson(lua_State* L) {
  using namespace luamods::json;
  MakeMarkerMetatable(L, &kObjectMtKey, "object");
  MakeMarkerMetatable(L, &kArrayMtKey, "array");
  lua_pushcfunction(L, &Null);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kNullKey);

  static const luaL_Reg fns[] = {
      {"decode", &Decode}, {"encode", &Encode},     {"load", &Load},       {"dump", &Dump},
      {"object", &Object}, {"array", &Array},       {"isobject", &IsObject}, {"isarray", &IsArray},
      {nullptr, nullptr},
  };
  luaL_newlib(L, fns);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kNullKey);
  lua_setfield(L, -2, "null");
  lua_pushliteral(L, "rapidjson");
  lua_setfield(L, -2, "_NAME");
  lua_pushliteral(L, RAPIDJSON_VERSION_STRING);
  lua_setfield(L, -2, "_VERSION");
  OpenDocument(L);
  return 1;
}
