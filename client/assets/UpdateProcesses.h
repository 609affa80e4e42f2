#pragma once
// The package update steps. This build reads a plain content folder (editor
// simulation and offline play); the CDN steps of host play plug in here.
#include "client/assets/AssetsUpdate.h"

namespace hearth {

class ProcessInitializePackage : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessRequestPackageVersion : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessUpdatePackageManifest : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessCreatePackageDownloader : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessDownloadPackageFiles : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) override;
};

class ProcessClearPackageCache : public IUpdateProcess {
 public:
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) override;
  bool isClearPackageCache = false;
};

}  // namespace hearth
