/*
 * Reads typed values out of parsed JSON and checks them on the way. The keyed readers return the
 * caller's default for a missing or null entry and fail on a wrong type, while the array and
 * colour readers check the whole value. Failures go through one function that throws with the
 * caller's `where` text in front, so that text should locate the element being read.
 */
#pragma once
// Helpers of the skeleton JSON reader (private to the module).
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/skeleton/Attachments.h"

namespace skeleton::jsonread {

using json = nlohmann::json;

// The JSON library's own exceptions do not derive from this type, so a handler for it alone misses
// parse errors.
struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// JSON numbers are doubles; values beyond float range saturate instead of overflowing.
inline float ToFloat(const json& v) {
  // The limit sits just below the largest float, which keeps the cast defined. The value must
  // already be known to be a number.
  const double d = v.get<double>();
  if (d > 3.4e38) return 3.4e38f;
  if (d < -3.4e38) return -3.4e38f;
  return static_cast<float>(d);
}

// Being noreturn lets callers go on without a value after a failed branch, as the hex digit
// parsing does.
[[noreturn]] inline void Fail(const std::string& where, const std::string& what) { throw ReadError(where + ": " + what); }

inline float Num(const json& o, const char* key, float def, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return def;
  if (!it->is_number()) Fail(where, std::string("'") + key + "' must be a number");
  return ToFloat(*it);
}
inline int Int(const json& o, const char* key, int def, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return def;
  if (!it->is_number()) Fail(where, std::string("'") + key + "' must be a number");
  const double v = it->get<double>();
  // Checked before the cast, because converting an out-of-range double to int is undefined.
  // Fractions are cut towards zero: 2.9 gives 2.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) Fail(where, std::string("'") + key + "' is out of range");
  return static_cast<int>(v);
}
inline bool Bool(const json& o, const char* key, bool def, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return def;
  if (!it->is_boolean()) Fail(where, std::string("'") + key + "' must be true or false");
  return it->get<bool>();
}
inline std::string Str(const json& o, const char* key, const std::string& def, const std::string& where) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return def;
  if (!it->is_string()) Fail(where, std::string("'") + key + "' must be a string");
  return it->get<std::string>();
}
// Returns the same reference it was given, so the result lives only as long as the argument.
inline const json& Obj(const json& v, const std::string& where) {
  if (!v.is_object()) Fail(where, "expected an object");
  return v;
}
inline const json& Arr(const json& v, const std::string& where) {
  if (!v.is_array()) Fail(where, "expected an array");
  return v;
}

// "RRGGBBAA" (or "RRGGBB" for dark colours).
inline Color ParseColor(const std::string& s, bool hasAlpha, const std::string& where) {
  const size_t need = hasAlpha ? 8 : 6;
  if (s.size() != need) Fail(where, "colour '" + s + "' must have " + std::to_string(need) + " hex digits");
  // Alpha stays 1 when the text has just six digits.
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < need / 2; ++i) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      const char ch = s[i * 2 + j];
      int d;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      else Fail(where, "colour '" + s + "' has a character that is not hex");
      v = v * 16 + d;
    }
    // Maps a byte to 0..1: "80" is 8 * 16 + 0 = 128, about 0.502.
    c[i] = v / 255.f;
  }
  return {c[0], c[1], c[2], c[3]};
}

// One bad element throws, so callers do not receive a partly filled array. An empty array gives an
// empty vector.
inline std::vector<float> Floats(const json& v, const std::string& where, float scale = 1) {
  Arr(v, where);
  std::vector<float> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_number()) Fail(where, "array holds a value that is not a number");
    out.push_back(ToFloat(e) * scale);
  }
  return out;
}

}  // namespace skeleton::jsonread
