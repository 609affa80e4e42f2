// LZMA-alone decoder: any bytes either decode or throw (the round trip of
// decoded data is left to the unit tests: encoder set-up is slow).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "client/data/LZMASDK.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  try {
    std::string out = hearth::LZMASDK::Decompress(in);
    (void)hearth::LZMASDK::DecompressMemoryZMA(in, true);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
