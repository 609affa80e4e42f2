#pragma once
// The content of host play: one verified manifest whose bundle files lie in the
// download cache ("BundleFiles" under the cache root) or, when the application
// ships the same file, in the built-in package folder. Bundle file names carry
// their content hash, so a name means the same bytes in both places. Mounting
// checks every bundle is present with its listed size; a bundle's SHA-256 is
// checked the first time it is opened. A cached file that fails the check is
// deleted (the next update check downloads it again) and stays refused.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/assetpkg/BundleFile.h"
#include "lib/assetpkg/FileSystem.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/Services.h"

namespace assetpkg {

class HostFileSystem : public IFileSystem {
 public:
  HostFileSystem(Manifest manifest, std::string bundleDir, std::string builtinDir,
                 std::shared_ptr<IDecryptionServices> decryption);

  std::string Describe() const override;
  bool Mount(std::string* error) override;
  const std::vector<CatalogEntry>& Catalog() const override { return m_catalog; }
  bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const override;
  std::string ContentVersion() const override { return m_manifest.version; }

  const Manifest& GetManifest() const { return m_manifest; }
  // Told the name of a cached bundle file deleted for failing its check.
  void SetDeletedCallback(std::function<void(const std::string&)> callback) { m_onDeleted = std::move(callback); }
  // Where the bundle file of that name is read from: the cache when it holds
  // the file, else the built-in folder; empty when neither has it with `size`.
  static std::string LocateBundle(const std::string& bundleDir, const std::string& builtinDir,
                                  const std::string& fileName, int64_t size);

 private:
  struct BundleState {
    bool verified = false;
    std::string refusal;
    std::string file;
    BundleReader reader;
  };
  bool OpenBundle(size_t index, std::string* error) const;

  Manifest m_manifest;
  std::string m_bundleDir;
  std::string m_builtinDir;
  std::shared_ptr<IDecryptionServices> m_decryption;
  std::vector<CatalogEntry> m_catalog;
  std::unordered_map<std::string, size_t> m_bundleOfPath;
  mutable std::vector<BundleState> m_bundles;
  std::function<void(const std::string&)> m_onDeleted;
};

}  // namespace assetpkg
