#include "lib/assetpkg/Manifest.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "lib/assetpkg/Address.h"

namespace assetpkg {

namespace {

constexpr char kMagic[8] = {'H', 'M', 'A', 'N', 'I', 'F', 'S', 'T'};
constexpr size_t kHeaderSize = sizeof(kMagic) + crypto_sign_BYTES;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool IsFileChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool IsLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Reads a required string member of a JSON object.
bool GetString(const nlohmann::json& obj, const char* key, std::string* out, std::string* error,
               const std::string& where) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return Fail(error, where + ": \"" + key + "\" is missing or not text");
  *out = it->get<std::string>();
  return true;
}

bool ParseBody(std::string_view body, Manifest* out, std::string* error) {
  nlohmann::json root = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return Fail(error, "the manifest body is not a JSON object");
  auto format = root.find("format");
  if (format == root.end() || !format->is_number_integer() || format->get<int>() != Manifest::kFormat)
    return Fail(error, "unknown manifest format (expected " + std::to_string(Manifest::kFormat) + ")");
  Manifest m;
  std::string why;
  if (!GetString(root, "package", &m.packageName, error, "manifest")) return false;
  if (m.packageName.empty() || !IsSafeFileName(m.packageName, &why))
    return Fail(error, "manifest: bad package name \"" + m.packageName + "\"" + (why.empty() ? "" : ": " + why));
  if (!GetString(root, "version", &m.version, error, "manifest")) return false;
  if (!IsValidVersionText(m.version, &why)) return Fail(error, "manifest: bad version: " + why);
  auto bundles = root.find("bundles");
  if (bundles == root.end() || !bundles->is_array()) return Fail(error, "manifest: \"bundles\" is not a list");

  std::set<std::string> names, files, paths;
  for (size_t i = 0; i < bundles->size(); ++i) {
    const nlohmann::json& b = (*bundles)[i];
    std::string where = "manifest bundle " + std::to_string(i);
    if (!b.is_object()) return Fail(error, where + " is not an object");
    ManifestBundle mb;
    if (!GetString(b, "name", &mb.name, error, where)) return false;
    where += " (" + mb.name + ")";
    if (!IsWellFormedAddress(mb.name, &why)) return Fail(error, where + ": bad bundle name: " + why);
    if (!names.insert(mb.name).second) return Fail(error, where + ": listed twice");
    if (!GetString(b, "file", &mb.fileName, error, where)) return false;
    if (!IsSafeFileName(mb.fileName, &why)) return Fail(error, where + ": file name \"" + mb.fileName + "\": " + why);
    if (!files.insert(mb.fileName).second) return Fail(error, where + ": file " + mb.fileName + " used twice");
    auto size = b.find("size");
    if (size == b.end() || !size->is_number_integer() || size->get<int64_t>() < 0)
      return Fail(error, where + ": \"size\" is missing or negative");
    mb.size = size->get<int64_t>();
    if (!GetString(b, "sha256", &mb.sha256, error, where)) return false;
    if (mb.sha256.size() != 64 || !IsLowerHex(mb.sha256))
      return Fail(error, where + ": \"sha256\" is not 64 lower-case hex digits");
    auto assets = b.find("assets");
    if (assets == b.end() || !assets->is_array()) return Fail(error, where + ": \"assets\" is not a list");
    for (const nlohmann::json& a : *assets) {
      ManifestAsset ma;
      if (!a.is_object()) return Fail(error, where + ": an asset entry is not an object");
      if (!GetString(a, "path", &ma.path, error, where)) return false;
      if (!IsWellFormedAddress(ma.path, &why)) return Fail(error, where + ": asset \"" + ma.path + "\": " + why);
      if (!paths.insert(ma.path).second) return Fail(error, where + ": asset " + ma.path + " is listed twice");
      if (!GetString(a, "type", &ma.type, error, where)) return false;
      mb.assets.push_back(std::move(ma));
    }
    std::sort(mb.assets.begin(), mb.assets.end(),
              [](const ManifestAsset& x, const ManifestAsset& y) { return x.path < y.path; });
    auto deps = b.find("dependencies");
    if (deps != b.end()) {
      if (!deps->is_array()) return Fail(error, where + ": \"dependencies\" is not a list");
      for (const nlohmann::json& d : *deps) {
        if (!d.is_string()) return Fail(error, where + ": a dependency is not text");
        mb.dependencies.push_back(d.get<std::string>());
      }
      std::sort(mb.dependencies.begin(), mb.dependencies.end());
    }
    m.bundles.push_back(std::move(mb));
  }
  for (const ManifestBundle& mb : m.bundles) {
    for (const std::string& d : mb.dependencies) {
      if (!names.count(d) || d == mb.name)
        return Fail(error, "manifest bundle " + mb.name + ": dependency \"" + d + "\" is not another listed bundle");
    }
  }
  std::sort(m.bundles.begin(), m.bundles.end(),
            [](const ManifestBundle& x, const ManifestBundle& y) { return x.name < y.name; });
  *out = std::move(m);
  return true;
}

}  // namespace

int Manifest::FindBundle(std::string_view name) const {
  auto it = std::lower_bound(bundles.begin(), bundles.end(), name,
                             [](const ManifestBundle& b, std::string_view n) { return b.name < n; });
  return it != bundles.end() && it->name == name ? static_cast<int>(it - bundles.begin()) : -1;
}

int64_t Manifest::TotalBytes() const {
  int64_t total = 0;
  for (const ManifestBundle& b : bundles) total += b.size;
  return total;
}

