#pragma once
// A package: one versioned set of assets, initialised in a play mode over file
// systems, that loads assets by address and keeps them while handles hold them.
//
//   Package* pkg = PackageManager::CreatePackage("demo");
//   auto init = pkg->InitializeAsync(InitParameters::EditorSimulation("content/demo"));
//   ... frames pass; init->Succeeded() ...
//   auto h = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
//   auto* text = h->GetAsset<engine::TextAsset>();
//   h->Release();
//
// Play mode 0 (editor simulation) reads a plain content folder; 1 (offline)
// reads a built package (signed manifest, verified bundles) when the folder
// holds one, else a plain content folder; 2 (host) adds a CDN and a download
// cache; 3 (web) and 4 (custom) fail their initialisation in this build.
// Everything runs on the main thread.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assetpkg/Address.h"
#include "lib/assetpkg/AssetHandle.h"
#include "lib/assetpkg/Downloader.h"
#include "lib/assetpkg/FileSystem.h"
#include "lib/assetpkg/Operation.h"
#include "lib/assetpkg/Services.h"

namespace assetpkg {

enum class PlayMode { EditorSimulation = 0, Offline = 1, Host = 2, Web = 3, Custom = 4 };

const char* PlayModeName(PlayMode mode);

// Which cached files ClearCacheFilesAsync removes.
enum class ClearCacheMode { ClearAllBundleFiles, ClearUnusedBundleFiles, ClearAllManifestFiles, ClearUnusedManifestFiles };

// Values of the cache file system's "INSTALL_CLEAR_MODE" option: what to remove
// when a new application install is found over an old cache.
enum class InstallClearMode { None = 0, ClearAllCacheFiles = 1, ClearAllBundleFiles = 2, ClearAllManifestFiles = 3 };

struct FileSystemParameters {
  // Content folder (editor simulation, offline) or cache root (host).
  std::string rootDirectory;
  // Named options, e.g. "COPY_BUILDIN_PACKAGE_MANIFEST": true, "INSTALL_CLEAR_MODE": 2.
  nlohmann::json options = nlohmann::json::object();
  std::shared_ptr<IDecryptionServices> decryption;
  std::shared_ptr<IRemoteServices> remoteServices;
  // Hex Ed25519 public key that built packages must be signed with. A built-in
  // folder holding a package version file is mounted as a built package and
  // needs it; a folder without one is read as a plain content tree.
  std::string signingPublicKey;
  // When set, used as is instead of a file system made from rootDirectory.
  std::shared_ptr<IFileSystem> fileSystem;
};

struct InitParameters {
  PlayMode playMode = PlayMode::Offline;
  std::optional<FileSystemParameters> editorFileSystem;     // mode 0: the content tree
  std::optional<FileSystemParameters> buildinFileSystem;    // modes 1, 2: files inside the application
  std::optional<FileSystemParameters> cacheFileSystem;      // mode 2: downloaded files
  std::optional<FileSystemParameters> webServerFileSystem;  // mode 3

  static InitParameters EditorSimulation(std::string contentFolder);
  static InitParameters Offline(std::string contentFolder);
};

// What a package knows about one address.
struct AssetInfo {
  bool valid = false;
  std::string address;    // as asked
  std::string assetPath;  // the file it names
  std::string assetType;  // the file's natural type ("TextAsset", "GameObject", ...)
  std::string bundleName;
  std::string error;  // why the address is invalid
};

// One asset held in a package's cache (diagnostics and tests).
struct LoadedAssetInfo {
  std::string assetPath;
  std::string typeName;
  std::string bundleName;
  int refCount = 0;
  bool loaded = false;
};

class InitializationOperation : public DeferredOperation {
  friend class Package;
};

class RequestPackageVersionOperation : public DeferredOperation {
 public:
  // The version found; empty for unversioned content.
  const std::string& PackageVersion() const { return m_version; }

 private:
  friend class Package;
  std::string m_version;
};

class UpdatePackageManifestOperation : public DeferredOperation {
  friend class Package;
};

class ClearCacheFilesOperation : public DeferredOperation {
  friend class Package;
};

class UnloadUnusedAssetsOperation : public DeferredOperation {
 public:
  // Assets freed.
  int UnloadedCount() const { return m_unloaded; }

 private:
  friend class Package;
  int m_unloaded = 0;
};

class Package : public std::enable_shared_from_this<Package> {
 public:
  enum class State { NotInitialized, Initializing, Initialized };

  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  const std::string& PackageName() const { return m_name; }
  State InitializeState() const { return m_state; }
  bool IsInitialized() const { return m_state == State::Initialized; }
  PlayMode GetPlayMode() const { return m_playMode; }

  // Mounts the file system of the play mode on the next frame. Fails (with the
  // reason as error text) for an unavailable play mode, missing parameters, an
  // unreadable content folder or rule file, or a package initialised already.
  // A failed package can be initialised again.
  std::shared_ptr<InitializationOperation> InitializeAsync(InitParameters parameters);

