// Host play of a package: the content of the newest complete version (in the
// download cache, or the built-in package), a target version chosen by a
// manifest update, the downloader of the target's missing bundles and the
// cache clearing. The package switches to the target only once every one of
// its bundle files is in place and verified, and records that version as the
// complete one, so a run that ends mid-download restarts on complete content.
#include "lib/assetpkg/HostPlay.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/core/Object.h"
#include "engine/web/WebRequest.h"
#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/HostFileSystem.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/Package.h"
#include "lib/assetpkg/PackageManager.h"
#include "lib/assetpkg/PackedFileSystem.h"

namespace fs = std::filesystem;

namespace assetpkg {

struct Package::HostState {
  CacheLayout layout{""};
  std::string builtinDir;
  std::string publicKey;
  std::shared_ptr<IRemoteServices> remote;
  std::shared_ptr<IDecryptionServices> decryption;
  std::optional<Manifest> builtin;
  std::unordered_set<std::string> builtinFiles;
  Manifest running;
  std::optional<Manifest> target;
  CacheIndex cache;
  std::function<void(const std::string&)> forget;  // a cached file was deleted
  // The target's missing files as the manifest update found them, a slice per
  // frame; files that arrived since are filtered out when a downloader is made.
  std::vector<DownloadFile> targetMissing;
  bool targetMissingValid = false;
};

namespace {

using Result = DeferredOperation::Result;
Result Failure(std::string error) { return {false, std::move(error)}; }

std::string TrimText(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  const char* space = " \t\r\n";
  size_t b = text.find_first_not_of(space);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(space) - b + 1);
}

// An operation finished by polling a function each frame: it answers a
// result once done.
template <class Base>
struct Polled : Base {
  std::function<std::optional<Result>()> poll;
  void Go() { this->Start(); }
  void Step() override {
    std::optional<Result> r = poll ? poll() : Result{};
    if (!r) return;
    poll = nullptr;
    this->Finish(r->success, r->error);
  }
};

// GET of one package file from the main address, then the fallback.
struct Fetch {
  std::vector<std::string> urls;
  int timeoutSeconds = 60;
  size_t next = 0;
  std::shared_ptr<engine::WebRequest> request;
  std::string errors;

  // Nothing while in flight; true with the body in `request` on a 200.
  std::optional<bool> Poll() {
    if (request && !request->isDone()) return std::nullopt;
    if (request) {
      if (request->result() == engine::WebResult::Success && request->responseCode() == 200) return true;
      errors += (errors.empty() ? "" : "; ") + request->url() + ": " +
                (request->error().empty() ? "HTTP " + std::to_string(request->responseCode()) : request->error());
    }
    if (next >= urls.size()) return false;
    DownloadRequest made = PackageManager::CreateDownloadRequest(urls[next++]);
    request = engine::WebRequest::Get(made.url);
    for (const auto& [name, value] : made.headers) request->SetRequestHeader(name, value);
    request->timeout = timeoutSeconds;
    request->SendWebRequest();
    return std::nullopt;
  }
};

Fetch MakeFetch(IRemoteServices& remote, const std::string& fileName, const std::string& query, int timeout) {
  Fetch f;
  f.timeoutSeconds = std::max(1, timeout);
  f.urls.push_back(remote.GetRemoteMainURL(fileName) + query);
  std::string fallback = remote.GetRemoteFallbackURL(fileName) + query;
  if (fallback != f.urls.front()) f.urls.push_back(fallback);
  return f;
}

bool ReadManifestFile(const std::string& path, const std::string& key, const std::string& package,
                      const std::string& version, Manifest* out, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes)) {
    *error = "cannot read " + path;
    return false;
  }
  if (!ParseManifest(bytes, key, out, error)) return false;
  if (out->packageName != package || (!version.empty() && out->version != version)) {
    *error = path + " is the manifest of package " + out->packageName + " version " + out->version;
    return false;
  }
  return true;
}

bool IsComplete(const Manifest& m, const CacheIndex& cache, const std::unordered_set<std::string>& builtinFiles) {
  for (const ManifestBundle& b : m.bundles)
    if (!cache.Has(b.fileName, b.size) && !builtinFiles.count(b.fileName)) return false;
  return true;
}

// Decimal versions compare as numbers; anything else counts as lowest.
long long VersionNumber(const std::string& v) {
  if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), ::isdigit)) return -1;
  return std::stoll(v);
}

}  // namespace

