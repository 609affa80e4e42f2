#pragma once
// The decryption service of the package: opens bundle files through a
// BundleStream, so the package reads plain bytes from scrambled files. Also the
// parameters of the built-in (packed) file system under the packaged data
// folder, and the content signing public key packages are checked against.
#include <memory>
#include <string>
#include <vector>

#include "lib/assetpkg/Package.h"
#include "lib/assetpkg/Services.h"

namespace hearth {

class FileStreamDecryption : public assetpkg::IDecryptionServices {
 public:
  // A BundleStream on the file's load path, kept open by the package while the
  // bundle is in use; null with `error` when the file cannot be opened.
  std::unique_ptr<std::istream> OpenBundle(const assetpkg::DecryptFileInfo& info, std::string* error) override;

  // The size of the reads bundle loads make from the stream.
  static int GetManagedReadBufferSize();
  // Raw-file reads are not part of this service (the package holds no raw
  // files): always false with a "not implemented" error.
  bool ReadFileData(const assetpkg::DecryptFileInfo& info, std::vector<uint8_t>* bytes, std::string* error);
  bool ReadFileText(const assetpkg::DecryptFileInfo& info, std::string* text, std::string* error);
};

// The hex Ed25519 public key of content signing: the build setting
// "content_signing_public_key", or, when that is empty, the key made for this
// build by the packer (the demo and the tests are signed with it).
std::string ContentSigningPublicKey();

// The built-in package folder: <packaged data folder>/yoo/<package>.
std::string BuiltinPackageRoot(const std::string& packageName);

// File-system parameters of a built package in `root`: the folder, a
// FileStreamDecryption and the signing key.
assetpkg::FileSystemParameters PackedFileSystemParameters(const std::string& root);

}  // namespace hearth
