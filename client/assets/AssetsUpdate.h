#pragma once
// State and callbacks shared by the package update steps, and the step
// interface itself. The steps run as frame-stepped routines on AssetManager.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Routines.h"
#include "lib/assetpkg/Downloader.h"
#include "lib/assetpkg/Package.h"

namespace hearth {

class RemoteServices;

struct AssetsUpdateInfo {
  assetpkg::PlayMode playMode = assetpkg::PlayMode::Offline;
  std::string packageName = "defaultPackage";
  std::string packageVersion;
  std::shared_ptr<assetpkg::ResourceDownloaderOperation> downloader;
  bool isNeedDownload = false;
  int32_t downloadCount = 0;
  int64_t downloadBytes = 0;
  std::shared_ptr<RemoteServices> remoteServices;
  // The content folder read in editor simulation and offline play.
  std::string contentFolder;
};

struct AssetsUpdateListener {
  std::function<void(bool)> onItializePackageResult;
  std::function<void(bool)> onRequestPackageVersionResult;
  std::function<void(bool)> onUpdatePackageManifestResult;
  std::function<void(const std::string& fileName, const std::string& error)> onDownloadFailedMessage;
  std::function<void(int32_t totalCount, int32_t currentCount, int64_t totalBytes, int64_t currentBytes)>
      onDownloadProgressMessage;
  std::function<void(bool)> onDownloadPackageFilesResult;

  void WebFileDownloadFailedMessage(const assetpkg::DownloadErrorData& errorData) const {
    if (onDownloadFailedMessage) onDownloadFailedMessage(errorData.fileName, errorData.errorInfo);
  }
  void DownloadUpdateMessgae(const assetpkg::DownloadUpdateData& updateData) const {
    if (onDownloadProgressMessage)
      onDownloadProgressMessage(updateData.totalDownloadCount, updateData.currentDownloadCount,
                                updateData.totalDownloadBytes, updateData.currentDownloadBytes);
  }
};

class IUpdateProcess {
 public:
  virtual ~IUpdateProcess() = default;
  virtual engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info,
                                  std::shared_ptr<AssetsUpdateListener> listener) = 0;
};

class AssetsUpdateHandler {
 public:
  void InitProcess(std::shared_ptr<IUpdateProcess> process) { m_process = std::move(process); }
  engine::Routine Process(std::shared_ptr<AssetsUpdateInfo> info, std::shared_ptr<AssetsUpdateListener> listener) {
    return m_process->Process(std::move(info), std::move(listener));
  }
  bool HasProcess() const { return m_process != nullptr; }

 private:
  std::shared_ptr<IUpdateProcess> m_process;
};

}  // namespace hearth
