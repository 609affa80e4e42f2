#include "client/assets/UpdateProcesses.h"

#include "engine/core/Log.h"
#include "lib/assetpkg/PackageManager.h"

namespace hearth {

namespace {
assetpkg::Package* PackageOf(const AssetsUpdateInfo& info) {
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info.packageName);
  return pkg ? pkg : assetpkg::PackageManager::CreatePackage(info.packageName);
}
}  // namespace

engine::Routine ProcessInitializePackage::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                  std::shared_ptr<AssetsUpdateListener> listener) {
  assetpkg::Package* pkg = PackageOf(*info);
  bool success = false;
  if (pkg) {
    assetpkg::InitParameters params;
    switch (info->playMode) {
      case assetpkg::PlayMode::EditorSimulation: params = assetpkg::InitParameters::EditorSimulation(info->contentFolder); break;
      case assetpkg::PlayMode::Offline: params = assetpkg::InitParameters::Offline(info->contentFolder); break;
      default: params.playMode = info->playMode; break;  // the package reports what this build lacks
    }
    auto op = pkg->InitializeAsync(std::move(params));
    co_await op;
    success = op->Succeeded();
    if (!success) engine::Log::Warning(op->Error());
  }
  if (listener->onItializePackageResult) listener->onItializePackageResult(success);
  co_await engine::NextFrame{};
}

engine::Routine ProcessRequestPackageVersion::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                      std::shared_ptr<AssetsUpdateListener> listener) {
  co_await engine::WaitForSecondsRealtime{0.2f};
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  bool success = false;
  if (pkg) {
    auto op = pkg->RequestPackageVersionAsync(true, 60);
    co_await op;
    success = op->Succeeded();
    if (success) {
      // Unversioned folder content answers with an empty version: keep the
      // package's own ("0") so the manifest step has something to take.
      info->packageVersion = op->PackageVersion().empty() ? "0" : op->PackageVersion();
    } else {
      engine::Log::Warning(op->Error());
    }
  }
  if (listener->onRequestPackageVersionResult) listener->onRequestPackageVersionResult(success);
}

engine::Routine ProcessUpdatePackageManifest::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                      std::shared_ptr<AssetsUpdateListener> listener) {
  co_await engine::WaitForSecondsRealtime{0.2f};
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  bool success = false;
  if (pkg) {
    auto op = pkg->UpdatePackageManifestAsync(info->packageVersion, 60);
    co_await op;
    success = op->Succeeded();
    if (!success) engine::Log::Warning(op->Error());
  }
  if (listener->onUpdatePackageManifestResult) listener->onUpdatePackageManifestResult(success);
}

engine::Routine ProcessCreatePackageDownloader::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                        std::shared_ptr<AssetsUpdateListener> listener) {
  co_await engine::WaitForSecondsRealtime{0.1f};
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  if (!pkg) co_return;
  auto downloader = pkg->CreateResourceDownloader(10, 3, 60);
  info->downloader = downloader;
  if (downloader->TotalDownloadCount() == 0) {
    info->isNeedDownload = false;
  } else {
    info->isNeedDownload = true;
    info->downloadCount = downloader->TotalDownloadCount();
    info->downloadBytes = downloader->TotalDownloadBytes();
  }
}

engine::Routine ProcessDownloadPackageFiles::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                     std::shared_ptr<AssetsUpdateListener> listener) {
  auto downloader = info->downloader;
  if (!downloader) {
    if (listener->onDownloadPackageFilesResult) listener->onDownloadPackageFilesResult(true);
    co_return;
  }
  downloader->SetDownloadErrorCallback(
      [listener](const assetpkg::DownloadErrorData& d) { listener->WebFileDownloadFailedMessage(d); });
  downloader->SetDownloadUpdateCallback(
      [listener](const assetpkg::DownloadUpdateData& d) { listener->DownloadUpdateMessgae(d); });
  downloader->BeginDownload();
  co_await downloader;
  if (listener->onDownloadPackageFilesResult) listener->onDownloadPackageFilesResult(downloader->Succeeded());
}

engine::Routine ProcessClearPackageCache::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                  std::shared_ptr<AssetsUpdateListener> listener) {
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  if (!pkg) co_return;
  auto op = pkg->ClearCacheFilesAsync(assetpkg::ClearCacheMode::ClearUnusedBundleFiles);
  co_await op;
  isClearPackageCache = true;
}

}  // namespace hearth
