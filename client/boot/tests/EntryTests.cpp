#include "client/boot/GameEntry.h"

#include "BootTestFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "settings/BuildSettings.h"

namespace hearth::testing {
namespace {

using GameEntryTest = BootTest;

TEST_F(GameEntryTest, StartUpRunsTheEntryStepsAndStopsWithoutAnUpdateFlow) {
  GameEntry::SetUpdateFlowStarter(nullptr);
  engine::Analytics::enabled = true;
  engine::PerformanceReporting::enabled = true;
  engine::GameObject* go = engine::GameObject::Create("GameEntry");
  go->AddComponent<GameEntry>();
  EXPECT_FALSE(engine::Analytics::enabled);  // at creation
  EXPECT_FALSE(engine::Analytics::deviceStatsEnabled);
  EXPECT_FALSE(engine::Analytics::initializeOnStartup);
  EXPECT_FALSE(engine::PerformanceReporting::enabled);

  engine::Engine::Instance().Step(1.0f / 60);
  EXPECT_NE(engine::GameObject::Find("Cameras"), nullptr);
  EXPECT_NE(engine::GameObject::Find("UICanvas"), nullptr);
  EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
  EXPECT_EQ(engine::Log::Filter(), engine::LogType::Error);  // release: errors only
  EXPECT_EQ(engine::GameObject::Find("Reporter"), nullptr);
  EXPECT_EQ(CountLogs("[GameEntry] no update flow in this build"), 1);
  EXPECT_TRUE(engine::Engine::Instance().QuitRequested());
}

int g_started = 0;

TEST_F(GameEntryTest, DebugModeShowsTheLogViewerAndHandsOverToTheUpdateFlow) {
  WriteLocal(R"({"quon":")" + settings::String("debug_mode_code") + R"("})");
  g_started = 0;
  GameEntry::SetUpdateFlowStarter([] { ++g_started; });
  engine::GameObject::Create("GameEntry")->AddComponent<GameEntry>();
  engine::Engine::Instance().Step(1.0f / 60);
  GameEntry::SetUpdateFlowStarter(nullptr);
  EXPECT_EQ(g_started, 1);
  EXPECT_NE(engine::GameObject::Find("Reporter"), nullptr);
  EXPECT_EQ(engine::Log::Filter(), engine::LogType::Log);
  EXPECT_FALSE(engine::Engine::Instance().QuitRequested());
}

}  // namespace
}  // namespace hearth::testing
