#include "settings/BuildSettings.h"

namespace settings {
namespace detail {
extern const char* const kSettingsText;
}

const nlohmann::json& All() {
  static const nlohmann::json parsed = nlohmann::json::parse(detail::kSettingsText, nullptr, false);
  return parsed;
}

std::string String(std::string_view key) {
  const auto& all = All();
  auto it = all.find(key);
  if (it == all.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

int64_t Int(std::string_view key, int64_t fallback) {
  const auto& all = All();
  auto it = all.find(key);
  if (it == all.end() || !it->is_number()) return fallback;
  return it->get<int64_t>();
}

std::vector<uint8_t> Bytes(std::string_view key) {
  std::vector<uint8_t> out;
  const auto& all = All();
  auto it = all.find(key);
  if (it == all.end() || !it->is_array()) return out;
  for (const auto& v : *it) out.push_back(static_cast<uint8_t>(v.get<int>()));
  return out;
}

}  // namespace settings
