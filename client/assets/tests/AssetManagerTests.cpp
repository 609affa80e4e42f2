#include "client/assets/AssetManager.h"

#include <gtest/gtest.h>

#include "client/boot/GameDefine.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "client/testing/ClientTestEnv.h"
#include "lib/assetpkg/PackageManager.h"

namespace hearth {
namespace {

using testing::ClientTestEnv;

class AssetManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Start(::testing::TempDir(), ::testing::TempDir() + "hearth_assets_writable");
    GameDefine::ResetForTests();
  }
  void TearDown() override { m_env.Stop(); }
  void Step(int n = 1) { m_env.Step(0.25f, n); }
  AssetManager* Ready() {
    AssetManager::SetContentFolder("tests/data/content", true);
    auto* m = AssetManager::Instance();
    int calls = 0;
    bool ok = false;
    m->InitAssets([&](bool r) { ok = r; ++calls; });
    for (int i = 0; i < 40 && calls == 0; ++i) Step();
    EXPECT_TRUE(ok);
    EXPECT_EQ(calls, 1);
    return m;
  }
  int CountLogs(std::string_view needle) const { return m_env.Count(needle); }
  ClientTestEnv m_env;
};

TEST_F(AssetManagerTest, PackageVersionIsZeroBeforeInitialisation) {
  EXPECT_EQ(AssetManager::Instance()->GetPackageVersion(), "0");
  EXPECT_EQ(AssetManager::Instance()->ResPackage(), nullptr);
}

TEST_F(AssetManagerTest, OfflineInitialisationWithoutContentFailsOnceAndStops) {
  AssetManager::SetContentFolder("tests/data/no-such-folder", false);
  auto* m = AssetManager::Instance();
  std::vector<bool> results;
  m->InitAssets([&](bool r) { results.push_back(r); });
  Step(40);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0]);
  EXPECT_EQ(m->ResPackage(), nullptr);
}

TEST_F(AssetManagerTest, HandlesAreRecordedPerOwnerAndReleasedTogether) {
  auto* m = Ready();
  const AssetRefer owner = AssetRefer::Named("view");
  auto* text = m->LoadAssetSync<engine::TextAsset>(owner, "Assets/Res/Text/Forbidden.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "forbidden\n");
  engine::ObjectRef<engine::TextAsset> textRef(text);
  m->LoadAssetSync<engine::TextAsset>(owner, "Assets/Lua/Main");
  EXPECT_EQ(m->ReferHandleCount(owner), 2u);

  m->ReleaseReferHandle(AssetRefer::Named("nobody"));  // nothing recorded: nothing happens
  m->ReleaseReferHandle(owner);
  EXPECT_EQ(m->ReferHandleCount(owner), 0u);
  auto op = AssetManager::UnloadUnusedAssetsAsync();
  ASSERT_NE(op, nullptr);
  Step(2);
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(op->UnloadedCount(), 2);
  EXPECT_FALSE(textRef);  // freed: handles read it as null
}

TEST_F(AssetManagerTest, ReleasingOneHandleTwiceReleasesItOnce) {
  auto* m = Ready();
  const AssetRefer owner = AssetRefer::Named("o");
  AssetManager::Handle a;
  m->LoadAssetAsync<engine::TextAsset>(owner, "Assets/Lua/Main", [](engine::TextAsset*) {});
  a = m->LoadAssetAsync<engine::TextAsset>(owner, "Assets/Lua/Main", [](engine::TextAsset*) {});
  EXPECT_EQ(m->ReferHandleCount(owner), 2u);
  m->ReleaseReferSingleHandle(owner, a);
  m->ReleaseReferSingleHandle(owner, a);
  EXPECT_EQ(m->ReferHandleCount(owner), 1u);
  m->ReleaseReferSingleHandle(owner, nullptr);
  EXPECT_EQ(m->ReferHandleCount(owner), 1u);
}

TEST_F(AssetManagerTest, ScriptLoadsPickTheTypeByExactName) {
  auto* m = Ready();
  const AssetRefer owner = AssetRefer::Named("s");
  // Any name outside the table loads a template object, letter case included.
  engine::Object* tpl = m->LoadAssetSync_Lua(owner, "Assets/Res/Prefabs/Chair.prefab", "Whatever", false);
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(m->LoadAssetSync_Lua(owner, "Assets/Res/Text/Forbidden.txt", "textasset", false), nullptr);
  auto* copy = dynamic_cast<engine::GameObject*>(
      m->LoadAssetSync_Lua(owner, "Assets/Res/Prefabs/Chair.prefab", "GameObject", true));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->transform()->childCount(), 1);
  EXPECT_EQ(m->LoadAssetSync_Lua(owner, "../outside.txt", "TextAsset", false), nullptr);
  EXPECT_EQ(CountLogs("无效加载路径:../outside.txt"), 1);
}

