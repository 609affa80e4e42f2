#pragma once
// Module-private pieces of host play: the cache layout below a package's cache
// root, the index of cached bundle files, and the manifest diff.
//
//   <root>/ManifestFiles/PackageManifest_<pkg>_<version>.bytes  signed manifests (as served)
//   <root>/ManifestFiles/PackageManifest_<pkg>.version          the newest version whose every
//                                                             bundle is in place and verified
//   <root>/BundleFiles/<bundle file>                          verified bundle files
//   <root>/BundleFiles/<bundle file>.part / .journal          a download in progress
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/assetpkg/Downloader.h"
#include "lib/assetpkg/Manifest.h"

namespace assetpkg {

struct CacheLayout {
  std::string root, bundleDir, manifestDir;
  explicit CacheLayout(const std::string& cacheRoot)
      : root(cacheRoot), bundleDir(cacheRoot + "/BundleFiles"), manifestDir(cacheRoot + "/ManifestFiles") {}
};

// Bundle files in the cache folder with their sizes (no partial files).
struct CacheIndex {
  std::unordered_map<std::string, int64_t> files;
  void Scan(const std::string& bundleDir);
  bool Has(const std::string& fileName, int64_t size) const {
    auto it = files.find(fileName);
    return it != files.end() && it->second == size;
  }
};

// Manifest entries a manifest update diffs per frame.
inline constexpr size_t kDiffSlice = 4096;

// Appends the missing files among entries [begin, end) of `target`.
void AppendMissingFiles(const Manifest& target, size_t begin, size_t end,
                        const std::unordered_set<std::string>& builtinFiles, const CacheIndex& cache,
                        const std::string& bundleDir, std::vector<DownloadFile>* out);

// The files of `target` that neither the cache (right size) nor the built-in
// package (same content-named file) holds, in manifest order.
std::vector<DownloadFile> MissingFiles(const Manifest& target, const std::unordered_set<std::string>& builtinFiles,
                                       const CacheIndex& cache, const std::string& bundleDir);

}  // namespace assetpkg
