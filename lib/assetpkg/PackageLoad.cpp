// Loads, the asset cache, unload-unused and bundle dependencies of a package.
#include <exception>
#include <set>

#include "engine/core/Object.h"
#include "lib/assetpkg/AssetTypes.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/Package.h"
#include "lib/assetpkg/PackageManager.h"

namespace assetpkg {

namespace {

std::string CacheKey(const std::string& path, const std::string& type) { return path + '\n' + type; }

std::string LoadText(std::string_view location, std::string_view type) {
  return "(" + std::string(location) + ", " + std::string(type) + ")";
}

// Collects every string of a JSON tree that looks like an address.
void CollectAddresses(const nlohmann::json& node, std::vector<std::string>* out) {
  if (node.is_string()) {
    const std::string& s = node.get_ref<const std::string&>();
    if (s.rfind("Assets/", 0) == 0) out->push_back(s);
  } else if (node.is_structured()) {
    for (const auto& child : node) CollectAddresses(child, out);
  }
}

}  // namespace

std::shared_ptr<AssetEntry> Package::Acquire(const std::string& path, const std::string& bundle,
                                             const std::string& type) {
  std::string key = CacheKey(path, type);
  auto& slot = m_cache[key];
  if (!slot) {
    slot = std::make_shared<AssetEntry>();
    slot->path = path;
    slot->type = type;
    slot->bundle = bundle;
  }
  ++slot->refCount;
  return slot;
}

// Drops the reference of a load that failed; an entry nothing holds and that
// never loaded leaves the cache, so a later load reads the file again.
static void DropFailed(std::map<std::string, std::shared_ptr<AssetEntry>>& cache, std::shared_ptr<AssetEntry>& entry) {
  if (!entry) return;
  if (entry->refCount > 0) --entry->refCount;
  if (entry->refCount == 0 && !entry->object) {
    auto it = cache.find(CacheKey(entry->path, entry->type));
    if (it != cache.end() && it->second == entry) cache.erase(it);
  }
  entry.reset();
}

bool Package::LoadEntry(AssetEntry& entry, std::string* error) {
  if (entry.object && !engine::IsNull(entry.object.get())) return true;
  entry.object.reset();  // destroyed from outside: load it afresh
  const AssetType* type = AssetTypes::Find(entry.type);
  if (!type) {
    *error = "asset type \"" + entry.type + "\" is not registered";
    return false;
  }
  AssetLoader load = type->load;
  std::vector<uint8_t> bytes;
  if (!m_fileSystem->ReadFile(entry.path, &bytes, error)) return false;
  std::string why;
  std::shared_ptr<engine::Object> object;
  try {
    object = load(bytes, entry.path, &why);
  } catch (const std::exception& e) {
    why = std::string("the loader threw: ") + e.what();
    object.reset();
  } catch (...) {
    why = "the loader threw an unknown exception";
    object.reset();
  }
  if (!object) {
    *error = entry.path + " does not load as " + entry.type + (why.empty() ? "" : ": " + why);
    return false;
  }
  if (object->GetName().empty()) object->SetName(AssetNameOf(entry.path));
  entry.object = std::move(object);
  if (PackageManager::IsLoadLogEnabled())
    LogInfo("Load " + entry.path + " as " + entry.type + " from bundle " + entry.bundle + " (package " + m_name + ")");
  return true;
}

namespace {

// Checks a load request; on success `located` has the file and bundle.
template <class Located>
std::string CheckRequest(const Located& located, std::string_view typeName, const AssetType** type) {
  if (!located.error.empty()) return located.error;
  *type = AssetTypes::Find(typeName);
  if (!*type) return "asset type \"" + std::string(typeName) + "\" is not registered";
  return {};
}

}  // namespace

std::shared_ptr<AssetHandle> Package::PrepareHandle(std::string_view location, std::string_view typeName,
                                                    std::string* error) {
  struct Made : AssetHandle {};
  std::shared_ptr<AssetHandle> handle = std::make_shared<Made>();
  handle->m_package = weak_from_this();
  handle->m_location = std::string(location);
  handle->m_type = std::string(typeName);
  if (PackageManager::IsDependencyLogEnabled()) LogDependencies(location);

  Located located = Locate(location);
  const AssetType* type = nullptr;
  *error = CheckRequest(located, typeName, &type);
  if (error->empty() && !type->Accepts(located.path))
    *error = located.path + " is not a " + std::string(typeName) + " file";
  if (error->empty()) {
    handle->m_path = located.path;
    handle->m_entry = Acquire(located.path, located.bundle, handle->m_type);
  }
  return handle;
}

std::shared_ptr<AssetHandle> Package::LoadAssetSync(std::string_view location, std::string_view typeName) {
  std::string error;
  std::shared_ptr<AssetHandle> handle = PrepareHandle(location, typeName, &error);
  if (error.empty() && !LoadEntry(*handle->m_entry, &error)) DropFailed(m_cache, handle->m_entry);
  if (!error.empty()) {
    LogError("LoadAssetSync" + LoadText(location, typeName) + " failed: " + error);
    handle->Finish(false, error);
  } else {
    handle->Finish(true);
  }
  return handle;
}

std::shared_ptr<AssetHandle> Package::LoadAssetAsync(std::string_view location, std::string_view typeName,
                                                     int priority) {
  std::string error;
  std::shared_ptr<AssetHandle> handle = PrepareHandle(location, typeName, &error);
  handle->m_pendingError = std::move(error);
  handle->Start(priority);
  return handle;
}

void Package::CompleteLoad(AssetHandle& handle) {
  std::string what = "LoadAssetAsync" + LoadText(handle.m_location, handle.m_type);
  if (handle.m_released) {
    handle.Finish(false, "the handle was released before the asset loaded");
    return;
  }
  std::string error = handle.m_pendingError;
  if (error.empty() && !LoadEntry(*handle.m_entry, &error)) DropFailed(m_cache, handle.m_entry);
  if (!error.empty()) {
    LogError(what + " failed: " + error);
    handle.Finish(false, error);
    return;
  }
  handle.Finish(true);
}

std::shared_ptr<AllAssetsHandle> Package::LoadAllAssetsAsync(std::string_view location, std::string_view typeName,
                                                             int priority) {
  struct Made : AllAssetsHandle {};
  std::shared_ptr<AllAssetsHandle> handle = std::make_shared<Made>();
  handle->m_package = weak_from_this();
  handle->m_location = std::string(location);
  handle->m_type = std::string(typeName);
  if (PackageManager::IsDependencyLogEnabled()) LogDependencies(location);

  Located located = Locate(location);
  const AssetType* type = nullptr;
  std::string error = CheckRequest(located, typeName, &type);
  if (error.empty()) {
    handle->m_bundle = located.bundle;
    for (const std::string& path : GetBundleAssets(located.bundle)) {
      if (!type->Accepts(path)) continue;
      handle->m_paths.push_back(path);
      handle->m_entries.push_back(Acquire(path, located.bundle, handle->m_type));
    }
  }
  handle->m_pendingError = std::move(error);
  handle->Start(priority);
  return handle;
}

void Package::CompleteLoadAll(AllAssetsHandle& handle) {
  std::string what = "LoadAllAssetsAsync" + LoadText(handle.m_location, handle.m_type);
  if (handle.m_released) {
    handle.Finish(false, "the handle was released before the assets loaded");
    return;
  }
  if (!handle.m_pendingError.empty()) {
    LogError(what + " failed: " + handle.m_pendingError);
    handle.Finish(false, handle.m_pendingError);
    return;
  }
  int failed = 0;
  std::string first;
  for (auto& entry : handle.m_entries) {
    std::string error;
    if (LoadEntry(*entry, &error)) continue;
    DropFailed(m_cache, entry);
    if (failed++ == 0) first = error;
  }
  if (failed > 0) {
    std::string error = std::to_string(failed) + " of " + std::to_string(handle.m_entries.size()) +
                        " assets of bundle " + handle.m_bundle + " failed to load; first: " + first;
    LogError(what + " failed: " + error);
    handle.Finish(false, error);
    return;
  }
  handle.Finish(true);
}

int Package::UnloadUnusedPass() {
  int freed = 0;
  // Held assets of content that was replaced (a new version): freed once released.
  std::erase_if(m_retired, [&freed](const std::shared_ptr<AssetEntry>& entry) {
    if (entry->refCount > 0) return false;
    entry->alive = false;
    if (entry->object) {
      engine::Object::DestroyImmediate(entry->object.get());
      entry->object.reset();
      ++freed;
    }
    return true;
  });
  for (auto it = m_cache.begin(); it != m_cache.end();) {
    std::shared_ptr<AssetEntry> entry = it->second;
    if (entry->refCount > 0) {
      ++it;
      continue;
    }
    it = m_cache.erase(it);
    entry->alive = false;
    if (entry->object) {
      if (PackageManager::IsLoadLogEnabled())
        LogInfo("Unload " + entry->path + " (" + entry->type + ") from bundle " + entry->bundle + " (package " +
                m_name + ")");
      engine::Object::DestroyImmediate(entry->object.get());
      entry->object.reset();
      ++freed;
    }
  }
  return freed;
}

std::shared_ptr<UnloadUnusedAssetsOperation> Package::UnloadUnusedAssetsAsync(int loopCount) {
  struct Made : UnloadUnusedAssetsOperation {
    void Go(DeferredOperation::Work w) { Begin(std::move(w)); }
  };
  auto op = std::make_shared<Made>();
  UnloadUnusedAssetsOperation* raw = op.get();
  std::weak_ptr<Package> weak = weak_from_this();
  op->Go([weak, raw, loopCount]() -> DeferredOperation::Result {
    if (loopCount < 1)
      return {false, "UnloadUnusedAssets: the loop count must be at least 1 (got " + std::to_string(loopCount) + ")"};
    auto self = weak.lock();
    if (!self) return {false, "UnloadUnusedAssets: the package was destroyed"};
    for (int pass = 0; pass < loopCount; ++pass) {
      int freed = self->UnloadUnusedPass();
      raw->m_unloaded += freed;
      if (freed == 0) break;
    }
    return {};
  });
  return op;
}

std::vector<std::string> Package::GetBundleDependencies(std::string_view location, std::string* error) const {
  Located located = Locate(location);
  if (!located.error.empty()) {
    if (error) *error = located.error;
    return {};
  }
  // Templates name the assets they use by address; their bundles are needed too.
  std::set<std::string> others;
  const AssetType* templates = AssetTypes::Find("GameObject");
  if (templates && templates->Accepts(located.path)) {
    std::vector<uint8_t> bytes;
    std::string why;
    if (m_fileSystem->ReadFile(located.path, &bytes, &why)) {
      nlohmann::json tree = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
      std::vector<std::string> addresses;
      if (!tree.is_discarded()) CollectAddresses(tree, &addresses);
      for (const std::string& address : addresses) {
        Located used = Locate(address);
        if (used.error.empty() && used.bundle != located.bundle) others.insert(used.bundle);
      }
    }
  }
  std::vector<std::string> bundles{located.bundle};
  bundles.insert(bundles.end(), others.begin(), others.end());
  return bundles;
}

void Package::LogDependencies(std::string_view location) const {
  std::string error;
  std::vector<std::string> bundles = GetBundleDependencies(location, &error);
  std::string head = "Bundle dependencies of " + std::string(location) + " (package " + m_name + "): ";
  if (bundles.empty()) {
    LogWarning(head + error);
    return;
  }
  std::string line = head + "bundle " + bundles.front() + "; ";
  if (bundles.size() == 1) {
    line += "depends on no other bundle";
  } else {
    line += "depends on";
    for (size_t i = 1; i < bundles.size(); ++i) line += (i == 1 ? " " : ", ") + bundles[i];
  }
  LogInfo(line);
}

}  // namespace assetpkg