void CacheIndex::Scan(const std::string& bundleDir) {
  files.clear();
  std::error_code ec;
  for (fs::directory_iterator it(bundleDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsSafeFileName(name)) continue;
    if (name.ends_with(".part") || name.ends_with(".journal") || name.ends_with(".tmp")) continue;
    std::error_code sizeEc;
    auto size = it->file_size(sizeEc);
    if (!sizeEc) files.emplace(std::move(name), static_cast<int64_t>(size));
  }
}

void AppendMissingFiles(const Manifest& target, size_t begin, size_t end,
                        const std::unordered_set<std::string>& builtinFiles, const CacheIndex& cache,
                        const std::string& bundleDir, std::vector<DownloadFile>* out) {
  end = std::min(end, target.bundles.size());
  for (size_t i = begin; i < end; ++i) {
    const ManifestBundle& b = target.bundles[i];
    // One probe of the cache index answers most entries; the built-in set only
    // sees the files the cache lacks (or holds with another size).
    auto it = cache.files.find(b.fileName);
    if (it != cache.files.end() && it->second == b.size) continue;
    if (builtinFiles.count(b.fileName)) continue;
    DownloadFile& f = out->emplace_back();
    f.fileName = b.fileName;
    f.savePath.reserve(bundleDir.size() + 1 + b.fileName.size());
    f.savePath.append(bundleDir).append(1, '/').append(b.fileName);
    f.size = b.size;
    f.sha256 = b.sha256;
  }
}

std::vector<DownloadFile> MissingFiles(const Manifest& target, const std::unordered_set<std::string>& builtinFiles,
                                       const CacheIndex& cache, const std::string& bundleDir) {
  std::vector<DownloadFile> missing;
  AppendMissingFiles(target, 0, target.bundles.size(), builtinFiles, cache, bundleDir, &missing);
  return missing;
}

namespace {
std::shared_ptr<HostFileSystem> MakeHostFileSystem(const Manifest& manifest, const std::string& bundleDir,
                                                   const std::string& builtinDir,
                                                   std::shared_ptr<IDecryptionServices> decryption,
                                                   std::function<void(const std::string&)> onDeleted) {
  auto fileSystem = std::make_shared<HostFileSystem>(manifest, bundleDir, builtinDir, std::move(decryption));
  fileSystem->SetDeletedCallback(std::move(onDeleted));
  return fileSystem;
}
}  // namespace

Result Package::MountHost(const InitParameters& parameters, std::shared_ptr<IFileSystem>* out) {
  if (!parameters.cacheFileSystem || parameters.cacheFileSystem->rootDirectory.empty())
    return Failure("host play needs cache file-system parameters with a cache root");
  const FileSystemParameters& cacheParams = *parameters.cacheFileSystem;
  if (!cacheParams.remoteServices) return Failure("host play needs remote services (where the CDN is)");
  auto host = std::make_shared<HostState>();
  host->layout = CacheLayout(cacheParams.rootDirectory);
  host->remote = cacheParams.remoteServices;
  host->decryption = cacheParams.decryption;
  host->publicKey = cacheParams.signingPublicKey;
  if (parameters.buildinFileSystem) {
    host->builtinDir = parameters.buildinFileSystem->rootDirectory;
    if (host->publicKey.empty()) host->publicKey = parameters.buildinFileSystem->signingPublicKey;
    if (!host->decryption) host->decryption = parameters.buildinFileSystem->decryption;
  }
  std::error_code ec;
  fs::create_directories(host->layout.bundleDir, ec);
  fs::create_directories(host->layout.manifestDir, ec);
  if (ec) return Failure("cannot create the cache folders under " + host->layout.root + ": " + ec.message());

  // The built-in package: its own folder holds every file its manifest names.
  if (!host->builtinDir.empty()) {
    std::error_code existsEc;
    if (fs::exists(JoinInside(host->builtinDir, VersionFileName(m_name)), existsEc)) {
      PackedFileSystem builtin(host->builtinDir, m_name, host->publicKey, host->decryption);
      std::string why;
      if (builtin.Mount(&why)) {
        host->builtin = builtin.GetManifest();
        for (const ManifestBundle& b : host->builtin->bundles) host->builtinFiles.insert(b.fileName);
        bool copy = parameters.buildinFileSystem->options.value("COPY_BUILDIN_PACKAGE_MANIFEST", false);
        std::string name = ManifestFileName(m_name, host->builtin->version);
        std::string copyPath = JoinInside(host->layout.manifestDir, name);
        if (copy && !fs::exists(copyPath, existsEc))
          fs::copy_file(JoinInside(host->builtinDir, name), copyPath, existsEc);
      } else {
        LogWarning("package " + m_name + ": the built-in package is refused: " + why);
      }
    }
  }
  host->cache.Scan(host->layout.bundleDir);

  // The newest complete cached version, if it is still whole.
  std::optional<Manifest> cached;
  std::vector<uint8_t> versionText;
  if (ReadWholeFile(JoinInside(host->layout.manifestDir, VersionFileName(m_name)), &versionText)) {
    std::string version = TrimText(versionText), why;
    Manifest m;
    if (IsValidVersionText(version, &why) &&
        ReadManifestFile(JoinInside(host->layout.manifestDir, ManifestFileName(m_name, version)), host->publicKey,
                         m_name, version, &m, &why) &&
        IsComplete(m, host->cache, host->builtinFiles)) {
      cached = std::move(m);
    } else {
      LogWarning("package " + m_name + ": cached version " + version + " is not usable" +
                 (why.empty() ? std::string(" (bundle files missing)") : ": " + why));
    }
  }
  if (cached && host->builtin && VersionNumber(host->builtin->version) > VersionNumber(cached->version)) cached.reset();
  if (cached)
    host->running = std::move(*cached);
  else if (host->builtin)
    host->running = *host->builtin;
  else
    return Failure("no complete content version: the cache holds none and there is no built-in package");

  std::weak_ptr<Package> weakSelf = weak_from_this();
  host->forget = [weakSelf](const std::string& fileName) {
    if (auto self = weakSelf.lock(); self && self->m_host) {
      self->m_host->cache.files.erase(fileName);
      self->m_host->targetMissingValid = false;
    }
  };
  auto fileSystem =
      MakeHostFileSystem(host->running, host->layout.bundleDir, host->builtinDir, host->decryption, host->forget);
  std::string why;
  if (!fileSystem->Mount(&why)) return Failure(why);
  m_host = std::move(host);
  *out = std::move(fileSystem);
  return {};
}

