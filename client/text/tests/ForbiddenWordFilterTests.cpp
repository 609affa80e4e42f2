// The filter's life cycle: loading on first use, masking, idle unloading on
// real time, and what a missing or broken word list does.
#include <gtest/gtest.h>

#include "client/text/ForbiddenWordFilter.h"
#include "client/text/TextFilterHook.h"
#include "client/text/tests/TextTestEnv.h"
#include "engine/core/Application.h"
#include "engine/core/Time.h"

namespace hearth {
namespace {

using testing::TextTest;

TEST_F(TextTest, FilterLoadsTheListOnFirstUseAndMasksByCodeUnits) {
  EXPECT_FALSE(ForbiddenWordFilter::IsLoaded());
  EXPECT_EQ(ForbiddenWordFilter::Filter("你是傻瓜吗"), "你是**吗");
  EXPECT_TRUE(ForbiddenWordFilter::IsLoaded());
  EXPECT_EQ(AssetManager::Instance()->ReferHandleCount(ForbiddenWordFilter::AssetReferOwner()), 1u);
  const std::pair<std::string, std::string> cases[] = {
      {"a badword here", "a ******* here"},  // longer word first, then "bad" finds nothing
      {"bad, Bad, BAD", "***, Bad, BAD"},
      {"坏蛋😈!", "****!"},                  // the emoji counts two units
      {"", ""},
      {"clean text", "clean text"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ForbiddenWordFilter::Filter(in), out) << in;
  EXPECT_TRUE(env.logs.empty());
}

TEST_F(TextTest, FilterDropsTheListAfterSixtyIdleSecondsOfRealTime) {
  engine::Time::SetTimeScale(0);  // game time stands still; the check runs on real time
  ForbiddenWordFilter::Filter("bad");
  ASSERT_TRUE(ForbiddenWordFilter::IdleCheckRunning());
  env.Step(1.f, 30);
  ForbiddenWordFilter::Filter("still in use");  // use restarts the idle minute
  env.Step(1.f, 59);
  EXPECT_TRUE(ForbiddenWordFilter::IsLoaded());
  env.Step(1.f, 2);
  EXPECT_FALSE(ForbiddenWordFilter::IsLoaded());
  EXPECT_FALSE(ForbiddenWordFilter::IdleCheckRunning());
  EXPECT_EQ(AssetManager::Instance()->ReferHandleCount(ForbiddenWordFilter::AssetReferOwner()), 0u);
  EXPECT_EQ(ForbiddenWordFilter::Filter("bad"), "***");  // loads again
  EXPECT_TRUE(ForbiddenWordFilter::IsLoaded());
  EXPECT_TRUE(ForbiddenWordFilter::IdleCheckRunning());
  engine::Time::SetTimeScale(1);
}

TEST_F(TextTest, RegisterInstallsTheHookAndUnregisterUnloadsAndStopsTheCheck) {
  ForbiddenWordFilter::Register();
  ASSERT_TRUE(ForbiddenWordFilter::IsRegistered());
  auto hook = text_detail::InstalledTextFilter();
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook("so bad"), "so ***");
  ForbiddenWordFilter::Unregister();
  EXPECT_EQ(text_detail::InstalledTextFilter(), nullptr);
  EXPECT_FALSE(ForbiddenWordFilter::IsLoaded());
  EXPECT_FALSE(ForbiddenWordFilter::IdleCheckRunning());
  engine::Application::SetPlaying(false);
  ForbiddenWordFilter::Register();  // only while running
  EXPECT_FALSE(ForbiddenWordFilter::IsRegistered());
  engine::Application::SetPlaying(true);
}

TEST_F(TextTest, WithoutAListOrAssetManagerTextPassesUnchangedAndQuietly) {
  StartWith("", false);
  EXPECT_EQ(ForbiddenWordFilter::Filter("bad"), "bad");
  EXPECT_FALSE(ForbiddenWordFilter::IsLoaded());
  EXPECT_FALSE(ForbiddenWordFilter::IdleCheckRunning());
  EXPECT_TRUE(env.logs.empty());
}

TEST_F(TextTest, BrokenListLogsAnErrorPassesTextAndRetriesNextTime) {
  StartWith("tests/data/badlist");
  EXPECT_EQ(ForbiddenWordFilter::Filter("bad"), "bad");
  EXPECT_FALSE(ForbiddenWordFilter::IsLoaded());
  EXPECT_EQ(env.Count("[ForbiddenWordFilter] cannot read the word list Assets/Res/Text/Forbidden.txt",
                      engine::LogType::Error), 1);
  EXPECT_EQ(AssetManager::Instance()->ReferHandleCount(ForbiddenWordFilter::AssetReferOwner()), 0u);
  ForbiddenWordFilter::Filter("bad");
  EXPECT_EQ(env.Count("[ForbiddenWordFilter]", engine::LogType::Error), 2);
}

}  // namespace
}  // namespace hearth
