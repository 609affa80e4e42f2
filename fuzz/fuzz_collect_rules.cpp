// Collection-rule files and address checks on arbitrary text.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/assetpkg/CollectRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  assetpkg::CollectRules rules;
  std::string error;
  if (assetpkg::CollectRules::Parse(text, &rules, &error)) rules.BundleOf(text);
  assetpkg::DefaultBundleOf(text);
  return 0;
}
