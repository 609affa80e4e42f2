#pragma once
// Start-up from the privacy consent to the first line of script: content
// address, server version file, package initialisation, texts, the content
// check and download with progress and bounded retries, then the script
// runtime loads every script and runs the main one. Each step is started by
// the callback of the one before it; nothing blocks a frame.
#include <cstdint>
#include <memory>
#include <string>

#include "client/boot/UpdateView.h"
#include "client/script/Singleton.h"
#include "engine/core/Routines.h"

namespace hearth {

class GameUpdate : public SingletonMono<GameUpdate> {
 public:
  static constexpr const char* LogPrefix = "[GameUpdate]";
  static constexpr int32_t updateTimeOut = 5;
  static constexpr int32_t updatetReTime = 5;

  const char* TypeName() const override { return "GameUpdate"; }

  void InitSdk();
  void CheckGetCdn();
  void CheckUpdate();
  void HotUpdate();
  void SetProgressInfo(const std::string& info);
  void SetProgressFake(float progress);
  void SetProgress(float progress, bool isEndUpdate = false);
  void InitLua();
  void CloseUpdateView();
  void Show() {}
  void Hide() {}
  void Log(const std::string& content);

  UpdateView* updaterView() const { return m_view.get(); }
  int32_t mHotUpdateFailTime = 0;

  // The CDN folder for `appVersion` from a comma-separated list (a full-width
  // comma counts as one); empty when there is none.
  static std::string CdnFolderFrom(const std::string& list);

 protected:
  void Init() override;

 private:
  void CreateView();
  void DownloadVersionFile();
  void InitPackage();
  void LoadTexts();
  void UpdateProcessEnd();
  engine::Routine FinishUpdate(float waitTime);
  engine::Routine InitLuaRoutine();
  engine::Routine RetryRoutine();
  engine::Routine CloseMyView();

  std::unique_ptr<UpdateView> m_view;
  bool m_retryPending = false;  // a retry is scheduled: never two at once
  bool m_downloading = false;   // one download attempt at a time
};

}  // namespace hearth
