#pragma once
// A built package in a folder (the built-in package under the packaged data
// folder, or a copy of a CDN folder): the version file, the signed manifest and
// the bundle files named in it (layout in Manifest.h). Mounting reads the
// version, verifies the manifest's signature and checks every bundle file is
// present with its listed size. A bundle's SHA-256 is checked the first time
// it is opened, before anything is read from it; a bundle that fails stays
// refused. Bundles are opened through the decryption service when one is given
// (the stored files are scrambled), else read as plain files.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/assetpkg/BundleFile.h"
#include "lib/assetpkg/FileSystem.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/Services.h"

namespace assetpkg {

class PackedFileSystem : public IFileSystem {
 public:
  // `version` empty: the version the folder's version file names.
  PackedFileSystem(std::string root, std::string packageName, std::string publicKeyHex,
                   std::shared_ptr<IDecryptionServices> decryption, std::string version = {});

  std::string Describe() const override;
  bool Mount(std::string* error) override;
  const std::vector<CatalogEntry>& Catalog() const override { return m_catalog; }
  bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const override;
  std::string ContentVersion() const override { return m_manifest.version; }

  const Manifest& GetManifest() const { return m_manifest; }
  // Bundles open now (loaded assets keep no bundle open; tests and diagnostics).
  size_t OpenBundleCount() const;
  // Closes every open bundle stream; they reopen (without hashing again) on use.
  void CloseBundles();

 private:
  struct BundleState {
    bool verified = false;
    std::string refusal;  // set once the file failed its check
    BundleReader reader;
  };
  bool OpenBundle(int index, std::string* error) const;

  std::string m_root;
  std::string m_packageName;
  std::string m_publicKey;
  std::shared_ptr<IDecryptionServices> m_decryption;
  std::string m_wantedVersion;
  Manifest m_manifest;
  std::vector<CatalogEntry> m_catalog;
  std::map<std::string, int, std::less<>> m_bundleOfPath;  // path -> manifest bundle index
  mutable std::vector<BundleState> m_bundles;
};

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);

// Opens the bundle file `file` of manifest bundle `b` (through `decryption`
// when one is set) into `reader`, and checks that it holds every asset the
// manifest lists for it. On failure `*error` says why, and `*refusal` is set as
// well when the file itself is at fault (its index or its contents), so that it
// is refused from then on. `badIndexHint` is added to an unreadable index.
bool OpenListedBundle(const ManifestBundle& b, const std::string& file, IDecryptionServices* decryption,
                      const std::string& badIndexHint, BundleReader* reader, std::string* refusal,
                      std::string* error);

}  // namespace assetpkg
