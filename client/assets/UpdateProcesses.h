#pragma once
// The six package update steps. Each is one frame-stepped routine over the
// shared AssetsUpdateInfo that reports through one listener callback.
#include <string>

#include "client/assets/AssetsUpdate.h"

namespace hearth {

class ProcessInitializePackage : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                          std::shared_ptr<AssetsUpdateListener> listener) override;

  // <writable data folder>/yoo/<package>: the package's download cache.
  static std::string GetDefaultCachePackageRoot(const std::string& packageName);
  static std::string GetHostServerURL();
  // A different application build over an old cache clears the downloaded
  // bundles and manifests; the footprint is rewritten every time.
  static void CheckOverwriteInstallAndClearCache(const std::string& packageName);
  // The preferences key of the chosen package version for this build.
  static std::string VersionKey();
};

class ProcessRequestPackageVersion : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                          std::shared_ptr<AssetsUpdateListener> listener) override;

  // The version to use: `received` when the request succeeded (`requestOk`),
  // else the remembered one, never lower than the build's own `localResCode`.
  // Texts that are not decimal integers count as empty.
  static std::string ChooseVersion(bool requestOk, const std::string& received, const std::string& saved,
                                   const std::string& localResCode);
};

class ProcessUpdatePackageManifest : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                          std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessCreatePackageDownloader : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                          std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessDownloadPackageFiles : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                          std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessClearPackageCache : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                          std::shared_ptr<AssetsUpdateListener> listener) override;
  bool isClearPackageCache = false;
};

}  // namespace hearth
