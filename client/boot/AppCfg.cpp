#include "client/boot/AppCfg.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace hearth {

std::optional<int32_t> ParseDecimalInt32(std::string_view text) {
  // Leading and trailing blanks are tolerated, as integer parsing of the
  // configuration always allowed; anything else must be digits with a sign.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

int32_t AppCfg::res_code_int() {
  if (res_code_i == 0) res_code_i = ParseDecimalInt32(res_code).value_or(0);
  engine::Log::Info("init AppCfg res_code ->" + res_code + " res_code_int ->" + std::to_string(res_code_i));
  return res_code_i;
}

namespace {
void ReadString(const nlohmann::json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}
void ReadOptional(const nlohmann::json& j, const char* key, std::optional<std::string>& out) {
  auto it = j.find(key);
  if (it != j.end() && it->is_string()) out = it->get<std::string>();
}
}  // namespace

std::optional<AppCfg> AppCfg::Parse(std::string_view text, std::string* error) {
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "version configuration is not a JSON object";
    return std::nullopt;
  }
  AppCfg cfg;
  ReadString(j, "app_ver", cfg.app_ver);
  ReadString(j, "app_ver_batch", cfg.app_ver_batch);
  ReadString(j, "res_code", cfg.res_code);
  ReadOptional(j, "date", cfg.date);
  ReadOptional(j, "quon", cfg.quon);
  ReadOptional(j, "debug", cfg.debug);
  ReadOptional(j, "platform", cfg.platform);
  if (auto it = j.find("hot_update"); it != j.end() && it->is_boolean()) cfg.hot_update = it->get<bool>();
  if (!ParseDecimalInt32(cfg.res_code)) {
    if (error) *error = "res_code is not a decimal integer: " + cfg.res_code;
    return std::nullopt;
  }
  return cfg;
}

}  // namespace hearth
