#pragma once
// The only door to the content package: initialises it in its play mode, runs
// the update steps as frame-stepped routines, loads and instantiates assets for
// native code and scripts, and records every handle under its owner so that an
// owner can release all of its assets at once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/assets/AssetsUpdate.h"
#include "client/script/Singleton.h"
#include "engine/core/GameObject.h"
#include "lib/assetpkg/AssetHandle.h"

namespace hearth {

// The holder of loaded assets: a view, a text component, a script table or a
// plain named owner. Owners compare by key; `keepAlive` holds what the key
// names (a script table) for as long as the owner has handles, as a map keyed
// by that object would.
struct AssetRefer {
  std::string key;
  std::shared_ptr<void> keepAlive;

  static AssetRefer Of(const engine::Object* object);
  static AssetRefer Named(std::string name);
  bool operator<(const AssetRefer& o) const { return key < o.key; }
};

class AssetManager : public SingletonMono<AssetManager> {
 public:
  using Handle = std::shared_ptr<assetpkg::AssetHandle>;
  static constexpr const char* HotUpdateFontPath = "Assets/Res/Font/FZY4JW SDF.asset";
  static const AssetRefer& FontRefer();

  const char* TypeName() const override { return "AssetManager"; }
  engine::Object* HotUpdateFont() const { return m_hotUpdateFont.Get(); }

  // Update control.
  void InitAssets(std::function<void(bool)> initAssetCallback);
  void CheckHotUpdate(std::function<void(bool, int32_t, int64_t)> checkUpdateCallback);
  void HotUpdate(std::function<void(bool)> updateCallback,
                 std::function<void(int32_t, int32_t, int64_t, int64_t)> updateProgressCallback);
  void StopUpdateRoutine();
  engine::RoutineHandle HandleProcess(std::shared_ptr<IUpdateProcess> process);
  std::string GetPackageVersion() const;
  engine::Routine InitPackageRoutine();
  engine::Routine CheckUpdateRoutine();
  engine::Routine HotUpdateRoutine();

  // Loading. Instantiating makes a new scene copy of a template asset.
  engine::Object* LoadAssetSync(const AssetRefer& refer, std::string_view bundlePath, std::string_view typeName,
                                bool isInstantiate);
  template <class T>
  T* LoadAssetSync(const AssetRefer& refer, std::string_view bundlePath, bool isInstantiate = false) {
    return dynamic_cast<T*>(LoadAssetSync(refer, bundlePath, TypeNameOf<T>(), isInstantiate));
  }
  Handle LoadAssetAsync(const AssetRefer& refer, std::string_view bundlePath, std::string_view typeName,
                        std::function<void(engine::Object*)> onLoaded, bool isInstantiate);
  template <class T>
  Handle LoadAssetAsync(const AssetRefer& refer, std::string_view bundlePath, std::function<void(T*)> onLoaded,
                        bool isInstantiate = false) {
    return LoadAssetAsync(refer, bundlePath, TypeNameOf<T>(),
                          [cb = std::move(onLoaded)](engine::Object* o) { if (cb) cb(dynamic_cast<T*>(o)); },
                          isInstantiate);
  }
  // Script-facing loads: type by name ("TextAsset", "Sprite", ...; any other
  // name loads a template object). The sync form checks the address first.
  engine::Object* LoadAssetSync_Lua(const AssetRefer& refer, const std::string& bundlePath,
                                    const std::string& assetType, bool isInstantiate);
  Handle LoadAssetAsync_Lua(const AssetRefer& refer, const std::string& bundlePath, const std::string& assetType,
                            std::function<void(engine::Object*)> onLoaded, bool isInstantiate);
  // Every asset of the type in the bundle holding `path`: onLoading(name, asset)
  // per asset in order, then onLoaded(). The handle is kept, not released.
  void LoadAllAssetsAsync(std::string_view path, std::string_view typeName,
                          std::function<void(const std::string&, engine::Object*)> onLoading,
                          std::function<void()> onLoaded);
  template <class T>
  void LoadAllAssetsAsync(std::string_view path, std::function<void(const std::string&, T*)> onLoading,
                          std::function<void()> onLoaded) {
    LoadAllAssetsAsync(path, TypeNameOf<T>(),
                       [cb = std::move(onLoading)](const std::string& n, engine::Object* o) { if (cb) cb(n, dynamic_cast<T*>(o)); },
                       std::move(onLoaded));
  }
  bool IsPathValid(std::string_view bundlePath) const;
  void ReleaseReferHandle(const AssetRefer& refer);
  void ReleaseReferSingleHandle(const AssetRefer& refer, const Handle& handle);
  static std::shared_ptr<assetpkg::UnloadUnusedAssetsOperation> UnloadUnusedAssetsAsync();
  void LoadHotUpdateDefaultFont();

