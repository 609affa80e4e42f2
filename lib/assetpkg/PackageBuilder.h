#pragma once
// Builds a package from a content tree: collects the files under Assets/ with
// the tree's collect rules (each folder one bundle without a rule file), writes
// one bundle per group, scrambles the bundles when a key table is given, and
// signs the manifest. The result is written into any number of folders (the
// built-in package and the CDN folder hold the same files).
//
// Bad trees are refused with the reason: unreadable files or folders, names
// that are not plain project paths, symbolic links leading out of the tree,
// and two scripts under Assets/Lua with the same name (scripts are found by
// name alone).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/assetpkg/Manifest.h"

namespace assetpkg {

struct BuildOptions {
  std::string contentRoot;
  std::string packageName;
  std::string version;
  std::string secretKeyHex;          // 128 hex digits
  std::vector<uint8_t> scrambleKey;  // 16 entries; empty stores bundles plain
  // Called as files are read: (files done, files in all, the file).
  std::function<void(size_t done, size_t total, const std::string& file)> progress;
};

struct BuildOutput {
  Manifest manifest;
  std::vector<uint8_t> manifestFile;
  // Bundle file name and its stored (scrambled) bytes, in manifest order.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> bundleFiles;
};

bool BuildPackage(const BuildOptions& options, BuildOutput* out, std::string* error);

// Writes the version file, the manifest and the bundles into `folder` (made
// when missing). Each file is written to a temporary name and renamed, and the
// version file last, so a reader never sees a version whose files are missing.
bool WritePackageFolder(const BuildOutput& output, const std::string& folder, std::string* error);

// The file-safe form of a bundle name: lower case, other characters as '_'.
std::string BundleFileStem(const std::string& bundleName);

}  // namespace assetpkg
