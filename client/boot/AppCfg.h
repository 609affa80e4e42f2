#pragma once
// One version configuration: the JSON object of "yoo/skarnPkg/Config.txt"
// (shipped) or "/yoo/Config.txt" (downloaded). Unknown keys are ignored and a
// missing key keeps its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

class AppCfg {
 public:
  std::string app_ver = "1.0.0";
  std::string app_ver_batch = "0";
  std::string res_code = "0";
  std::optional<std::string> date;
  bool hot_update = false;
  std::optional<std::string> quon;
  std::optional<std::string> debug;
  std::optional<std::string> platform;

  // The parsed resource code; parsed on first read (again while it is 0) and
  // logged on every read.
  int32_t res_code_int();

  // Reads a configuration text. Text that is not a JSON object, or whose
  // res_code is not a decimal 32-bit integer, reads as no configuration.
  static std::optional<AppCfg> Parse(std::string_view text, std::string* error = nullptr);

 private:
  int32_t res_code_i = 0;
};

// Parses a decimal 32-bit signed integer the whole text must spell.
std::optional<int32_t> ParseDecimalInt32(std::string_view text);

}  // namespace hearth