TEST_F(AssetManagerTest, ScriptCopiesComeOneFrameAfterTheLoad) {
  auto* m = Ready();
  int frameLoaded = -1;
  engine::Object* got = nullptr;
  m->LoadAssetAsync_Lua(AssetRefer::Named("s"), "Assets/Res/Prefabs/Chair.prefab", "GameObject",
                        [&](engine::Object* o) { got = o; frameLoaded = engine::Time::frameCount(); }, true);
  const int start = engine::Time::frameCount();
  Step(4);
  ASSERT_NE(got, nullptr);
  EXPECT_NE(dynamic_cast<engine::GameObject*>(got), nullptr);
  EXPECT_GE(frameLoaded, start + 2);
}

TEST_F(AssetManagerTest, LoadAllReportsEveryAssetOfTheBundleInOrder) {
  auto* m = Ready();
  std::vector<std::string> names;
  bool done = false;
  m->LoadAllAssetsAsync<engine::TextAsset>(
      "Assets/Lua/Main", [&](const std::string& n, engine::TextAsset*) { names.push_back(n); }, [&] { done = true; });
  Step(2);
  EXPECT_TRUE(done);
  EXPECT_EQ(names, (std::vector<std::string>{"Main", "Login", "Helper", "Login"}));
}

TEST_F(AssetManagerTest, BundleLogSwitchesOutsideDebugMode) {
  auto* m = Ready();
  assetpkg::PackageManager::SetDependencyLogEnabled(true);
  assetpkg::PackageManager::SetLoadLogEnabled(false);
  m->SetBundleLoadLogEnabled(true);  // ignored outside debug mode
  EXPECT_TRUE(assetpkg::PackageManager::IsDependencyLogEnabled());
  EXPECT_FALSE(assetpkg::PackageManager::IsLoadLogEnabled());
  m->SetBundleLoadLogEnabled(false);  // turning off also turns the other off
  EXPECT_FALSE(assetpkg::PackageManager::IsDependencyLogEnabled());
  m->ForceEnableBundleDebugLog();
  EXPECT_TRUE(assetpkg::PackageManager::IsDependencyLogEnabled());
  EXPECT_TRUE(assetpkg::PackageManager::IsLoadLogEnabled());
  EXPECT_EQ(CountLogs("ForceEnableBundleDebugLog enabled"), 1);
}

TEST_F(AssetManagerTest, UpdateRoutinesStartedAloneWorkOnAFreshState) {
  AssetManager::SetContentFolder("tests/data/content", true);
  auto* m = AssetManager::Instance();
  bool checked = false;
  m->CheckHotUpdate([&](bool ok, int32_t count, int64_t bytes) { checked = ok && count == 0 && bytes == 0; });
  auto init = m->StartCoroutine(m->InitPackageRoutine());
  Step(40);
  EXPECT_TRUE(init.IsDone());
  EXPECT_NE(m->ResPackage(), nullptr);
  EXPECT_TRUE(checked);
}

TEST_F(AssetManagerTest, SpriteAtlasRequestsRouteByPrefix) {
  struct Case {
    const char* name;
    const char* address;
  } cases[] = {{"P_UI_Main", "Assets/Res/UI/Altas/P_UI_Main.spriteatlas"},
               {"Battle", "Assets/Res/Battle/Altas/Battle.spriteatlas"},
               {"X_P_UI_Late", "Assets/Res/Battle/Altas/X_P_UI_Late.spriteatlas"},
               {"p_ui_lower", "Assets/Res/Battle/Altas/p_ui_lower.spriteatlas"}};
  for (const auto& c : cases) EXPECT_EQ(AssetManager::SpriteAtlasAddress(c.name), c.address);
  int calls = 0;
  AssetManager::Instance()->RequestSpriteAtlas("P_UI_Main", [&](engine::Object*) { ++calls; });
  EXPECT_EQ(calls, 0);  // no package yet: the engine's callback is not called
  auto* m = Ready();
  engine::Object* got = reinterpret_cast<engine::Object*>(1);
  m->RequestSpriteAtlas("P_UI_Main", [&](engine::Object* o) { ++calls; got = o; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, nullptr);  // not in the package: the callback gets nothing
}

TEST_F(AssetManagerTest, DefaultFontMissingFromThePackageIsReported) {
  AssetManager::Instance()->LoadHotUpdateDefaultFont();
  EXPECT_EQ(CountLogs("[AssetManager] LoadHotUpdateDefaultFont: package 未初始化"), 1);
  auto* m = Ready();
  m->LoadHotUpdateDefaultFont();
  EXPECT_EQ(CountLogs("热更字体未收集进包: Assets/Res/Font/FZY4JW SDF.asset"), 1);
}

}  // namespace
}  // namespace hearth
