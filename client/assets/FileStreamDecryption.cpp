#include "client/assets/FileStreamDecryption.h"

#include "client/assets/BundleStream.h"
#include "engine/core/Application.h"
#include "settings/BuildSettings.h"

// Made by the build from the key pair it generates (tools/pack).
namespace hearth_build {
const char* ContentSigningPublicKey();
}

namespace hearth {

std::unique_ptr<std::istream> FileStreamDecryption::OpenBundle(const assetpkg::DecryptFileInfo& info,
                                                               std::string* error) {
  auto stream = std::make_unique<BundleStream>();
  if (!stream->Open(info.fileLoadPath, error)) return nullptr;
  return stream;
}

int FileStreamDecryption::GetManagedReadBufferSize() { return 1024; }

bool FileStreamDecryption::ReadFileData(const assetpkg::DecryptFileInfo& info, std::vector<uint8_t>*,
                                        std::string* error) {
  if (error) *error = "FileStreamDecryption.ReadFileData is not implemented (" + info.bundleName + ")";
  return false;
}

bool FileStreamDecryption::ReadFileText(const assetpkg::DecryptFileInfo& info, std::string*, std::string* error) {
  if (error) *error = "FileStreamDecryption.ReadFileText is not implemented (" + info.bundleName + ")";
  return false;
}

std::string ContentSigningPublicKey() {
  std::string configured = settings::String("content_signing_public_key");
  return configured.empty() ? std::string(hearth_build::ContentSigningPublicKey()) : configured;
}

std::string BuiltinPackageRoot(const std::string& packageName) {
  std::string data = engine::Application::dataPath();
  if (!data.empty() && data.back() != '/') data += '/';
  return data + "yoo/" + packageName;
}

assetpkg::FileSystemParameters PackedFileSystemParameters(const std::string& root) {
  assetpkg::FileSystemParameters p;
  p.rootDirectory = root;
  p.decryption = std::make_shared<FileStreamDecryption>();
  p.signingPublicKey = ContentSigningPublicKey();
  return p;
}

}  // namespace hearth