Result Package::AdoptFileSystem(std::shared_ptr<IFileSystem> fileSystem) {
  if (auto indexed = IndexCatalog(*fileSystem); !indexed.success) return indexed;
  // Assets of the replaced content: free what nothing holds; held ones stay
  // valid for their handles and leave with the next unload of unused assets.
  for (auto& [key, entry] : m_cache) {
    if (entry->refCount > 0) {
      m_retired.push_back(entry);
      continue;
    }
    entry->alive = false;
    if (entry->object) engine::Object::DestroyImmediate(entry->object.get());
    entry->object.reset();
  }
  m_cache.clear();
  m_fileSystem = std::move(fileSystem);
  m_activeVersion = m_fileSystem->ContentVersion();
  return {};
}

std::shared_ptr<RequestPackageVersionOperation> Package::HostRequestVersion(bool appendTimeTicks, int timeoutSeconds) {
  auto op = std::make_shared<Polled<RequestPackageVersionOperation>>();
  std::string query;
  if (appendTimeTicks) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    query = "?t=" + std::to_string(ms);
  }
  auto fetch = std::make_shared<Fetch>(MakeFetch(*m_host->remote, VersionFileName(m_name), query, timeoutSeconds));
  RequestPackageVersionOperation* raw = op.get();
  op->poll = [fetch, raw]() -> std::optional<Result> {
    std::optional<bool> done = fetch->Poll();
    if (!done) return std::nullopt;
    if (!*done) return Failure("RequestPackageVersion: " + fetch->errors);
    std::string version = TrimText(fetch->request->data()), why;
    fetch->request.reset();
    if (!version.empty() && !IsValidVersionText(version, &why))
      return Failure("RequestPackageVersion: the host answered a bad version \"" + version.substr(0, 40) +
                     "\": " + why);
    raw->m_version = version;
    return Result{};
  };
  op->Go();
  return op;
}