  // The version of the active manifest; before any manifest update, the
  // version the content carries (empty for a plain folder).
  std::string GetPackageVersion() const;
  // Asks for the newest version. A plain folder answers with its own version
  // (empty: unversioned) and never touches the network.
  std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = true,
                                                                            int timeoutSeconds = 60);
  // Makes `version` the active manifest. A plain folder takes any non-empty
  // version; versioned content only its own.
  std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestAsync(const std::string& version,
                                                                            int timeoutSeconds = 60);
  // A downloader of the files the active manifest needs and the cache lacks
  // (none for a plain folder). concurrency >= 1, retries >= 0, timeout >= 1.
  std::shared_ptr<ResourceDownloaderOperation> CreateResourceDownloader(int concurrency, int retries,
                                                                        int timeoutSeconds);
  // Removes cached files; a plain folder has no cache, so nothing is removed.
  std::shared_ptr<ClearCacheFilesOperation> ClearCacheFilesAsync(ClearCacheMode mode);

  // True when the address names exactly one asset of the package.
  bool CheckLocationValid(std::string_view location) const;
  AssetInfo GetAssetInfo(std::string_view location) const;
  // The bundle holding the address first, then the other bundles it needs
  // (sorted); empty with `error` for an invalid address.
  std::vector<std::string> GetBundleDependencies(std::string_view location, std::string* error = nullptr) const;
  // Every asset of a bundle, sorted by path.
  std::vector<std::string> GetBundleAssets(std::string_view bundleName) const;

  // Loads now: the handle is done when it returns (failed with the reason for
  // an invalid address, an unknown type name or a file that does not load).
  std::shared_ptr<AssetHandle> LoadAssetSync(std::string_view location, std::string_view typeName);
  // Loads on a later frame; among loads waiting for the same frame, a higher
  // priority loads first. Failures are reported the same way, on that frame.
  std::shared_ptr<AssetHandle> LoadAssetAsync(std::string_view location, std::string_view typeName,
                                              int priority = 0);
  // Loads every asset of `typeName` in the bundle holding `location`, sorted by
  // path, on a later frame. If some fail, the handle fails naming the first,
  // and still holds those that loaded.
  std::shared_ptr<AllAssetsHandle> LoadAllAssetsAsync(std::string_view location, std::string_view typeName,
                                                      int priority = 0);
  // Frees, on a later frame, every cached asset no live handle holds: up to
  // `loopCount` passes (>= 1), stopping early when a pass frees nothing.
  std::shared_ptr<UnloadUnusedAssetsOperation> UnloadUnusedAssetsAsync(int loopCount = 10);

  std::vector<LoadedAssetInfo> LoadedAssets() const;

 private:
  friend class PackageManager;
  friend class AssetHandle;
  friend class AllAssetsHandle;

  explicit Package(std::string name);

  struct Located {
    std::string path;
    std::string bundle;
    std::string error;
  };
  Located Locate(std::string_view location) const;
  InitializationOperation::Result Mount(const InitParameters& parameters);
  std::shared_ptr<AssetEntry> Acquire(const std::string& path, const std::string& bundle, const std::string& type);
  bool LoadEntry(AssetEntry& entry, std::string* error);
  // A new handle for a load: its address and type checked, its cache entry
  // acquired; `error` says why the load cannot happen.
  std::shared_ptr<AssetHandle> PrepareHandle(std::string_view location, std::string_view typeName, std::string* error);
  void CompleteLoad(AssetHandle& handle);
  void CompleteLoadAll(AllAssetsHandle& handle);
  int UnloadUnusedPass();
  void LogDependencies(std::string_view location) const;

  // Host play (HostPlay.cpp): the built-in package plus the download cache.
  struct HostState;
  InitializationOperation::Result MountHost(const InitParameters& parameters, std::shared_ptr<IFileSystem>* out);
  std::shared_ptr<RequestPackageVersionOperation> HostRequestVersion(bool appendTimeTicks, int timeoutSeconds);
  std::shared_ptr<UpdatePackageManifestOperation> HostUpdateManifest(const std::string& version, int timeoutSeconds);
  std::shared_ptr<ResourceDownloaderOperation> HostCreateDownloader(int concurrency, int retries, int timeoutSeconds);
  std::shared_ptr<ClearCacheFilesOperation> HostClearCache(ClearCacheMode mode);
  // Makes `fileSystem` (mounted) the one loads read from: the catalog and index
  // are rebuilt; cached assets of the previous content leave the cache.
  InitializationOperation::Result AdoptFileSystem(std::shared_ptr<IFileSystem> fileSystem);
  InitializationOperation::Result IndexCatalog(const IFileSystem& fs);
  std::shared_ptr<HostState> m_host;
  std::vector<std::shared_ptr<AssetEntry>> m_retired;  // held assets of replaced content

  std::string m_name;
  State m_state = State::NotInitialized;
  PlayMode m_playMode = PlayMode::Offline;
  std::shared_ptr<IFileSystem> m_fileSystem;
  FileSystemParameters m_fileSystemParameters;
  AddressIndex m_index;
  std::map<std::string, std::string, std::less<>> m_bundleOfPath;
  std::map<std::string, std::vector<std::string>, std::less<>> m_bundles;
  std::string m_activeVersion;
  // Cached assets by path and type name ("<path>\n<type>").
  std::map<std::string, std::shared_ptr<AssetEntry>> m_cache;
};

}  // namespace assetpkg
