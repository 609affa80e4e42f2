#include "client/assets/AssetManager.h"

#include "client/assets/TextRequests.h"
#include "client/assets/UpdateProcesses.h"
#include "client/boot/GameDefine.h"
#include "engine/core/Log.h"
#include "engine/text/FontAsset.h"
#include "engine/text/TextResources.h"
#include "lib/assetpkg/PackageManager.h"
#include "settings/BuildSettings.h"

namespace hearth {

namespace {
std::string g_contentFolder;
bool g_editorSimulation = false;
constexpr const char* kLuaTypes[] = {"TextAsset", "SpriteAtlas", "Texture2D", "Sprite",
                                     "SpineSkinData", "DialogueTree", "Material", "AnimationClip"};

// The type a script-facing load asks for: one of the named asset kinds, or a
// template object for any other name (compared exactly).
const char* ScriptTypeName(const std::string& assetType) {
  for (const char* t : kLuaTypes)
    if (assetType == t) return t;
  return "GameObject";
}

// File name without folder and extension: the name scripts know an asset by.
std::string AssetNameOf(const std::string& path, const engine::Object* object) {
  if (object && !object->GetName().empty()) return object->GetName();
  std::string name = path.substr(path.rfind('/') + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

engine::Object* MakeCopy(const AssetManager::Handle& handle) {
  std::string error;
  engine::GameObject* copy = handle->InstantiateSync(nullptr, &error);
  return copy;
}
}  // namespace

AssetRefer AssetRefer::Of(const engine::Object* object) {
  if (!object) return Named("null");
  return AssetRefer{"object:" + std::to_string(object->GetInstanceID()), nullptr};
}

AssetRefer AssetRefer::Named(std::string name) { return AssetRefer{"named:" + name, nullptr}; }

const AssetRefer& AssetManager::FontRefer() {
  static const AssetRefer refer = AssetRefer::Named("FontRefer");
  return refer;
}

void AssetManager::SetContentFolder(std::string folder, bool editorSimulation) {
  g_contentFolder = std::move(folder);
  g_editorSimulation = editorSimulation;
}

void AssetManager::Init() {
  referHandleDicionary.clear();
  m_assetsUpdateListener = std::make_shared<AssetsUpdateListener>();
  m_assetsUpdateHandler = std::make_shared<AssetsUpdateHandler>();
}

// ---- update control -------------------------------------------------------

namespace {
std::shared_ptr<AssetsUpdateInfo> NewUpdateInfo() {
  auto info = std::make_shared<AssetsUpdateInfo>();
  info->playMode = VersionInfo::HotUpdate() ? assetpkg::PlayMode::Host : assetpkg::PlayMode::Offline;
  if (g_editorSimulation) info->playMode = assetpkg::PlayMode::EditorSimulation;
  info->packageName = "skarnPkg";
  info->contentFolder = g_contentFolder;
  return info;
}
}  // namespace

void AssetManager::BeginUpdateCall(std::shared_ptr<PendingResult> pending) {
  // One routine at a time: a new one ends the running one, whose caller gets
  // its (failed) result now rather than never.
  StopUpdateRoutine();
  m_pending = std::move(pending);
}

void AssetManager::InitAssets(std::function<void(bool)> initAssetCallback) {
  assetsUpdateInfo = NewUpdateInfo();
  m_initAssetCallback = std::move(initAssetCallback);
  auto pending = std::make_shared<PendingResult>();
  pending->deliver = m_initAssetCallback;
  BeginUpdateCall(pending);
  m_coroutine = StartCoroutine(InitPackageRoutine(pending));
}

void AssetManager::OnInitStepResult(const std::shared_ptr<PendingResult>& pending, bool isSuccess) {
  if (isSuccess) return;
  if (pending == m_pending) StopUpdateRoutine();
  pending->Deliver(false);
}

engine::Routine AssetManager::RunProcess(std::shared_ptr<IUpdateProcess> process,
                                         std::shared_ptr<AssetsUpdateListener> listener) {
  co_await process->Process(assetsUpdateInfo, std::move(listener));
}

engine::RoutineHandle AssetManager::HandleProcess(std::shared_ptr<IUpdateProcess> process) {
  if (!process) return {};
  if (!assetsUpdateInfo) assetsUpdateInfo = NewUpdateInfo();
  m_assetsUpdateHandler->InitProcess(process);
  return StartCoroutine(RunProcess(std::move(process), m_assetsUpdateListener));
}

engine::Routine AssetManager::InitPackageRoutine() {
  // Started on its own (a script may): a result of its own for the last callback given.
  auto pending = std::make_shared<PendingResult>();
  pending->deliver = m_initAssetCallback;
  return InitPackageRoutine(std::move(pending));
}

engine::Routine AssetManager::InitPackageRoutine(std::shared_ptr<PendingResult> pending) {
  if (!assetsUpdateInfo) assetsUpdateInfo = NewUpdateInfo();
  const bool debug = VersionInfo::IsCheat();
  if (debug) {
    // Debug builds authorise every package download with the debug credential.
    assetpkg::PackageManager::SetDownloadRequestFactory([](const std::string& url) {
      assetpkg::DownloadRequest request;
      request.url = url;
      request.headers["Authorization"] = settings::String("debug_download_credential");
      return request;
    });
  }
  if (!assetpkg::PackageManager::IsInitialized()) assetpkg::PackageManager::Initialize();
  assetpkg::PackageManager::SetDependencyLogEnabled(debug);
  assetpkg::PackageManager::SetLoadLogEnabled(debug);
  co_await engine::NextFrame{};

  m_assetsUpdateListener = std::make_shared<AssetsUpdateListener>();
  m_assetsUpdateHandler = std::make_shared<AssetsUpdateHandler>();
  auto onStep = [this, pending](bool ok) { OnInitStepResult(pending, ok); };
  m_assetsUpdateListener->onItializePackageResult = onStep;
  co_await HandleProcess(std::make_shared<ProcessInitializePackage>());
  m_assetsUpdateListener->onRequestPackageVersionResult = onStep;
  co_await HandleProcess(std::make_shared<ProcessRequestPackageVersion>());
  m_assetsUpdateListener->onUpdatePackageManifestResult = onStep;
  co_await HandleProcess(std::make_shared<ProcessUpdatePackageManifest>());
  if (pending->done) co_return;  // a step failed (its result was given)

  referHandleDicionary.clear();
  m_resPackage = assetpkg::PackageManager::GetPackage(assetsUpdateInfo->packageName);
  assetpkg::PackageManager::SetDefaultPackage(m_resPackage);
  pending->Deliver(true);
  // The text renderer's sprite-asset, font-material and font requests; the
  // engine's sprite-atlas request is registered by its module when it exists.
  InstallTextRequests();
}

void AssetManager::CheckHotUpdate(std::function<void(bool, int32_t, int64_t)> checkUpdateCallback) {
  m_checkUpdateCallback = std::move(checkUpdateCallback);
  auto pending = std::make_shared<PendingResult>();
  pending->deliver = [this, cb = m_checkUpdateCallback](bool ok) {
    if (!cb) return;
    if (ok && assetsUpdateInfo) cb(true, assetsUpdateInfo->downloadCount, assetsUpdateInfo->downloadBytes);
    else cb(false, 0, 0);
  };
  BeginUpdateCall(pending);
  m_coroutine = StartCoroutine(CheckUpdateRoutine(pending));
}

engine::Routine AssetManager::CheckUpdateRoutine() {
  auto pending = std::make_shared<PendingResult>();
  if (m_checkUpdateCallback) {
    pending->deliver = [this, cb = m_checkUpdateCallback](bool ok) {
      cb(ok, ok ? assetsUpdateInfo->downloadCount : 0, ok ? assetsUpdateInfo->downloadBytes : 0);
    };
  }
  return CheckUpdateRoutine(std::move(pending));
}

engine::Routine AssetManager::CheckUpdateRoutine(std::shared_ptr<PendingResult> pending) {
  if (!assetsUpdateInfo) assetsUpdateInfo = NewUpdateInfo();
  co_await HandleProcess(std::make_shared<ProcessCreatePackageDownloader>());
  pending->Deliver(true);
}

void AssetManager::HotUpdate(std::function<void(bool)> updateCallback,
                             std::function<void(int32_t, int32_t, int64_t, int64_t)> updateProgressCallback) {
  m_updateCallback = std::move(updateCallback);
  m_updateProgressCallback = std::move(updateProgressCallback);
  auto pending = std::make_shared<PendingResult>();
  pending->deliver = m_updateCallback;
  BeginUpdateCall(pending);
  m_coroutine = StartCoroutine(HotUpdateRoutine(pending));
}

engine::Routine AssetManager::HotUpdateRoutine() {
  auto pending = std::make_shared<PendingResult>();
  pending->deliver = m_updateCallback;
  return HotUpdateRoutine(std::move(pending));
}

engine::Routine AssetManager::HotUpdateRoutine(std::shared_ptr<PendingResult> pending) {
  if (!assetsUpdateInfo) assetsUpdateInfo = NewUpdateInfo();
  // This call's own listener: notices of a routine that was replaced reach
  // only its own (already answered) caller.
  auto listener = std::make_shared<AssetsUpdateListener>();
  m_assetsUpdateListener = listener;
  auto fail = [this, pending] {
    if (pending->done) return;
    if (pending == m_pending) StopUpdateRoutine();
    pending->Deliver(false);
  };
  listener->onDownloadFailedMessage = [fail](const std::string&, const std::string&) { fail(); };
  listener->onDownloadProgressMessage = [pending, progress = m_updateProgressCallback](int32_t a, int32_t b, int64_t c,
                                                                                    int64_t d) {
    if (!pending->done && progress) progress(a, b, c, d);
  };
  listener->onDownloadPackageFilesResult = [fail](bool ok) {
    if (!ok) fail();
  };
  co_await HandleProcess(std::make_shared<ProcessDownloadPackageFiles>());
  if (pending->done) co_return;
  co_await HandleProcess(std::make_shared<ProcessClearPackageCache>());
  m_resPackage = assetpkg::PackageManager::GetPackage(assetsUpdateInfo->packageName);
  assetpkg::PackageManager::SetDefaultPackage(m_resPackage);
  pending->Deliver(true);
}

void AssetManager::StopUpdateRoutine() {
  if (m_coroutine) StopCoroutine(m_coroutine);
  m_coroutine = {};
  // A download in flight stops with its routine; its partial files stay for a resume.
  if (assetsUpdateInfo && assetsUpdateInfo->downloader &&
      assetsUpdateInfo->downloader->Status() == assetpkg::OperationStatus::Processing)
    assetsUpdateInfo->downloader->CancelDownload();
  if (auto pending = std::move(m_pending)) pending->Deliver(false);
}

std::string AssetManager::GetPackageVersion() const {
  if (!m_resPackage) return "0";
  return m_resPackage->GetPackageVersion();
}

// ---- loading ---------------------------------------------------------------

void AssetManager::AddReferHandle(const AssetRefer& refer, const Handle& handle) {
  auto& list = referHandleDicionary[refer];
  for (const auto& h : list) {
    if (h == handle) {
      engine::Log::Warning("repeat add handle !!!");
      return;
    }
  }
  list.push_back(handle);
}

engine::Object* AssetManager::LoadAssetSync(const AssetRefer& refer, std::string_view bundlePath,
                                            std::string_view typeName, bool isInstantiate) {
  if (!m_resPackage) return nullptr;
  Handle handle = m_resPackage->LoadAssetSync(bundlePath, typeName);
  AddReferHandle(refer, handle);
  if (isInstantiate) return MakeCopy(handle);
  return handle->AssetObject();
}

AssetManager::Handle AssetManager::LoadAssetAsync(const AssetRefer& refer, std::string_view bundlePath,
                                                  std::string_view typeName,
                                                  std::function<void(engine::Object*)> onLoaded, bool isInstantiate) {
  if (!m_resPackage) return nullptr;
  Handle handle = m_resPackage->LoadAssetAsync(bundlePath, typeName, 0);
  AddReferHandle(refer, handle);
  std::weak_ptr<assetpkg::AssetHandle> weak = handle;
  handle->OnCompleted([weak, isInstantiate, cb = std::move(onLoaded)](engine::AsyncOperation&) mutable {
    auto h = weak.lock();
    if (!h || !cb) return;
    auto call = std::move(cb);
    call(isInstantiate ? MakeCopy(h) : h->AssetObject());
  });
  return handle;
}

engine::Object* AssetManager::LoadAssetSync_Lua(const AssetRefer& refer, const std::string& bundlePath,
                                                const std::string& assetType, bool isInstantiate) {
  if (!IsPathValid(bundlePath)) {
    engine::Log::Error("无效加载路径:" + bundlePath);
    return nullptr;
  }
  return LoadAssetSync(refer, bundlePath, ScriptTypeName(assetType), isInstantiate);
}

AssetManager::Handle AssetManager::LoadAssetAsync_Lua(const AssetRefer& refer, const std::string& bundlePath,
                                                      const std::string& assetType,
                                                      std::function<void(engine::Object*)> onLoaded,
                                                      bool isInstantiate) {
  if (!m_resPackage) return nullptr;
  if (assetpkg::PackageManager::IsDependencyLogEnabled()) LogAssetBundleDependencies(bundlePath);
  Handle handle = m_resPackage->LoadAssetAsync(bundlePath, ScriptTypeName(assetType), 0);
  AddReferHandle(refer, handle);
  std::weak_ptr<assetpkg::AssetHandle> weak = handle;
  engine::ObjectRef<AssetManager> self(this);
  handle->OnCompleted([weak, self, isInstantiate, cb = std::move(onLoaded)](engine::AsyncOperation&) mutable {
    auto h = weak.lock();
    if (!h || !cb) return;
    auto call = std::move(cb);
    if (!isInstantiate) {
      call(h->AssetObject());
      return;
    }
    // Script copies are made one frame after the load completes.
    AssetManager* host = self.Get();
    if (!host) return;
    host->StartCoroutine([](std::weak_ptr<assetpkg::AssetHandle> w, std::function<void(engine::Object*)> f) -> engine::Routine {
      co_await engine::NextFrame{};
      if (auto hh = w.lock()) f(MakeCopy(hh));
    }(weak, std::move(call)));
  });
  return handle;
}

void AssetManager::LoadAllAssetsAsync(std::string_view path, std::string_view typeName,
                                      std::function<void(const std::string&, engine::Object*)> onLoading,
                                      std::function<void()> onLoaded) {
  assetpkg::Package* pkg = m_resPackage ? m_resPackage : assetpkg::PackageManager::GetDefaultPackage();
  if (!pkg) {
    engine::Log::Error("[AssetManager] LoadAllAssetsAsync: package 未初始化: " + std::string(path));
    return;
  }
  auto handle = pkg->LoadAllAssetsAsync(path, typeName, 0);
  m_keptLoadAllHandles.push_back(handle);
  std::weak_ptr<assetpkg::AllAssetsHandle> weak = handle;
  handle->OnCompleted([weak, onLoading = std::move(onLoading), onLoaded = std::move(onLoaded)](engine::AsyncOperation&) {
    auto h = weak.lock();
    if (!h) return;
    if (!h->Succeeded()) engine::Log::Error("[AssetManager] LoadAllAssetsAsync: " + h->LastError());
    const auto objects = h->AllAssetObjects();
    const auto& paths = h->AssetPaths();
    size_t pathIndex = 0;
    for (engine::Object* object : objects) {
      // AllAssetObjects skips failed loads; names come from the objects themselves.
      std::string name = AssetNameOf(pathIndex < paths.size() ? paths[pathIndex] : std::string(), object);
      ++pathIndex;
      if (onLoading) onLoading(name, object);
    }
    if (onLoaded) onLoaded();
  });
}

bool AssetManager::IsPathValid(std::string_view bundlePath) const {
  return m_resPackage && m_resPackage->CheckLocationValid(bundlePath);
}

void AssetManager::ReleaseReferHandle(const AssetRefer& refer) {
  auto it = referHandleDicionary.find(refer);
  if (it == referHandleDicionary.end() || it->second.empty()) return;
  auto handles = std::move(it->second);
  referHandleDicionary.erase(it);
  for (auto& h : handles)
    if (h) h->Release();
}

void AssetManager::ReleaseReferSingleHandle(const AssetRefer& refer, const Handle& handle) {
  if (!handle) return;
  auto it = referHandleDicionary.find(refer);
  if (it == referHandleDicionary.end()) return;
  auto& list = it->second;
  for (auto h = list.begin(); h != list.end(); ++h) {
    if (*h == handle) {
      (*h)->Release();
      list.erase(h);
      break;
    }
  }
  if (list.empty()) referHandleDicionary.erase(it);
}

size_t AssetManager::ReferHandleCount(const AssetRefer& refer) const {
  auto it = referHandleDicionary.find(refer);
  return it == referHandleDicionary.end() ? 0 : it->second.size();
}

std::shared_ptr<assetpkg::UnloadUnusedAssetsOperation> AssetManager::UnloadUnusedAssetsAsync() {
  assetpkg::Package* pkg = assetpkg::PackageManager::GetDefaultPackage();
  if (!pkg) return nullptr;
  auto op = pkg->UnloadUnusedAssetsAsync(10);
  op->OnCompleted([](engine::AsyncOperation& o) {
    auto& p = static_cast<assetpkg::UnloadUnusedAssetsOperation&>(o);
    if (!p.Succeeded()) engine::Log::Error(p.Error());
  });
  return op;
}

void AssetManager::LoadHotUpdateDefaultFont() {
  const std::string prefix = "[AssetManager] ";
  if (!m_resPackage) {
    engine::Log::Error(prefix + "LoadHotUpdateDefaultFont: package 未初始化");
    return;
  }
  if (m_hotUpdateFont) return;
  if (!IsPathValid(HotUpdateFontPath)) {
    engine::Log::Error(prefix + "热更字体未收集进包: " + HotUpdateFontPath + "，请重新构建包含 CollectAsset(Font) 的资源包");
    return;
  }
  engine::Object* font = LoadAssetSync(FontRefer(), HotUpdateFontPath, "FontAsset", false);
  if (!font) {
    engine::Log::Error(prefix + "热更字体加载失败: " + HotUpdateFontPath);
    return;
  }
  m_hotUpdateFont = font;
  if (auto* f = dynamic_cast<engine::text::FontAsset*>(font)) engine::text::TextResources::SetDefaultFont(f);
}

std::string AssetManager::SpriteAtlasAddress(const std::string& name) {
  // The folders are spelled "Altas" in the content package.
  if (name.rfind("P_UI_", 0) == 0) return "Assets/Res/UI/Altas/" + name + ".spriteatlas";
  return "Assets/Res/Battle/Altas/" + name + ".spriteatlas";
}

void AssetManager::RequestSpriteAtlas(const std::string& name, const std::function<void(engine::Object*)>& callback) {
  if (!m_resPackage) return;
  // Loaded without owner bookkeeping: atlases live as long as the package.
  auto handle = m_resPackage->LoadAssetSync(SpriteAtlasAddress(name), "SpriteAtlas");
  engine::Object* atlas = handle->IsValid() ? handle->AssetObject() : nullptr;
  if (atlas) m_keptAtlasHandles.push_back(handle);
  if (callback) callback(atlas);
}

// ---- bundle debug logs -------------------------------------------------------

void AssetManager::SetBundleDependLogEnabled(bool enabled) {
  const bool debug = VersionInfo::IsCheat();
  if (enabled && !debug) return;
  assetpkg::PackageManager::SetDependencyLogEnabled(enabled);
  assetpkg::PackageManager::SetLoadLogEnabled(assetpkg::PackageManager::IsLoadLogEnabled() ? debug : false);
}

void AssetManager::SetBundleLoadLogEnabled(bool enabled) {
  const bool debug = VersionInfo::IsCheat();
  if (enabled && !debug) return;
  assetpkg::PackageManager::SetLoadLogEnabled(enabled);
  assetpkg::PackageManager::SetDependencyLogEnabled(assetpkg::PackageManager::IsDependencyLogEnabled() ? debug : false);
}

void AssetManager::ForceEnableBundleDebugLog() {
  assetpkg::PackageManager::SetDependencyLogEnabled(true);
  assetpkg::PackageManager::SetLoadLogEnabled(true);
  engine::Log::Info("[BundleDepend] ForceEnableBundleDebugLog enabled");
}

void AssetManager::LogAssetBundleDependencies(std::string_view location) {
  if (!assetpkg::PackageManager::IsDependencyLogEnabled() || !m_resPackage) return;
  assetpkg::PackageManager::LogBundleDependencies(m_resPackage, location);
}

}  // namespace hearth
