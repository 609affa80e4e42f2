// Script binding: CS.AssetManager and the asset handles it returns.
#include "client/assets/AssetManager.h"
#include "lib/assetpkg/PackageManager.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {

// Script tables named as owners: each table gets a stable key for as long
// as it owns handles, and is kept alive by the entry as the owner map would.
struct TableOwner {
  luabind::TableRef table;
  std::string key;
};
std::vector<TableOwner>& TableOwners() {
  static std::vector<TableOwner> owners;
  return owners;
}

AssetRefer ReferOf(const luabind::Value& v) {
  using T = luabind::Value::Type;
  switch (v.GetType()) {
    case T::Table: {
      luabind::TableRef t = v.AsTable();
      auto& owners = TableOwners();
      for (auto& o : owners)
        if (o.table == t) return AssetRefer{o.key, nullptr};
      static int next = 1;
      owners.push_back({t, "table:" + std::to_string(next++)});
      return AssetRefer{owners.back().key, nullptr};
    }
    case T::Object:
      if (auto* o = v.AsObject<engine::Object>()) return AssetRefer::Of(o);
      return AssetRefer::Named("object");
    case T::String: return AssetRefer::Named(v.AsString());
    case T::Nil: return AssetRefer::Named("nil");
    default: return AssetRefer::Named("value");
  }
}

void ForgetTableOwner(const AssetRefer& refer, AssetManager& m) {
  if (m.ReferHandleCount(refer) != 0) return;
  auto& owners = TableOwners();
  for (auto it = owners.begin(); it != owners.end(); ++it)
    if (it->key == refer.key) {
      owners.erase(it);
      return;
    }
}

engine::Object* LoadSync(AssetManager& m, luabind::Value refer, const std::string& path, const std::string& type,
                         bool isInstantiate) {
  return m.LoadAssetSync_Lua(ReferOf(refer), path, type, isInstantiate);
}

AssetManager::Handle LoadAsync(AssetManager& m, luabind::Value refer, const std::string& path,
                               const std::string& type, luabind::FunctionRef onLoaded, bool isInstantiate) {
  return m.LoadAssetAsync_Lua(
      ReferOf(refer), path, type,
      [onLoaded](engine::Object* asset) {
        if (onLoaded.IsValid()) onLoaded.Call(luabind::Value::Object(asset));
      },
      isInstantiate);
}

void LoadAll(AssetManager& m, const std::string& path, luabind::FunctionRef onLoading, luabind::FunctionRef onLoaded) {
  m.LoadAllAssetsAsync(
      path, "GameObject",
      [onLoading](const std::string& name, engine::Object* asset) {
        if (onLoading.IsValid()) onLoading.Call(name, luabind::Value::Object(asset));
      },
      [onLoaded] {
        if (onLoaded.IsValid()) onLoaded.Call();
      });
}

void Release(AssetManager& m, luabind::Value refer) {
  AssetRefer r = ReferOf(refer);
  m.ReleaseReferHandle(r);
  ForgetTableOwner(r, m);
}

void ReleaseOne(AssetManager& m, luabind::Value refer, AssetManager::Handle handle) {
  AssetRefer r = ReferOf(refer);
  m.ReleaseReferSingleHandle(r, handle);
  ForgetTableOwner(r, m);
}

bool UnloadUnused() { return AssetManager::UnloadUnusedAssetsAsync() != nullptr; }

// The update routines, started on the manager for a script; the handle tells
// when they are done.
engine::RoutineHandle StartInit(AssetManager& m) { return m.StartCoroutine(m.InitPackageRoutine()); }
engine::RoutineHandle StartCheck(AssetManager& m) { return m.StartCoroutine(m.CheckUpdateRoutine()); }
}  // namespace

LUABIND_REGISTER(AssetManager) {
  luabind::Class<assetpkg::AssetHandle>("AssetPkg.AssetHandle")
      .Method<&assetpkg::AssetHandle::IsValid>("IsValid")
      .Method<&assetpkg::AssetHandle::IsDone>("IsDone")
      .Method<&assetpkg::AssetHandle::Release>("Release")
      .Property<&assetpkg::AssetHandle::LastError>("LastError")
      .Property<&assetpkg::AssetHandle::Location>("Location")
      .Property<&assetpkg::AssetHandle::AssetObject>("AssetObject");

  luabind::Class<engine::RoutineHandle>("Engine.RoutineHandle")
      .Method("IsDone", [](engine::RoutineHandle& h) { return h.IsDone(); });

  luabind::Class<AssetManager>("AssetManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&AssetManager::Instance>("Instance")
      .StaticMethod("UnloadUnusedAssetsAsync", &UnloadUnused)
      .Method<&AssetManager::GetPackageVersion>("GetPackageVersion")
      .Method<&AssetManager::InitAssets>("InitAssets")
      .Method<&AssetManager::StopUpdateRoutine>("StopUpdateRoutine")
      .Method<&AssetManager::CheckHotUpdate>("CheckHotUpdate")
      .Method("InitPackageRoutine", &StartInit)
      .Method("CheckUpdateRoutine", &StartCheck)
      .Method<&AssetManager::HotUpdate>("HotUpdate")
      .Method<&AssetManager::LoadHotUpdateDefaultFont>("LoadHotUpdateDefaultFont")
      .Method("IsPathValid", [](AssetManager& m, const std::string& path) { return m.IsPathValid(path); })
      .Method("LoadAssetSync_Lua", &LoadSync)
      .Method("LoadAssetAsync_Lua", &LoadAsync)
      .Method("LoadAllAssetsAsync_lua", &LoadAll)
      .Method("ReleaseReferHandle", &Release)
      .Method("ReleaseReferSingleHandle", &ReleaseOne)
      .Method("LogAssetBundleDependencies",
              [](AssetManager& m, const std::string& location) { m.LogAssetBundleDependencies(location); })
      .Method<&AssetManager::SetBundleDependLogEnabled>("SetBundleDependLogEnabled")
      .Method<&AssetManager::SetBundleLoadLogEnabled>("SetBundleLoadLogEnabled")
      .Method<&AssetManager::ForceEnableBundleDebugLog>("ForceEnableBundleDebugLog")
      .Property<&AssetManager::HotUpdateFont>("HotUpdateFont");
}

}  // namespace hearth
