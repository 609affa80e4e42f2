#pragma once
// JSON reading shared by the SDK reply parsers.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace Quonvale::SDK::detail {

// A value as text: strings as they are, other values as JSON, null as "".
inline std::string TextOf(const nlohmann::json& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// The member `key` as text; throws when it is missing.
inline std::string RequiredText(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error(std::string("missing key '") + key + "'");
  return TextOf(*it);
}

// A JSON integer or integral numeric text, 64 bits; throws otherwise (null reads as 0).
inline int64_t IntegerOf(const nlohmann::json& v, const char* key) {
  if (v.is_null()) return 0;
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d))) return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    size_t used = 0;
    try {
      long long x = std::stoll(s, &used);
      if (used == s.size()) return x;
    } catch (...) {
    }
  }
  throw std::runtime_error(std::string("value of '") + key + "' is not an integer: " + v.dump());
}

}  // namespace Quonvale::SDK::detail
