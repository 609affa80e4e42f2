#include "client/boot/GameEntry.h"

#include "client/boot/BuiltinResources.h"
#include "client/boot/GameDefine.h"
#include "client/boot/PackagedData.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/ui/CanvasScaler.h"

namespace hearth {

namespace {
GameEntry::UpdateFlowStarter g_updateFlowStarter = nullptr;

engine::Routine FirstFrame() {
  GameDefine::Init();
  GameEntry::AdjustMatchWidthOrHeight(GameDefine::UICanvas());
  engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
  PackagedData::Initialize();
  if (VersionInfo::IsCheat()) {
    if (BuiltinResources::Exists("Prefabs/Reporter")) BuiltinResources::Instantiate("Prefabs/Reporter");
  } else {
    engine::Log::SetFilter(engine::LogType::Error);
  }
  if (g_updateFlowStarter) {
    g_updateFlowStarter();
  } else {
    // This build has no update flow yet, so it does not pretend to run one.
    // Logged as an error so the line shows under the release log filter too.
    engine::Log::Error("[GameEntry] no update flow in this build: start-up stops after the entry steps");
    engine::Engine::Instance().Quit();
  }
  co_await engine::NextFrame{};
}
}  // namespace

void GameEntry::SetUpdateFlowStarter(UpdateFlowStarter starter) { g_updateFlowStarter = starter; }

void GameEntry::AdjustMatchWidthOrHeight(engine::GameObject* uiCanvas) {
  if (!uiCanvas) return;
  auto* scaler = uiCanvas->GetComponent<engine::CanvasScaler>();
  if (!scaler) {
    engine::Log::Error("[GameEntry] AdjustMatchWidthOrHeight: " + uiCanvas->name() + " has no CanvasScaler");
    return;
  }
  const double ratio = static_cast<double>(engine::Screen::width()) / static_cast<double>(engine::Screen::height());
  scaler->SetMatchWidthOrHeight(ratio >= 0.57 ? 1.0f : 0.0f);
}

void GameEntry::Awake() {
  engine::Analytics::enabled = false;
  engine::Analytics::deviceStatsEnabled = false;
  engine::Analytics::initializeOnStartup = false;
  engine::Analytics::limitUserTracking = false;
  engine::PerformanceReporting::enabled = false;
}

void GameEntry::Start() { StartCoroutine(FirstFrame()); }

}  // namespace hearth
