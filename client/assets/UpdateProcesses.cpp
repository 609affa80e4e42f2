#include "client/assets/UpdateProcesses.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/assets/FileStreamDecryption.h"
#include "client/assets/RemoteServices.h"
#include "client/boot/GameDefine.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/PackageManager.h"

namespace fs = std::filesystem;

namespace hearth {

namespace {

assetpkg::Package* PackageOf(const AssetsUpdateInfo& info) {
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info.packageName);
  return pkg ? pkg : assetpkg::PackageManager::CreatePackage(info.packageName);
}

// A decimal version text, or nothing (empty, signs, letters, overflow).
std::optional<long long> DecimalVersion(const std::string& text) {
  if (text.empty() || text.size() > 18 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(text);
}

assetpkg::InitParameters HostParameters(const AssetsUpdateInfo& info) {
  assetpkg::InitParameters params;
  params.playMode = assetpkg::PlayMode::Host;
  const std::string host = ProcessInitializePackage::GetHostServerURL();
  auto remote = std::make_shared<RemoteServices>(host, host);
  params.buildinFileSystem = PackedFileSystemParameters(BuiltinPackageRoot(info.packageName));
  params.buildinFileSystem->options["COPY_BUILDIN_PACKAGE_MANIFEST"] = true;
  assetpkg::FileSystemParameters cache;
  cache.rootDirectory = ProcessInitializePackage::GetDefaultCachePackageRoot(info.packageName);
  cache.remoteServices = remote;
  cache.decryption = std::make_shared<FileStreamDecryption>();
  cache.signingPublicKey = ContentSigningPublicKey();
  cache.options["INSTALL_CLEAR_MODE"] = static_cast<int>(assetpkg::InstallClearMode::ClearAllBundleFiles);
  params.cacheFileSystem = std::move(cache);
  return params;
}

}  // namespace

// ---- initialize package ------------------------------------------------------

std::string ProcessInitializePackage::GetDefaultCachePackageRoot(const std::string& packageName) {
  return (fs::path(engine::Application::persistentDataPath()) / "yoo" / packageName).string();
}

std::string ProcessInitializePackage::GetHostServerURL() { return GameDefine::ASSETS_CDN_URL; }

std::string ProcessInitializePackage::VersionKey() {
  return "YOO_ASSETS_GAME_VERSION_" + engine::Application::version();
}

void ProcessInitializePackage::CheckOverwriteInstallAndClearCache(const std::string& packageName) {
  const fs::path root = GetDefaultCachePackageRoot(packageName);
  const fs::path manifestDir = root / "ManifestFiles";
  const fs::path bundleDir = root / "BundleFiles";
  const fs::path footprint = manifestDir / "ApplicationFootPrint.bytes";
  const std::string current = engine::Application::buildGUID();
  std::error_code ec;
  if (fs::exists(footprint, ec)) {
    std::ifstream in(footprint, std::ios::binary);
    std::stringstream old;
    old << in.rdbuf();
    if (old.str() != current) {
      engine::Log::Info("[AssetPkg] Detected overwrite install. Old: " + old.str() + ", New: " + current);
      if (fs::exists(bundleDir, ec)) {
        fs::remove_all(bundleDir, ec);
        engine::Log::Info("[AssetPkg] Deleted bundle files: " + bundleDir.string());
      }
      if (fs::exists(manifestDir, ec)) {
        fs::remove_all(manifestDir, ec);
        engine::Log::Info("[AssetPkg] Deleted manifest files: " + manifestDir.string());
      }
    }
  }
  fs::create_directories(manifestDir, ec);
  std::string error;
  if (!assetpkg::WriteFileAtomically(footprint.string(), current, &error)) engine::Log::Warning("[AssetPkg] " + error);
}

engine::Routine ProcessInitializePackage::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                  std::shared_ptr<AssetsUpdateListener> listener) {
  assetpkg::Package* pkg = PackageOf(*info);
  bool success = false;
  if (pkg) {
    assetpkg::InitParameters params;
    switch (info->playMode) {
      case assetpkg::PlayMode::EditorSimulation:
        params = assetpkg::InitParameters::EditorSimulation(info->contentFolder);
        break;
      case assetpkg::PlayMode::Offline:
        if (info->contentFolder.empty()) {
          params.playMode = assetpkg::PlayMode::Offline;
          params.buildinFileSystem = PackedFileSystemParameters(BuiltinPackageRoot(info->packageName));
        } else {
          params = assetpkg::InitParameters::Offline(info->contentFolder);
        }
        break;
      case assetpkg::PlayMode::Host:
        CheckOverwriteInstallAndClearCache(info->packageName);
        params = HostParameters(*info);
        info->remoteServices = std::static_pointer_cast<RemoteServices>(params.cacheFileSystem->remoteServices);
        break;
      default:
        params.playMode = info->playMode;
        break;  // the package reports what this build lacks
    }
    auto op = pkg->InitializeAsync(std::move(params));
    co_await op;
    success = op->Succeeded();
    if (!success) engine::Log::Warning(op->Error());
  }
  if (listener->onItializePackageResult) listener->onItializePackageResult(success);
  co_await engine::NextFrame{};
}

