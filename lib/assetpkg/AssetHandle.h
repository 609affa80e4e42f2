#pragma once
// Handles to loaded assets. Each handle holds one reference on its asset in the
// package; while any handle holds it, unload-unused keeps the asset. Release()
// drops the reference (once: releasing twice releases once); destroying a handle
// releases it too. Completion callbacks (OnCompleted) fire once on the main
// thread: at once for sync loads, on a later frame for async ones. An async
// handle released before it loads is cancelled: it fails, and its OnCompleted
// callbacks never fire (awaiting routines still resume).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/assetpkg/Operation.h"

namespace engine {
class Object;
class GameObject;
class Transform;
}  // namespace engine

namespace assetpkg {

class Package;

// One cached asset of a package (module-private).
struct AssetEntry;

class AssetHandle : public PackageOperation {
 public:
  ~AssetHandle() override;

  // True while the handle holds a loaded or loading asset: not released, not
  // failed, and its package still exists.
  bool IsValid() const;
  const std::string& LastError() const { return Error(); }
  // The address asked for, and the file and type it loads.
  const std::string& Location() const { return m_location; }
  const std::string& AssetPath() const { return m_path; }
  const std::string& TypeName() const { return m_type; }

  // The loaded asset; null until loaded, after a failure, after Release, and
  // once the asset is destroyed.
  engine::Object* AssetObject() const;
  template <class T>
  T* GetAsset() const {
    return dynamic_cast<T*>(AssetObject());
  }
  // A new scene copy of a template asset under `parent` (null: scene root); null
  // with an error log when the asset is not loaded or not a template.
  engine::GameObject* InstantiateSync(engine::Transform* parent = nullptr, std::string* error = nullptr) const;

  // Called once when the load finishes (at once if it has); dropped by Release.
  // A throwing callback is logged and does not stop the others.
  void OnCompleted(std::function<void(AssetHandle&)> callback);

  void Release();
  bool IsReleased() const { return m_released; }

 protected:
  AssetHandle() = default;
  void Step() override;
  void OnFinished() override;

 private:
  friend class Package;

  std::weak_ptr<Package> m_package;
  std::shared_ptr<AssetEntry> m_entry;
  std::string m_location;
  std::string m_path;
  std::string m_type;
  std::string m_pendingError;  // an async load known to fail at start
  bool m_released = false;
  std::vector<std::function<void(AssetHandle&)>> m_completed;
};

// The assets of one bundle, loaded together.
class AllAssetsHandle : public PackageOperation {
 public:
  ~AllAssetsHandle() override;

  // True while not released, not failed and the package exists.
  bool IsValid() const;
  const std::string& LastError() const { return Error(); }
  const std::string& BundleName() const { return m_bundle; }
  const std::string& TypeName() const { return m_type; }

  // The loaded assets in path order (those that failed are left out); empty
  // until done and after Release.
  std::vector<engine::Object*> AllAssetObjects() const;
  // The files of the bundle the handle loads, in the same order.
  const std::vector<std::string>& AssetPaths() const { return m_paths; }

  // As AssetHandle::OnCompleted.
  void OnCompleted(std::function<void(AllAssetsHandle&)> callback);

  void Release();
  bool IsReleased() const { return m_released; }

 protected:
  AllAssetsHandle() = default;
  void Step() override;
  void OnFinished() override;

 private:
  friend class Package;

  std::weak_ptr<Package> m_package;
  std::vector<std::shared_ptr<AssetEntry>> m_entries;  // parallel to m_paths
  std::vector<std::string> m_paths;
  std::string m_location;
  std::string m_bundle;
  std::string m_type;
  std::string m_pendingError;
  bool m_released = false;
  std::vector<std::function<void(AllAssetsHandle&)>> m_completed;
};

}  // namespace assetpkg
