// Manifest bodies: the input is signed with a key made at start-up, so the
// parser behind the signature check sees every input.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/assetpkg/Manifest.h"

namespace {
struct Keys {
  std::string publicHex, secretHex;
  Keys() {
    std::string error;
    assetpkg::GenerateSigningKeys(&publicHex, &secretHex, &error);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Keys keys;
  std::vector<uint8_t> file;
  std::string error;
  if (!assetpkg::SignManifestBody(std::string_view(reinterpret_cast<const char*>(data), size), keys.secretHex, &file,
                                  &error))
    return 0;
  assetpkg::Manifest out;
  assetpkg::ParseManifest(file, keys.publicHex, &out, &error);
  // Unsigned or altered: the same input without a valid signature is refused.
  if (!file.empty()) file[8] ^= 1;
  if (assetpkg::ParseManifest(file, keys.publicHex, &out, &error)) __builtin_trap();
  return 0;
}
