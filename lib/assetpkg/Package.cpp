#include "lib/assetpkg/Package.h"

#include <algorithm>
#include <filesystem>

#include "engine/core/Object.h"
#include "lib/assetpkg/AssetTypes.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/PackedFileSystem.h"
#include "lib/assetpkg/PackageManager.h"

namespace assetpkg {

const char* PlayModeName(PlayMode mode) {
  switch (mode) {
    case PlayMode::EditorSimulation: return "editor simulation";
    case PlayMode::Offline: return "offline";
    case PlayMode::Host: return "host";
    case PlayMode::Web: return "web";
    case PlayMode::Custom: return "custom";
  }
  return "unknown";
}

InitParameters InitParameters::EditorSimulation(std::string contentFolder) {
  InitParameters p;
  p.playMode = PlayMode::EditorSimulation;
  p.editorFileSystem = FileSystemParameters{};
  p.editorFileSystem->rootDirectory = std::move(contentFolder);
  return p;
}

InitParameters InitParameters::Offline(std::string contentFolder) {
  InitParameters p;
  p.playMode = PlayMode::Offline;
  p.buildinFileSystem = FileSystemParameters{};
  p.buildinFileSystem->rootDirectory = std::move(contentFolder);
  return p;
}

namespace {

std::string ModeText(PlayMode mode) {
  return "play mode " + std::to_string(static_cast<int>(mode)) + " (" + PlayModeName(mode) + ")";
}

template <class Op>
std::shared_ptr<Op> StartOp(DeferredOperation::Work work) {
  struct Made : Op {
    void Go(DeferredOperation::Work w) { this->Begin(std::move(w)); }
  };
  auto op = std::make_shared<Made>();
  op->Go(std::move(work));
  return op;
}

DeferredOperation::Result Failure(std::string error) { return {false, std::move(error)}; }

// Offline play reads a built package when the folder holds one (its version
// file), else the plain content tree.
std::shared_ptr<IFileSystem> MakeFileSystem(PlayMode mode, const FileSystemParameters& p, const std::string& name) {
  std::error_code ec;
  if (mode == PlayMode::Offline &&
      (!p.signingPublicKey.empty() ||
       std::filesystem::exists(std::filesystem::path(p.rootDirectory) / VersionFileName(name), ec)))
    return std::make_shared<PackedFileSystem>(p.rootDirectory, name, p.signingPublicKey, p.decryption);
  return std::make_shared<FolderFileSystem>(p.rootDirectory);
}

}  // namespace

Package::Package(std::string name) : m_name(std::move(name)) {}

Package::~Package() {
  for (auto& [key, entry] : m_cache) {
    entry->alive = false;
    if (entry->object) engine::Object::DestroyImmediate(entry->object.get());
    entry->object.reset();
  }
}

std::shared_ptr<InitializationOperation> Package::InitializeAsync(InitParameters parameters) {
  if (m_state != State::NotInitialized) {
    std::string why = "package " + m_name + (m_state == State::Initializing ? " is initializing already" :
                                                                              " is initialized already");
    return StartOp<InitializationOperation>([why] { return Failure(why); });
  }
  m_state = State::Initializing;
  std::weak_ptr<Package> weak = weak_from_this();
  return StartOp<InitializationOperation>([weak, parameters = std::move(parameters)] {
    auto self = weak.lock();
    if (!self) return Failure("the package was destroyed before it initialized");
    DeferredOperation::Result result = self->Mount(parameters);
    self->m_state = result.success ? State::Initialized : State::NotInitialized;
    if (!result.success) result.error = "package " + self->m_name + ": " + result.error;
    return result;
  });
}

// A catalog may come from outside (a manifest): every name must stay inside
// the package, and each path be listed once. The address index and the
// bundle maps are replaced only when the whole catalog is sound.
DeferredOperation::Result Package::IndexCatalog(const IFileSystem& fs) {
  std::vector<std::string> paths;
  std::map<std::string, std::string, std::less<>> bundleOfPath;
  std::map<std::string, std::vector<std::string>, std::less<>> bundles;
  for (const CatalogEntry& entry : fs.Catalog()) {
    std::string why;
    if (!IsWellFormedAddress(entry.path, &why))
      return Failure(fs.Describe() + " lists \"" + entry.path + "\": " + why);
    if (!IsWellFormedAddress(entry.bundle, &why))
      return Failure(fs.Describe() + " puts " + entry.path + " in bundle \"" + entry.bundle + "\": " + why);
    if (!bundleOfPath.emplace(entry.path, entry.bundle).second)
      return Failure(fs.Describe() + " lists " + entry.path + " twice");
    paths.push_back(entry.path);
    bundles[entry.bundle].push_back(entry.path);
  }
  for (auto& [name, files] : bundles) std::sort(files.begin(), files.end());
  m_index.Build(paths);
  m_bundleOfPath = std::move(bundleOfPath);
  m_bundles = std::move(bundles);
  return {};
}

DeferredOperation::Result Package::Mount(const InitParameters& parameters) {
  const std::optional<FileSystemParameters>* chosen = nullptr;
  const char* label = "";
  switch (parameters.playMode) {
    case PlayMode::EditorSimulation:
      chosen = &parameters.editorFileSystem;
      label = "editor";
      break;
    case PlayMode::Offline:
      chosen = &parameters.buildinFileSystem;
      label = "built-in";
      break;
    case PlayMode::Host: {
      std::shared_ptr<IFileSystem> hostFileSystem;
      DeferredOperation::Result host = MountHost(parameters, &hostFileSystem);
      if (host.success) host = AdoptFileSystem(std::move(hostFileSystem));
      if (!host.success) {
        m_host.reset();
        return host;
      }
      m_fileSystemParameters = *parameters.cacheFileSystem;
      m_playMode = PlayMode::Host;
      return host;
    }
    case PlayMode::Web:
    case PlayMode::Custom: return Failure(ModeText(parameters.playMode) + " is not available in this build");
    default: return Failure("unknown play mode " + std::to_string(static_cast<int>(parameters.playMode)));
  }
  if (!chosen->has_value()) {
    return Failure(ModeText(parameters.playMode) + " needs " + label + " file-system parameters");
  }
  const FileSystemParameters& fsParams = **chosen;
  std::shared_ptr<IFileSystem> fileSystem = fsParams.fileSystem;
  if (!fileSystem) fileSystem = MakeFileSystem(parameters.playMode, fsParams, m_name);
  std::string error;
  if (!fileSystem->Mount(&error)) return Failure(error);

  if (auto indexed = IndexCatalog(*fileSystem); !indexed.success) return indexed;
  m_fileSystem = std::move(fileSystem);
  m_fileSystemParameters = fsParams;
  m_playMode = parameters.playMode;
  m_activeVersion = m_fileSystem->ContentVersion();
  return {};
}

std::string Package::GetPackageVersion() const { return m_activeVersion; }

std::shared_ptr<RequestPackageVersionOperation> Package::RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                  int timeoutSeconds) {
  if (m_host && IsInitialized()) return HostRequestVersion(appendTimeTicks, timeoutSeconds);
  struct Made : RequestPackageVersionOperation {
    void Go(DeferredOperation::Work w) { Begin(std::move(w)); }
  };
  auto op = std::make_shared<Made>();
  std::weak_ptr<Package> weak = weak_from_this();
  RequestPackageVersionOperation* raw = op.get();
  op->Go([weak, raw] {
    auto self = weak.lock();
    if (!self || !self->IsInitialized()) return Failure("RequestPackageVersion: the package is not initialized");
    raw->m_version = self->m_fileSystem->ContentVersion();
    return DeferredOperation::Result{};
  });
  return op;
}

