#include "client/boot/GameUpdate.h"

#include <algorithm>
#include <cstdio>

#include "client/assets/AssetManager.h"
#include "client/boot/GameDefine.h"
#include "client/boot/GameEntry.h"
#include "client/net/HTTPManager.h"
#include "client/script/LuaManager.h"
#include "client/sdk/SDKManager.h"
#include "client/text/LocalizationManager.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/text/FontAsset.h"

namespace hearth {

namespace {
std::string Mb(int64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<float>(static_cast<double>(bytes) / 1048576.0));
  return buf;
}

// GameEntry's last step hands over to this flow.
const bool g_registered = [] {
  GameEntry::SetUpdateFlowStarter([] {
    if (GameUpdate* u = GameUpdate::Instance()) u->InitSdk();
  });
  return true;
}();
}  // namespace

void GameUpdate::Init() { CreateView(); }

void GameUpdate::CreateView() { m_view = BaseView::CreateView<UpdateView>(); }

void GameUpdate::Log(const std::string& content) { engine::Log::Info(std::string(LogPrefix) + content); }

void GameUpdate::SetProgressInfo(const std::string& info) {
  if (m_view) m_view->SetTxtProgressInfo(info);
}

void GameUpdate::SetProgressFake(float progress) {
  if (m_view) m_view->SetProgressFake(progress);
}

void GameUpdate::SetProgress(float progress, bool isEndUpdate) {
  const float wait = m_view ? m_view->SetProgress(progress) : 0.0f;
  if (isEndUpdate) StartCoroutine(FinishUpdate(wait));
}

void GameUpdate::InitSdk() {
  SDKManager::Instance().SetCommonConfigReadyHandler([] {
    if (GameUpdate* u = GameUpdate::Instance()) u->CheckGetCdn();
  });
  SDKManager::Instance().ShowPrivacyView();
}

std::string GameUpdate::CdnFolderFrom(const std::string& list) {
  std::string s = list;
  for (size_t p; (p = s.find("\xEF\xBC\x8C")) != std::string::npos;) s.replace(p, 3, ",");  // "，"
  return s.substr(0, s.find(','));
}

void GameUpdate::CheckGetCdn() {
  SetProgressFake(0.2f);
  if (!GameDefine::VersionInfo::HotUpdate()) {
    InitPackage();
    return;
  }
  const std::string platform = GameDefine::VersionInfo::Platform().value_or("");
  const std::string appVer = GameDefine::VersionInfo::LocalAppVer();
  std::string address;
  if (GameDefine::VersionInfo::IsCheat()) {
    address = GameDefine::GATEWAY_URL_DEV + platform + "/" + appVer;
  } else {
    auto entry = SDKManager::Instance().GetCommonParams(appVer);
    std::string folder = entry && entry->is_string() ? CdnFolderFrom(entry->get<std::string>()) : "";
    if (folder.empty()) {
      InitPackage();
      engine::Log::Error(std::string(LogPrefix) + "当前版本" + appVer + "未配置CDN目录");
      return;
    }
    auto cdn = SDKManager::Instance().GetCommonParams("cdn");
    const std::string base = cdn && cdn->is_string() ? cdn->get<std::string>() : "";
    address = base + platform + "/" + appVer + "/" + folder;
  }
  GameDefine::ASSETS_CDN_URL = address;
  DownloadVersionFile();
}

void GameUpdate::DownloadVersionFile() {
  const std::string url = GameDefine::ASSETS_CDN_URL + "/Config.txt";
  const std::string path = engine::Application::persistentDataPath() + "/yoo/Config.txt";
  Log("checkHandler check version url->" + url + " path->" + path);
  // The download lands in a side file renamed over the old copy only on 200,
  // so an error page never replaces the server configuration.
  HTTPManager::Instance().DownloadFile(
      url, path,
      [this](HTTPManager::Request r) {
        const int64_t code = r ? r->responseCode() : 0;
        Log("checkHandler download result->" + std::to_string(code));
        if (code == 200) GameDefine::VersionInfo::ReLoadServerCfg();
        InitPackage();
      },
      updateTimeOut);
}