  // The engine's late request for a sprite atlas by name: nothing while there
  // is no package (the callback is not called); names starting with "P_UI_"
  // come from the UI atlas folder, all others from the battle atlas folder.
  void RequestSpriteAtlas(const std::string& name, const std::function<void(engine::Object*)>& callback);
  static std::string SpriteAtlasAddress(const std::string& name);

  // Bundle debug logs.
  void SetBundleDependLogEnabled(bool enabled);
  void SetBundleLoadLogEnabled(bool enabled);
  void ForceEnableBundleDebugLog();
  void LogAssetBundleDependencies(std::string_view location);

  // Owners and their handles (diagnostics and tests).
  size_t ReferHandleCount(const AssetRefer& refer) const;
  assetpkg::Package* ResPackage() const { return m_resPackage; }
  // Editor simulation reads this content folder instead of the built-in one.
  static void SetContentFolder(std::string folder, bool editorSimulation);

  template <class T>
  static const char* TypeNameOf();

 protected:
  void Init() override;

 private:
  // The result owed to the caller of the running init, check or update:
  // given exactly once, whether the routine ends, fails or is replaced.
  struct PendingResult {
    std::function<void(bool)> deliver;
    bool done = false;
    void Deliver(bool ok) {
      if (done) return;
      done = true;
      if (deliver) deliver(ok);
    }
  };
  void BeginUpdateCall(std::shared_ptr<PendingResult> pending);
  void AddReferHandle(const AssetRefer& refer, const Handle& handle);
  void OnInitStepResult(const std::shared_ptr<PendingResult>& pending, bool isSuccess);
  engine::Routine RunProcess(std::shared_ptr<IUpdateProcess> process, std::shared_ptr<AssetsUpdateListener> listener);
  engine::Routine InitPackageRoutine(std::shared_ptr<PendingResult> pending);
  engine::Routine CheckUpdateRoutine(std::shared_ptr<PendingResult> pending);
  engine::Routine HotUpdateRoutine(std::shared_ptr<PendingResult> pending);
  std::shared_ptr<PendingResult> m_pending;

  engine::ObjectRef<engine::Object> m_hotUpdateFont;
  assetpkg::Package* m_resPackage = nullptr;
  std::shared_ptr<AssetsUpdateInfo> assetsUpdateInfo;
  engine::RoutineHandle m_coroutine;
  std::shared_ptr<AssetsUpdateListener> m_assetsUpdateListener;
  std::shared_ptr<AssetsUpdateHandler> m_assetsUpdateHandler;
  std::function<void(bool)> m_initAssetCallback;
  std::function<void(bool, int32_t, int64_t)> m_checkUpdateCallback;
  std::function<void(bool)> m_updateCallback;
  std::function<void(int32_t, int32_t, int64_t, int64_t)> m_updateProgressCallback;
  std::map<AssetRefer, std::vector<Handle>> referHandleDicionary;
  std::vector<std::shared_ptr<assetpkg::AllAssetsHandle>> m_keptLoadAllHandles;
  std::vector<Handle> m_keptAtlasHandles;
};

}  // namespace hearth

#include "engine/core/TextAsset.h"
template <>
inline const char* hearth::AssetManager::TypeNameOf<engine::TextAsset>() { return "TextAsset"; }
template <>
inline const char* hearth::AssetManager::TypeNameOf<engine::GameObject>() { return "GameObject"; }
template <>
inline const char* hearth::AssetManager::TypeNameOf<engine::Object>() { return "GameObject"; }