std::shared_ptr<UpdatePackageManifestOperation> Package::HostUpdateManifest(const std::string& version,
                                                                            int timeoutSeconds) {
  auto op = std::make_shared<Polled<UpdatePackageManifestOperation>>();
  std::weak_ptr<Package> weak = weak_from_this();
  std::string why;
  if (!IsValidVersionText(version, &why)) {
    op->poll = [why, version]() -> std::optional<Result> {
      return Failure("UpdatePackageManifest: bad version \"" + version + "\": " + why);
    };
    op->Go();
    return op;
  }
  // Found (cached, built-in or downloaded) manifest, diffed against the cache
  // a slice per frame so that large manifests never stall a frame.
  struct Scan {
    bool active = false;
    Manifest manifest;
    size_t next = 0;
    std::vector<DownloadFile> missing;
    std::shared_ptr<Fetch> fetch;
  };
  auto scan = std::make_shared<Scan>();
  std::string fileName = ManifestFileName(m_name, version);
  op->poll = [weak, version, fileName, timeoutSeconds, scan]() -> std::optional<Result> {
    auto self = weak.lock();
    if (!self || !self->m_host) return Failure("UpdatePackageManifest: the package was destroyed");
    HostState& host = *self->m_host;
    auto begin = [&](Manifest m) {
      scan->manifest = std::move(m);
      scan->active = true;
      scan->next = 0;
      scan->missing.clear();
    };
    if (!scan->active && !scan->fetch) {
      Manifest m;
      std::string why;
      std::string local = JoinInside(host.layout.manifestDir, fileName);
      std::error_code ec;
      if (host.running.version == version) {
        begin(host.running);
      } else if (fs::exists(local, ec) && ReadManifestFile(local, host.publicKey, self->m_name, version, &m, &why)) {
        begin(std::move(m));
      } else {
        if (!why.empty()) {
          LogWarning("package " + self->m_name + ": cached " + fileName + " is refused (" + why +
                     "); fetching it again");
          fs::remove(local, ec);
        }
        if (host.builtin && host.builtin->version == version)
          begin(*host.builtin);
        else
          scan->fetch = std::make_shared<Fetch>(MakeFetch(*host.remote, fileName, "", timeoutSeconds));
      }
    }
    if (scan->fetch) {
      std::optional<bool> done = scan->fetch->Poll();
      if (!done) return std::nullopt;
      auto fetch = std::move(scan->fetch);
      if (!*done) return Failure("UpdatePackageManifest: cannot download " + fileName + ": " + fetch->errors);
      const std::vector<uint8_t>& bytes = fetch->request->data();
      Manifest m;
      std::string why;
      if (!ParseManifest(bytes, host.publicKey, &m, &why))
        return Failure("UpdatePackageManifest: " + fileName + " from the host is refused: " + why);
      if (m.packageName != self->m_name || m.version != version)
        return Failure("UpdatePackageManifest: " + fileName + " from the host is the manifest of package " +
                       m.packageName + " version " + m.version);
      std::string text(bytes.begin(), bytes.end());
      if (!WriteFileAtomically(JoinInside(host.layout.manifestDir, fileName), text, &why))
        LogWarning("package " + self->m_name + ": " + why);
      begin(std::move(m));
      return std::nullopt;  // the diff starts on the next frame
    }
    size_t end = scan->next + kDiffSlice;
    AppendMissingFiles(scan->manifest, scan->next, end, host.builtinFiles, host.cache, host.layout.bundleDir,
                       &scan->missing);
    scan->next = std::min(end, scan->manifest.bundles.size());
    if (scan->next < scan->manifest.bundles.size()) return std::nullopt;

    if (scan->missing.empty() && scan->manifest.version != host.running.version) {
      // Everything is here already: run the new version at once.
      auto fileSystem =
          MakeHostFileSystem(scan->manifest, host.layout.bundleDir, host.builtinDir, host.decryption, host.forget);
      std::string why;
      if (!fileSystem->Mount(&why)) return Failure("UpdatePackageManifest: " + why);
      Result r = self->AdoptFileSystem(fileSystem);
      if (!r.success) return r;
      host.running = scan->manifest;
      if (!WriteFileAtomically(JoinInside(host.layout.manifestDir, VersionFileName(self->m_name)), version, &why))
        LogWarning("package " + self->m_name + ": " + why);
    }
    host.target = std::move(scan->manifest);
    host.targetMissing = std::move(scan->missing);
    host.targetMissingValid = true;
    scan->active = false;
    return Result{};
  };
  op->Go();
  return op;
}

