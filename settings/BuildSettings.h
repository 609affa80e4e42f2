#pragma once
// Build settings chosen at configure time (settings/*.json). Endpoints, the
// debug-mode code, credentials and keys come from here, never from literals.
// Values that are secrets are never to be logged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace settings {

const nlohmann::json& All();
// Text value of a key; empty when the key is missing or not a string.
std::string String(std::string_view key);
// Integer value of a key; `fallback` when missing or not a number.
int64_t Int(std::string_view key, int64_t fallback = 0);
// Array of byte values of a key; empty when missing.
std::vector<uint8_t> Bytes(std::string_view key);

}  // namespace settings