std::shared_ptr<UpdatePackageManifestOperation> Package::UpdatePackageManifestAsync(const std::string& version,
                                                                                  int timeoutSeconds) {
  if (m_host && IsInitialized()) return HostUpdateManifest(version, timeoutSeconds);
  std::weak_ptr<Package> weak = weak_from_this();
  return StartOp<UpdatePackageManifestOperation>([weak, version] {
    auto self = weak.lock();
    if (!self || !self->IsInitialized()) return Failure("UpdatePackageManifest: the package is not initialized");
    if (version.empty()) return Failure("UpdatePackageManifest: the package version is empty");
    std::string held = self->m_fileSystem->ContentVersion();
    if (!held.empty() && held != version)
      return Failure("UpdatePackageManifest: version " + version + " is not available in " +
                     self->m_fileSystem->Describe() + " (it holds version " + held + ")");
    self->m_activeVersion = version;
    return DeferredOperation::Result{};
  });
}

std::shared_ptr<ResourceDownloaderOperation> Package::CreateResourceDownloader(int concurrency, int retries,
                                                                               int timeoutSeconds) {
  if (m_host && IsInitialized()) return HostCreateDownloader(concurrency, retries, timeoutSeconds);
  // Plain folders never miss a file: an empty downloader.
  auto op = ResourceDownloaderOperation::Create(m_name, {}, nullptr, concurrency, retries, timeoutSeconds);
  if (!IsInitialized()) op->m_setupError = "CreateResourceDownloader: package " + m_name + " is not initialized";
  return op;
}

std::shared_ptr<ClearCacheFilesOperation> Package::ClearCacheFilesAsync(ClearCacheMode mode) {
  if (m_host && IsInitialized()) return HostClearCache(mode);
  std::weak_ptr<Package> weak = weak_from_this();
  return StartOp<ClearCacheFilesOperation>([weak] {
    auto self = weak.lock();
    if (!self || !self->IsInitialized()) return Failure("ClearCacheFiles: the package is not initialized");
    return DeferredOperation::Result{};  // a plain folder has no cache
  });
}

Package::Located Package::Locate(std::string_view location) const {
  Located located;
  if (!IsInitialized()) {
    located.error = "package " + m_name + " is not initialized";
    return located;
  }
  Resolution r = m_index.Find(location);
  if (r.result != Resolve::Found) {
    located.error = std::move(r.error);
    return located;
  }
  located.path = std::move(r.path);
  auto it = m_bundleOfPath.find(located.path);
  located.bundle = it == m_bundleOfPath.end() ? std::string() : it->second;
  return located;
}

bool Package::CheckLocationValid(std::string_view location) const { return Locate(location).error.empty(); }

AssetInfo Package::GetAssetInfo(std::string_view location) const {
  AssetInfo info;
  info.address = std::string(location);
  Located located = Locate(location);
  if (!located.error.empty()) {
    info.error = std::move(located.error);
    return info;
  }
  info.valid = true;
  info.assetPath = located.path;
  info.assetType = AssetTypes::TypeOfPath(located.path);
  info.bundleName = located.bundle;
  return info;
}

std::vector<std::string> Package::GetBundleAssets(std::string_view bundleName) const {
  auto it = m_bundles.find(bundleName);
  return it == m_bundles.end() ? std::vector<std::string>() : it->second;
}

std::vector<LoadedAssetInfo> Package::LoadedAssets() const {
  std::vector<LoadedAssetInfo> list;
  for (const auto& [key, entry] : m_cache) {
    list.push_back({entry->path, entry->type, entry->bundle, entry->refCount,
                    entry->object && !engine::IsNull(entry->object.get())});
  }
  return list;
}

}  // namespace assetpkg