std::shared_ptr<ResourceDownloaderOperation> Package::HostCreateDownloader(int concurrency, int retries,
                                                                           int timeoutSeconds) {
  HostState& host = *m_host;
  const Manifest& target = host.target ? *host.target : host.running;
  std::vector<DownloadFile> files;
  if (host.target && host.targetMissingValid) {
    for (const DownloadFile& f : host.targetMissing)
      if (!host.cache.Has(f.fileName, f.size)) files.push_back(f);
  } else {
    files = MissingFiles(target, host.builtinFiles, host.cache, host.layout.bundleDir);
  }
  auto op =
      ResourceDownloaderOperation::Create(m_name, std::move(files), host.remote, concurrency, retries, timeoutSeconds);
  std::weak_ptr<Package> weak = weak_from_this();
  op->SetFileReadyCallback([weak](const DownloadFile& f) {
    if (auto self = weak.lock(); self && self->m_host) self->m_host->cache.files[f.fileName] = f.size;
  });
  std::string targetVersion = target.version;
  op->SetAllReadyCallback([weak, targetVersion] {
    auto self = weak.lock();
    if (!self || !self->m_host || !self->m_host->target || self->m_host->target->version != targetVersion) return;
    HostState& host = *self->m_host;
    // A fresh file system also for the running version: bundles it refused
    // (damaged in the cache) are whole again.
    auto fileSystem =
        MakeHostFileSystem(*host.target, host.layout.bundleDir, host.builtinDir, host.decryption, host.forget);
    std::string why;
    if (!fileSystem->Mount(&why) || !self->AdoptFileSystem(fileSystem).success) {
      LogError("package " + self->m_name + ": version " + targetVersion + " downloaded but not usable: " + why);
      return;
    }
    host.running = *host.target;
    if (!WriteFileAtomically(JoinInside(host.layout.manifestDir, VersionFileName(self->m_name)), targetVersion, &why))
      LogWarning("package " + self->m_name + ": " + why);
    LogInfo("package " + self->m_name + " now runs version " + targetVersion);
  });
  return op;
}

std::shared_ptr<ClearCacheFilesOperation> Package::HostClearCache(ClearCacheMode mode) {
  auto op = std::make_shared<Polled<ClearCacheFilesOperation>>();
  std::weak_ptr<Package> weak = weak_from_this();
  op->poll = [weak, mode]() -> std::optional<Result> {
    auto self = weak.lock();
    if (!self || !self->m_host) return Failure("ClearCacheFiles: the package was destroyed");
    HostState& host = *self->m_host;
    std::unordered_set<std::string> keep;
    auto keepOf = [&keep](const Manifest& m, bool manifests, const std::string& pkg) {
      if (manifests)
        keep.insert(ManifestFileName(pkg, m.version));
      else
        for (const ManifestBundle& b : m.bundles) keep.insert(b.fileName);
    };
    const bool manifests =
        mode == ClearCacheMode::ClearAllManifestFiles || mode == ClearCacheMode::ClearUnusedManifestFiles;
    const bool unusedOnly =
        mode == ClearCacheMode::ClearUnusedBundleFiles || mode == ClearCacheMode::ClearUnusedManifestFiles;
    if (unusedOnly) {
      keepOf(host.running, manifests, self->m_name);
      if (host.target) keepOf(*host.target, manifests, self->m_name);
    }
    if (manifests) {
      keep.insert(VersionFileName(self->m_name));
      keep.insert("ApplicationFootPrint.bytes");
    }
    const std::string& dir = manifests ? host.layout.manifestDir : host.layout.bundleDir;
    if (!manifests) host.targetMissingValid = false;
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::string base = name;
      for (const char* suffix : {".part", ".journal", ".tmp"})
        if (base.ends_with(suffix)) base.resize(base.size() - std::strlen(suffix));
      if (keep.count(base)) continue;
      std::error_code rm;
      if (fs::remove(it->path(), rm)) ++removed;
      if (!manifests) host.cache.files.erase(name);
    }
    if (!manifests && !IsComplete(host.running, host.cache, host.builtinFiles)) {
      // Every cached bundle went: the built-in package is what remains complete.
      std::error_code rm;
      fs::remove(JoinInside(host.layout.manifestDir, VersionFileName(self->m_name)), rm);
      if (host.builtin) {
        auto fileSystem =
            MakeHostFileSystem(*host.builtin, host.layout.bundleDir, host.builtinDir, host.decryption, host.forget);
        std::string why;
        if (fileSystem->Mount(&why) && self->AdoptFileSystem(fileSystem).success) host.running = *host.builtin;
      }
    }
    if (PackageManager::IsLoadLogEnabled() || removed > 0)
      LogInfo("package " + self->m_name + ": cleared " + std::to_string(removed) + " cached files from " + dir);
    return Result{};
  };
  op->Go();
  return op;
}

}  // namespace assetpkg
