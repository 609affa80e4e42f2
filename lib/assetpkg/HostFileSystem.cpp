#include "lib/assetpkg/HostFileSystem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/PackedFileSystem.h"
#include "lib/assetpkg/Sha256.h"

namespace fs = std::filesystem;

namespace assetpkg {

HostFileSystem::HostFileSystem(Manifest manifest, std::string bundleDir, std::string builtinDir,
                               std::shared_ptr<IDecryptionServices> decryption)
    : m_manifest(std::move(manifest)),
      m_bundleDir(std::move(bundleDir)),
      m_builtinDir(std::move(builtinDir)),
      m_decryption(std::move(decryption)) {}

std::string HostFileSystem::Describe() const {
  return "cached package " + m_manifest.packageName + " version " + m_manifest.version;
}

std::string HostFileSystem::LocateBundle(const std::string& bundleDir, const std::string& builtinDir,
                                         const std::string& fileName, int64_t size) {
  for (const std::string* dir : {&bundleDir, &builtinDir}) {
    if (dir->empty()) continue;
    std::string file = JoinInside(*dir, fileName);
    std::error_code ec;
    auto found = fs::file_size(file, ec);
    if (!ec && static_cast<int64_t>(found) == size) return file;
  }
  return {};
}

bool HostFileSystem::Mount(std::string* error) {
  m_catalog.clear();
  m_bundleOfPath.clear();
  m_bundles = std::vector<BundleState>(m_manifest.bundles.size());
  for (size_t i = 0; i < m_manifest.bundles.size(); ++i) {
    const ManifestBundle& b = m_manifest.bundles[i];
    m_bundles[i].file = LocateBundle(m_bundleDir, m_builtinDir, b.fileName, b.size);
    if (m_bundles[i].file.empty()) {
      *error = Describe() + " lacks bundle file " + b.fileName + " (bundle " + b.name + ")";
      return false;
    }
    for (const ManifestAsset& a : b.assets) {
      m_catalog.push_back({a.path, b.name});
      m_bundleOfPath.emplace(a.path, i);
    }
  }
  std::sort(m_catalog.begin(), m_catalog.end(),
            [](const CatalogEntry& a, const CatalogEntry& b) { return a.path < b.path; });
  return true;
}

bool HostFileSystem::OpenBundle(size_t index, std::string* error) const {
  BundleState& state = m_bundles[index];
  const ManifestBundle& b = m_manifest.bundles[index];
  if (!state.refusal.empty()) {
    *error = state.refusal;
    return false;
  }
  if (state.reader.IsOpen()) return true;
  if (!state.verified) {
    std::string hex, why;
    if (!Sha256::HexOfFile(state.file, &hex, &why)) {
      *error = "bundle " + b.name + ": " + why;
      return false;
    }
    if (hex != b.sha256) {
      state.refusal = "bundle file " + b.fileName + " (bundle " + b.name +
                      ") does not match its SHA-256 in the manifest; it is refused";
      // A damaged download leaves the cache so that the next check fetches it again.
      if (state.file.rfind(m_bundleDir, 0) == 0) {
        std::error_code ec;
        fs::remove(state.file, ec);
        state.refusal += " and deleted from the cache";
        if (m_onDeleted) m_onDeleted(b.fileName);
      }
      LogError(state.refusal);
      *error = state.refusal;
      return false;
    }
    state.verified = true;
  }
  return OpenListedBundle(b, state.file, m_decryption.get(), "", &state.reader, &state.refusal, error);
}

bool HostFileSystem::ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const {
  auto it = m_bundleOfPath.find(path);
  if (it == m_bundleOfPath.end()) {
    *error = path + " is not in " + Describe();
    return false;
  }
  if (!OpenBundle(it->second, error)) return false;
  return m_bundles[it->second].reader.Read(path, bytes, error);
}

}  // namespace assetpkg
