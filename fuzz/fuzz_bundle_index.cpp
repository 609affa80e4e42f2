// Bundle files from disk or a download: the index reader, then a read of every
// entry it accepted.
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lib/assetpkg/BundleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  assetpkg::BundleReader reader;
  std::string error;
  auto stream = std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size));
  if (!reader.Open(std::move(stream), &error)) return 0;
  std::vector<uint8_t> bytes;
  std::vector<assetpkg::BundleEntry> entries = reader.Entries();
  for (const auto& e : entries) reader.Read(e.path, &bytes, &error);
  return 0;
}
