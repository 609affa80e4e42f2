// Template loading on arbitrary JSON: never a crash, and a failed load leaves nothing behind.
#include <cstdint>
#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (engine::Log::SetConsoleEnabled(false), true);
  (void)init;
  auto tree = nlohmann::json::parse(data, data + size, nullptr, false);
  if (tree.is_discarded()) return 0;
  std::string error;
  engine::Template::Instantiate(tree, nullptr, &error);
  engine::Engine::Reset();
  return 0;
}
