#include "lib/assetpkg/PackedFileSystem.h"

#include "lib/assetpkg/Sha256.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace assetpkg {

namespace {

std::string Trimmed(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  const char* space = " \t\r\n";
  size_t b = text.find_first_not_of(space);
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(space);
  return text.substr(b, e - b + 1);
}

// SHA-256 of a file streamed in blocks, so big bundles need no big buffer
// (the processor's SHA instructions where it has them: bundles are hashed on
// every start before their first read).
bool HashFile(const std::string& path, std::string* hex, int64_t* size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  Sha256 hash;
  std::vector<uint8_t> block(1 << 18);
  int64_t total = 0;
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) {
    hash.Update(block.data(), n);
    total += static_cast<int64_t>(n);
  }
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return false;
  *hex = Sha256::Hex(hash.Final());
  *size = total;
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

PackedFileSystem::PackedFileSystem(std::string root, std::string packageName, std::string publicKeyHex,
                                   std::shared_ptr<IDecryptionServices> decryption, std::string version)
    : m_root(std::move(root)),
      m_packageName(std::move(packageName)),
      m_publicKey(std::move(publicKeyHex)),
      m_decryption(std::move(decryption)),
      m_wantedVersion(std::move(version)) {}

std::string PackedFileSystem::Describe() const { return "built package " + m_root; }

bool PackedFileSystem::Mount(std::string* error) {
  m_catalog.clear();
  m_bundleOfPath.clear();
  m_bundles.clear();
  m_manifest = Manifest{};
  std::string why;
  if (m_root.empty()) {
    *error = "no package folder given";
    return false;
  }
  if (!IsSafeFileName(m_packageName, &why)) {
    *error = "package name \"" + m_packageName + "\" cannot name package files: " + why;
    return false;
  }
  std::string version = m_wantedVersion;
  if (version.empty()) {
    std::vector<uint8_t> text;
    std::string versionFile = JoinInside(m_root, VersionFileName(m_packageName));
    if (!ReadWholeFile(versionFile, &text)) {
      *error = Describe() + " has no version file " + VersionFileName(m_packageName);
      return false;
    }
    version = Trimmed(text);
  }
  if (!IsValidVersionText(version, &why)) {
    *error = Describe() + ": bad package version \"" + version + "\": " + why;
    return false;
  }
  std::string manifestName = ManifestFileName(m_packageName, version);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(JoinInside(m_root, manifestName), &bytes)) {
    *error = Describe() + " has no manifest " + manifestName;
    return false;
  }
  Manifest manifest;
  if (!ParseManifest(bytes, m_publicKey, &manifest, &why)) {
    *error = Describe() + ": " + manifestName + ": " + why;
    return false;
  }
  if (manifest.packageName != m_packageName || manifest.version != version) {
    *error = Describe() + ": " + manifestName + " is the manifest of package " + manifest.packageName + " version " +
             manifest.version;
    return false;
  }
  for (const ManifestBundle& b : manifest.bundles) {
    std::error_code ec;
    std::string file = JoinInside(m_root, b.fileName);
    auto size = fs::file_size(file, ec);
    if (ec) {
      *error = Describe() + " lacks bundle file " + b.fileName + " (bundle " + b.name + ")";
      return false;
    }
    if (static_cast<int64_t>(size) != b.size) {
      *error = Describe() + ": bundle file " + b.fileName + " has " + std::to_string(size) +
               " bytes, the manifest says " + std::to_string(b.size);
      return false;
    }
  }
  for (size_t i = 0; i < manifest.bundles.size(); ++i) {
    for (const ManifestAsset& a : manifest.bundles[i].assets) {
      m_catalog.push_back({a.path, manifest.bundles[i].name});
      m_bundleOfPath.emplace(a.path, static_cast<int>(i));
    }
  }
  std::sort(m_catalog.begin(), m_catalog.end(),
            [](const CatalogEntry& a, const CatalogEntry& b) { return a.path < b.path; });
  m_bundles = std::vector<BundleState>(manifest.bundles.size());
  m_manifest = std::move(manifest);
  return true;
}

bool PackedFileSystem::OpenBundle(int index, std::string* error) const {
  BundleState& state = m_bundles[index];
  const ManifestBundle& b = m_manifest.bundles[index];
  if (!state.refusal.empty()) {
    *error = state.refusal;
    return false;
  }
  if (state.reader.IsOpen()) return true;
  std::string file = JoinInside(m_root, b.fileName);
  if (!state.verified) {
    std::string hex;
    int64_t size = 0;
    if (!HashFile(file, &hex, &size)) {
      *error = "cannot read bundle file " + b.fileName;
      return false;
    }
    if (size != b.size || hex != b.sha256) {
      state.refusal = "bundle file " + b.fileName + " (bundle " + b.name +
                      ") does not match its SHA-256 in the manifest; it is refused";
      *error = state.refusal;
      return false;
    }
    state.verified = true;
  }
  // The file matched its hash, so a bad index means it was scrambled with
  // another key table than the one it is read with.
  const std::string hint = m_decryption ? " (read with another bundle key table than it was packed with?)" : "";
  return OpenListedBundle(b, file, m_decryption.get(), hint, &state.reader, &state.refusal, error);
}

bool OpenListedBundle(const ManifestBundle& b, const std::string& file, IDecryptionServices* decryption,
                      const std::string& badIndexHint, BundleReader* reader, std::string* refusal,
                      std::string* error) {
  std::unique_ptr<std::istream> stream;
  std::string why;
  if (decryption) {
    stream = decryption->OpenBundle(DecryptFileInfo{b.name, file, 0}, &why);
  } else {
    auto plain = std::make_unique<std::ifstream>(file, std::ios::binary);
    if (*plain)
      stream = std::move(plain);
    else
      why = "cannot open " + file;
  }
  if (!stream) {
    *error = "bundle " + b.name + ": " + why;
    return false;
  }
  if (!reader->Open(std::move(stream), &why)) {
    *refusal = "bundle file " + b.fileName + " (bundle " + b.name + "): " + why + badIndexHint;
    *error = *refusal;
    return false;
  }
  // The bundle must hold exactly what the manifest says it holds.
  for (const ManifestAsset& a : b.assets) {
    if (!reader->Find(a.path)) {
      reader->Close();
      *refusal = "bundle file " + b.fileName + " lacks " + a.path + " listed in the manifest";
      *error = *refusal;
      return false;
    }
  }
  return true;
}

bool PackedFileSystem::ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const {
  auto it = m_bundleOfPath.find(path);
  if (it == m_bundleOfPath.end()) {
    *error = path + " is not in " + Describe();
    return false;
  }
  if (!OpenBundle(it->second, error)) return false;
  std::string why;
  if (!m_bundles[it->second].reader.Read(path, bytes, &why)) {
    *error = why + " (" + m_manifest.bundles[it->second].fileName + ")";
    return false;
  }
  return true;
}

size_t PackedFileSystem::OpenBundleCount() const {
  return static_cast<size_t>(
      std::count_if(m_bundles.begin(), m_bundles.end(), [](const BundleState& s) { return s.reader.IsOpen(); }));
}

void PackedFileSystem::CloseBundles() {
  for (BundleState& s : m_bundles) s.reader.Close();
}

}  // namespace assetpkg