// ---- request package version ------------------------------------------------

std::string ProcessRequestPackageVersion::ChooseVersion(bool requestOk, const std::string& received,
                                                        const std::string& saved, const std::string& localResCode) {
  const long long local = DecimalVersion(localResCode).value_or(0);
  const std::string& candidate = requestOk ? received : saved;
  auto value = DecimalVersion(candidate);
  if (!value || *value < local) return localResCode;
  return candidate;
}

engine::Routine ProcessRequestPackageVersion::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                      std::shared_ptr<AssetsUpdateListener> listener) {
  co_await engine::WaitForSecondsRealtime{0.2f};
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  bool requestOk = false;
  std::string received;
  if (pkg) {
    auto op = pkg->RequestPackageVersionAsync(true, 60);
    co_await op;
    requestOk = op->Succeeded();
    if (requestOk)
      received = op->PackageVersion();
    else
      engine::Log::Warning(op->Error());
  }
  const std::string key = ProcessInitializePackage::VersionKey();
  const std::string saved = engine::PlayerPrefs::GetString(key, "");
  AppCfg& local = GameDefine::VersionInfo::LocalCfg();
  local.res_code_int();
  std::string chosen;
  if (info->playMode == assetpkg::PlayMode::Host) {
    chosen = ChooseVersion(requestOk, received, saved, local.res_code);
    if (requestOk) engine::PlayerPrefs::SetString(key, chosen);
  } else {
    // Content inside the application: its own version, or "0" for a plain
    // unversioned folder (the manifest step needs one to take).
    chosen = received.empty() ? "0" : received;
  }
  info->packageVersion = chosen;
  if (listener->onRequestPackageVersionResult) listener->onRequestPackageVersionResult(true);
}

// ---- update package manifest ------------------------------------------------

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
  co_await engine::NextFrame{};
}

// ---- create package downloader ------------------------------------------------

engine::Routine ProcessCreatePackageDownloader::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                        std::shared_ptr<AssetsUpdateListener>) {
  co_await engine::WaitForSecondsRealtime{0.5f};
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  info->downloader = pkg ? pkg->CreateResourceDownloader(10, 3, 60) : nullptr;
  if (info->downloader && info->downloader->TotalDownloadCount() > 0) {
    info->isNeedDownload = true;
    info->downloadCount = info->downloader->TotalDownloadCount();
    info->downloadBytes = info->downloader->TotalDownloadBytes();
  } else {
    // Nothing to fetch: a later check must not report an earlier download's counts.
    info->isNeedDownload = false;
    info->downloadCount = 0;
    info->downloadBytes = 0;
  }
  co_await engine::NextFrame{};
}

// ---- download package files --------------------------------------------------

engine::Routine ProcessDownloadPackageFiles::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                     std::shared_ptr<AssetsUpdateListener> listener) {
  auto downloader = info->downloader;
  if (downloader && downloader->Status() != assetpkg::OperationStatus::None) {
    // A downloader runs once: an update after a finished or stopped one gets a
    // fresh downloader with the same settings (partial files resume).
    if (assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName)) {
      downloader =
          pkg->CreateResourceDownloader(downloader->Concurrency(), downloader->Retries(), downloader->TimeoutSeconds());
      info->downloader = downloader;
    }
  }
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
  if (!downloader->Succeeded()) engine::Log::Warning("[AssetPkg] " + downloader->Error());
  if (listener->onDownloadPackageFilesResult) listener->onDownloadPackageFilesResult(downloader->Succeeded());
  co_await engine::NextFrame{};
}

// ---- clear package cache -----------------------------------------------------

engine::Routine ProcessClearPackageCache::Process(std::shared_ptr<AssetsUpdateInfo> info,
                                                  std::shared_ptr<AssetsUpdateListener>) {
  assetpkg::Package* pkg = assetpkg::PackageManager::GetPackage(info->packageName);
  if (!pkg) co_return;
  auto op = pkg->ClearCacheFilesAsync(assetpkg::ClearCacheMode::ClearUnusedBundleFiles);
  isClearPackageCache = false;
  // The routine may be stopped before the operation completes: the callback
  // then finds the step gone.
  struct Alive {
    std::shared_ptr<ProcessClearPackageCache*> self;
    ~Alive() { *self = nullptr; }
  } alive{std::make_shared<ProcessClearPackageCache*>(this)};
  op->OnCompleted([self = alive.self](engine::AsyncOperation&) {
    if (*self) (*self)->isClearPackageCache = true;
  });
  while (!isClearPackageCache) co_await engine::NextFrame{};
}

}  // namespace hearth
