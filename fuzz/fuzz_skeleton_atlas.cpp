// Atlas text reader on arbitrary input: never a crash; regions that read lie on their page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/skeleton/Atlas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto atlas = skeleton::Atlas::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!atlas) return 0;
  for (const auto& r : atlas->Regions())
    if (r->u < 0 || r->u2 > 1.0001f || r->v < 0 || r->v2 > 1.0001f) abort();
  return 0;
}
