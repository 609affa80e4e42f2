#include "lib/assetpkg/AssetHandle.h"

#include <exception>

#include "engine/core/Object.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/Package.h"
#include "lib/assetpkg/TemplateAsset.h"

namespace assetpkg {

namespace {

// Fires and clears `callbacks`; a throwing one is logged, the rest still run.
template <class H>
void FireCallbacks(std::vector<std::function<void(H&)>>& callbacks, H& handle) {
  auto list = std::move(callbacks);
  callbacks.clear();
  for (auto& callback : list) {
    try {
      callback(handle);
    } catch (const std::exception& e) {
      LogError(std::string("a load completion callback threw: ") + e.what());
    } catch (...) {
      LogError("a load completion callback threw an unknown exception");
    }
  }
}

void ReleaseEntry(std::shared_ptr<AssetEntry>& entry) {
  if (entry && entry->refCount > 0) --entry->refCount;
  entry.reset();
}

}  // namespace

AssetHandle::~AssetHandle() { Release(); }

bool AssetHandle::IsValid() const {
  return !m_released && m_entry && m_entry->alive && Status() != OperationStatus::Failed;
}

engine::Object* AssetHandle::AssetObject() const {
  if (!IsDone() || !IsValid()) return nullptr;
  engine::Object* object = m_entry->object.get();
  return engine::IsNull(object) ? nullptr : object;
}

engine::GameObject* AssetHandle::InstantiateSync(engine::Transform* parent, std::string* error) const {
  std::string why;
  engine::GameObject* made = nullptr;
  auto* tree = GetAsset<TemplateAsset>();
  if (!tree) {
    why = AssetObject() ? m_path + " is not a template asset" : "no asset loaded for " + m_location;
  } else {
    made = tree->Instantiate(parent, &why);
  }
  if (!made) {
    LogError("InstantiateSync(" + m_location + ") failed: " + why);
    if (error) *error = why;
  }
  return made;
}

void AssetHandle::OnCompleted(std::function<void(AssetHandle&)> callback) {
  if (!callback || m_released) return;
  if (IsDone()) {
    std::vector<std::function<void(AssetHandle&)>> once{std::move(callback)};
    FireCallbacks(once, *this);
    return;
  }
  m_completed.push_back(std::move(callback));
}

void AssetHandle::Release() {
  if (m_released) return;
  m_released = true;
  m_completed.clear();
  ReleaseEntry(m_entry);
}

void AssetHandle::Step() {
  auto package = m_package.lock();
  if (!package) {
    Finish(false, "the package was destroyed before the asset loaded");
    return;
  }
  package->CompleteLoad(*this);
}

void AssetHandle::OnFinished() { FireCallbacks(m_completed, *this); }

AllAssetsHandle::~AllAssetsHandle() { Release(); }

bool AllAssetsHandle::IsValid() const {
  return !m_released && !m_package.expired() && Status() != OperationStatus::Failed;
}

std::vector<engine::Object*> AllAssetsHandle::AllAssetObjects() const {
  std::vector<engine::Object*> objects;
  if (m_released || !IsDone()) return objects;
  for (const auto& entry : m_entries) {
    if (!entry || !entry->alive) continue;
    engine::Object* object = entry->object.get();
    if (!engine::IsNull(object)) objects.push_back(object);
  }
  return objects;
}

void AllAssetsHandle::OnCompleted(std::function<void(AllAssetsHandle&)> callback) {
  if (!callback || m_released) return;
  if (IsDone()) {
    std::vector<std::function<void(AllAssetsHandle&)>> once{std::move(callback)};
    FireCallbacks(once, *this);
    return;
  }
  m_completed.push_back(std::move(callback));
}

void AllAssetsHandle::Release() {
  if (m_released) return;
  m_released = true;
  m_completed.clear();
  for (auto& entry : m_entries) ReleaseEntry(entry);
  m_entries.clear();
}

void AllAssetsHandle::Step() {
  auto package = m_package.lock();
  if (!package) {
    Finish(false, "the package was destroyed before the assets loaded");
    return;
  }
  package->CompleteLoadAll(*this);
}

void AllAssetsHandle::OnFinished() { FireCallbacks(m_completed, *this); }

}  // namespace assetpkg