std::string VersionFileName(std::string_view packageName) {
  return "PackageManifest_" + std::string(packageName) + ".version";
}

std::string ManifestFileName(std::string_view packageName, std::string_view version) {
  return "PackageManifest_" + std::string(packageName) + "_" + std::string(version) + ".bytes";
}

bool IsSafeFileName(std::string_view name, std::string* why) {
  if (name.empty()) return Fail(why, "the name is empty");
  if (name.size() > 200) return Fail(why, "the name is longer than 200 characters");
  if (name[0] == '.') return Fail(why, "the name starts with '.'");
  for (char c : name) {
    if (c == '/' || c == '\\') return Fail(why, "the name holds a path separator");
    if (!IsFileChar(c)) return Fail(why, "the name holds a character outside [A-Za-z0-9._-]");
  }
  return true;
}

std::string JoinInside(const std::string& root, std::string_view name, std::string* why) {
  if (!IsSafeFileName(name, why)) return {};
  if (root.empty()) return std::string(name);
  return root.back() == '/' ? root + std::string(name) : root + "/" + std::string(name);
}

bool IsValidVersionText(std::string_view version, std::string* why) {
  if (version.empty()) return Fail(why, "the version is empty");
  if (version.size() > 32) return Fail(why, "the version is longer than 32 characters");
  if (!std::all_of(version.begin(), version.end(), IsFileChar))
    return Fail(why, "the version holds a character outside [A-Za-z0-9._-]");
  if (version[0] == '.') return Fail(why, "the version starts with '.'");
  return true;
}

bool DecodeHex(std::string_view hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2) return false;
  out->clear();
  out->reserve(hex.size() / 2);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

std::string EncodeHex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = digits[bytes[i] >> 4];
    text[2 * i + 1] = digits[bytes[i] & 15];
  }
  return text;
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  SodiumReady();
  uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return EncodeHex(digest);
}

bool ParseManifest(std::span<const uint8_t> fileBytes, std::string_view publicKeyHex, Manifest* out,
                   std::string* error) {
  if (!SodiumReady()) return Fail(error, "the signature library did not start");
  std::vector<uint8_t> key;
  if (!DecodeHex(publicKeyHex, &key) || key.size() != crypto_sign_PUBLICKEYBYTES)
    return Fail(error, "no valid content signing public key is configured (need 64 hex digits)");
  if (fileBytes.size() < kHeaderSize || std::memcmp(fileBytes.data(), kMagic, sizeof(kMagic)) != 0)
    return Fail(error, "not a manifest file (bad header)");
  const uint8_t* signature = fileBytes.data() + sizeof(kMagic);
  std::span<const uint8_t> body = fileBytes.subspan(kHeaderSize);
  if (crypto_sign_verify_detached(signature, body.data(), body.size(), key.data()) != 0)
    return Fail(error, "the manifest signature does not verify: the manifest was altered or signed with another key");
  return ParseBody(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), out, error);
}

std::string ManifestBody(const Manifest& manifest) {
  nlohmann::json root = nlohmann::json::object();
  root["format"] = Manifest::kFormat;
  root["package"] = manifest.packageName;
  root["version"] = manifest.version;
  nlohmann::json bundles = nlohmann::json::array();
  for (const ManifestBundle& b : manifest.bundles) {
    nlohmann::json jb = nlohmann::json::object();
    jb["name"] = b.name;
    jb["file"] = b.fileName;
    jb["size"] = b.size;
    jb["sha256"] = b.sha256;
    nlohmann::json assets = nlohmann::json::array();
    for (const ManifestAsset& a : b.assets) assets.push_back({{"path", a.path}, {"type", a.type}});
    jb["assets"] = std::move(assets);
    jb["dependencies"] = b.dependencies;
    bundles.push_back(std::move(jb));
  }
  root["bundles"] = std::move(bundles);
  return root.dump(1);
}

bool SignManifest(const Manifest& manifest, std::string_view secretKeyHex, std::vector<uint8_t>* fileBytes,
                  std::string* error) {
  return SignManifestBody(ManifestBody(manifest), secretKeyHex, fileBytes, error);
}

bool SignManifestBody(std::string_view body, std::string_view secretKeyHex, std::vector<uint8_t>* fileBytes,
                      std::string* error) {
  if (!SodiumReady()) return Fail(error, "the signature library did not start");
  std::vector<uint8_t> key;
  if (!DecodeHex(secretKeyHex, &key) || key.size() != crypto_sign_SECRETKEYBYTES)
    return Fail(error, "the signing key is not 128 hex digits");
  fileBytes->assign(kMagic, kMagic + sizeof(kMagic));
  fileBytes->resize(kHeaderSize);
  crypto_sign_detached(fileBytes->data() + sizeof(kMagic), nullptr, reinterpret_cast<const uint8_t*>(body.data()),
                       body.size(), key.data());
  fileBytes->insert(fileBytes->end(), body.begin(), body.end());
  sodium_memzero(key.data(), key.size());
  return true;
}

bool GenerateSigningKeys(std::string* publicKeyHex, std::string* secretKeyHex, std::string* error) {
  if (!SodiumReady()) return Fail(error, "the signature library did not start");
  uint8_t pk[crypto_sign_PUBLICKEYBYTES];
  uint8_t sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  *publicKeyHex = EncodeHex(pk);
  *secretKeyHex = EncodeHex(sk);
  sodium_memzero(sk, sizeof(sk));
  return true;
}

}  // namespace assetpkg
