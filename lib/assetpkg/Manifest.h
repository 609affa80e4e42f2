#pragma once
// Package manifests: the signed list of a package version's bundles.
//
// On-disk layout of a built package (the same files in both places):
//
//   built-in package, inside the packaged data folder:
//     <data>/yoo/<package>/PackageManifest_<package>.version       version text ("3")
//     <data>/yoo/<package>/PackageManifest_<package>_<version>.bytes  signed manifest
//     <data>/yoo/<package>/<bundle file>                            scrambled bundles
//   CDN folder, ready to serve:
//     <cdn>/<platform>/<app version>/<folder>/<same files as above>
//   download cache (host play mode), below the package's cache root:
//     <persistent>/yoo/<package>/ManifestFiles/...  version and manifest files
//     <persistent>/yoo/<package>/BundleFiles/...    bundle files
//
// Bundle file names are single plain names ("assets_lua_1f2e3d4c5b6a7988.bundle":
// the bundle name made file-safe plus the first 16 hex digits of its SHA-256), so
// a changed bundle gets a new name and never overwrites an older version's file.
//
// Manifest file (see docs/formats.md): the 8 bytes "HMANIFST", the 64-byte
// Ed25519 signature of the body, then the body: UTF-8 JSON with the package
// name, version and bundles. The signature is checked against the build's
// public key before the body is even parsed; each bundle's SHA-256 and size are
// of the file as stored (scrambled), so a download is checked without reading
// its content.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assetpkg {

struct ManifestAsset {
  std::string path;  // project-relative, also its full address ("Assets/Lua/Main.lua")
  std::string type;  // natural type name at pack time ("TextAsset", "GameObject", ...)
};

struct ManifestBundle {
  std::string name;                       // bundle name from the collect rules ("Assets/Lua")
  std::string fileName;                   // plain file name of the bundle file (IsSafeFileName holds)
  int64_t size = 0;                       // bytes of the stored file
  std::string sha256;                     // 64 lower-case hex digits of the stored file
  std::vector<ManifestAsset> assets;      // sorted by path
  std::vector<std::string> dependencies;  // other bundles its templates use, sorted
};

struct Manifest {
  static constexpr int kFormat = 1;
  std::string packageName;
  std::string version;
  std::vector<ManifestBundle> bundles;  // sorted by name

  // Index of the bundle of that name, or -1.
  int FindBundle(std::string_view name) const;
  int64_t TotalBytes() const;
};

// "PackageManifest_<package>.version": holds the newest version's text.
std::string VersionFileName(std::string_view packageName);
// "PackageManifest_<package>_<version>.bytes".
std::string ManifestFileName(std::string_view packageName, std::string_view version);

// True for a name that can only ever mean a file directly inside its folder:
// 1 to 200 characters of [A-Za-z0-9._-], not starting with '.', so no path
// separators, no "..", no absolute or drive paths. False with `why` otherwise.
bool IsSafeFileName(std::string_view name, std::string* why = nullptr);
// `root` + "/" + `name` when the name is safe; empty (with `why`) when it is not.
std::string JoinInside(const std::string& root, std::string_view name, std::string* why = nullptr);

// A version text: 1 to 32 characters of [A-Za-z0-9._-] (it becomes part of a
// file name), normally a decimal integer.
bool IsValidVersionText(std::string_view version, std::string* why = nullptr);

// Public keys travel as 64 hex digits, secret keys as 128.
bool DecodeHex(std::string_view hex, std::vector<uint8_t>* out);
std::string EncodeHex(std::span<const uint8_t> bytes);

// SHA-256 as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);

// Verifies the signature of a manifest file's bytes against `publicKeyHex`, then
// parses and checks the body: known format, package and version present, every
// bundle name a well-formed address listed once, every file name safe and
// unique, sizes >= 0, hashes 64 hex digits, asset paths well-formed and each in
// one bundle only, dependencies naming listed bundles. False with `error` on the
// first problem; `out` is only written on success.
bool ParseManifest(std::span<const uint8_t> fileBytes, std::string_view publicKeyHex, Manifest* out,
                   std::string* error);

// The body JSON of a manifest (deterministic: same manifest, same bytes).
std::string ManifestBody(const Manifest& manifest);
// The manifest file: magic, Ed25519 signature of the body made with
// `secretKeyHex` (128 hex digits), body. False with `error` for a bad key.
bool SignManifest(const Manifest& manifest, std::string_view secretKeyHex, std::vector<uint8_t>* fileBytes,
                  std::string* error);

// The same for a body given as text (tools and fuzzing of the body parser).
bool SignManifestBody(std::string_view body, std::string_view secretKeyHex, std::vector<uint8_t>* fileBytes,
                      std::string* error);

// A new signing key pair as hex text.
bool GenerateSigningKeys(std::string* publicKeyHex, std::string* secretKeyHex, std::string* error);

}  // namespace assetpkg
