#pragma once
// Services a package is given at initialisation: where remote files come from,
// and how scrambled bundle files are read. Plain content folders use neither;
// they are stored in the file-system parameters for the packed and cached file
// systems.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace assetpkg {

// Addresses of package files on the host: a main and a fallback server.
class IRemoteServices {
 public:
  virtual ~IRemoteServices() = default;
  virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
  virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
};

// One bundle file to open.
struct DecryptFileInfo {
  std::string bundleName;
  std::string fileLoadPath;  // where the file is on disk
  uint32_t fileLoadCRC = 0;
};

// Opens bundle files with their scramble undone.
class IDecryptionServices {
 public:
  virtual ~IDecryptionServices() = default;
  // A seekable stream of the plain bytes, open for as long as the bundle is
  // loaded; null with `error` when the file cannot be opened.
  virtual std::unique_ptr<std::istream> OpenBundle(const DecryptFileInfo& info, std::string* error) = 0;
};

}  // namespace assetpkg
