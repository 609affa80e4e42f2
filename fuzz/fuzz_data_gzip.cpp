// gzip decoder: any bytes either decode or throw; what decodes round-trips.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "client/data/GZipHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  try {
    std::string out = hearth::GZipHelper::Decompress(in);
    if (hearth::GZipHelper::Decompress(hearth::GZipHelper::Compress(out)) != out) std::abort();
    (void)hearth::GZipHelper::DecompressString(in);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
