// Version configuration text: parses or reads as none, never a crash.
#include <cstdint>
#include <string_view>

#include "client/boot/AppCfg.h"
#include "engine/core/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (engine::Log::SetConsoleEnabled(false), true);
  (void)init;
  auto cfg = hearth::AppCfg::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (cfg) cfg->res_code_int();
  return 0;
}