void GameUpdate::InitPackage() {
  AssetManager::Instance()->InitAssets([this](bool ok) {
    if (!ok) {
      const std::string text = "初始化资源【" + AssetManager::Instance()->GetPackageVersion() + "】失败";
      SetProgressInfo(text);
      engine::Log::Error(std::string(LogPrefix) + text);
      return;
    }
    AssetManager::Instance()->LoadHotUpdateDefaultFont();
    if (m_view) m_view->ApplyHotUpdateFont(dynamic_cast<engine::text::FontAsset*>(AssetManager::Instance()->HotUpdateFont()));
    LoadTexts();
  });
}

void GameUpdate::LoadTexts() {
  LocalizationManager::Instance().SwitchLanguage(
      LocalizationManager::GetCurLanguage(),
      [this] {
        if (m_view) m_view->SetProgress(0.2f);
        if (GameDefine::VersionInfo::HotUpdate()) {
          CheckUpdate();
        } else {
          UpdateProcessEnd();
        }
      },
      false);
}

void GameUpdate::CheckUpdate() {
  m_retryPending = false;
  SetProgressInfo("检查资源更新");
  SetProgressFake(0.4f);
  AssetManager::Instance()->CheckHotUpdate([this](bool ok, int32_t count, int64_t bytes) {
    if (ok && count > 0) {
      const float mb = std::max(static_cast<float>(static_cast<double>(bytes) / 1048576.0), 0.1f);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", mb);
      Log(std::string("存在热更内容 ") + buf + " MB");
      if (m_view) m_view->SetProgress(0.4f);
      HotUpdate();
    } else if (ok) {
      Log("不存在热更内容");
      UpdateProcessEnd();
    } else {
      Log("检测热更失败");
      UpdateProcessEnd();
    }
  });
}

void GameUpdate::HotUpdate() {
  if (m_downloading) return;
  m_downloading = true;
  AssetManager::Instance()->HotUpdate(
      [this](bool ok) {
        m_downloading = false;
        if (ok) {
          Log("资源更新成功");
          UpdateProcessEnd();
          return;
        }
        // One result per attempt: each failed attempt counts once.
        Log("资源更新失败");
        ++mHotUpdateFailTime;
        if (mHotUpdateFailTime <= updatetReTime) {
          if (!m_retryPending) {
            m_retryPending = true;
            StartCoroutine(RetryRoutine());
          }
          return;
        }
        engine::Log::Error(std::string(LogPrefix) + "资源更新失败,尝试重新更新后依然失败..");
        engine::Engine::Instance().Quit();
      },
      [this](int32_t totalCount, int32_t currentCount, int64_t totalBytes, int64_t currentBytes) {
        (void)totalCount, (void)currentCount;
        SetProgressInfo("资源更新" + Mb(currentBytes) + "MB/" + Mb(totalBytes) + "MB");
        if (totalBytes > 0 && m_view)
          m_view->SetProgress(static_cast<float>(static_cast<double>(currentBytes) / static_cast<double>(totalBytes)) *
                                  0.58f +
                              0.4f);
      });
}

engine::Routine GameUpdate::RetryRoutine() {
  co_await engine::WaitForSecondsRealtime{5.0f};
  CheckUpdate();
}

void GameUpdate::UpdateProcessEnd() {
  AssetManager::Instance()->LoadHotUpdateDefaultFont();
  if (m_view) m_view->ApplyHotUpdateFont(dynamic_cast<engine::text::FontAsset*>(AssetManager::Instance()->HotUpdateFont()));
  SetProgressInfo("");
  SetProgress(1.0f, true);
}

engine::Routine GameUpdate::FinishUpdate(float waitTime) {
  co_await engine::WaitForSeconds{waitTime};
  LuaManager* lua = LuaManager::Instance();
  lua->LoadAllLua([] {
    if (LuaManager* l = LuaManager::Instance()) l->LoadMain();
  });
}

void GameUpdate::InitLua() { StartCoroutine(InitLuaRoutine()); }

engine::Routine GameUpdate::InitLuaRoutine() {
  co_await engine::WaitForSeconds{0.1f};
  SetProgressFake(1.0f);
  LuaManager::Instance()->LoadMain();
}

void GameUpdate::CloseUpdateView() { StartCoroutine(CloseMyView()); }

engine::Routine GameUpdate::CloseMyView() {
  co_await engine::WaitForSeconds{0.05f};
  if (m_view) m_view->Close();
  m_view.reset();
  co_await AssetManager::UnloadUnusedAssetsAsync();
}

}  // namespace hearth
