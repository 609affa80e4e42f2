// The start-up chain from the content address to the main script, over real
// packages (hearth-pack), real nginx and the fault-injecting CDN server: content
// update off, a real update with progress, a version file that is missing, a
// CDN that is down, and downloads that fail until the retries run out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "client/assets/AssetManager.h"
#include "client/boot/BuiltinResources.h"
#include "client/boot/GameDefine.h"
#include "client/boot/GameUpdate.h"
#include "client/script/LuaManager.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "lib/assetpkg/tests/support/CdnServers.h"
#include "lib/luabind/State.h"
#include "lib/luabind/Value.h"
#include "lib/tween/Tweens.h"
#include "settings/BuildSettings.h"

namespace fs = std::filesystem;

namespace hearth {
namespace {

using testing::ClientTestEnv;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
int RunCommand(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

TEST(GameUpdateCdn, FolderIsTheFirstEntryOfTheList) {
  struct Case {
    const char* list;
    const char* folder;
  } cases[] = {{"pkgA", "pkgA"}, {"pkgA,pkgB", "pkgA"}, {"pkgA\xEF\xBC\x8CpkgB", "pkgA"},  // full-width comma
               {"", ""},         {",pkgB", ""},         {"pkgA，pkgB,pkgC", "pkgA"}};
  for (const Case& c : cases) EXPECT_EQ(GameUpdate::CdnFolderFrom(c.list), c.folder) << c.list;
}

class GameUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = fs::path(::testing::TempDir()) / ("hearth_game_update_" + std::to_string(getpid()));
    fs::remove_all(s_root);
    const std::string rules = R"({"rules": [{"folder": "Assets/Lua", "bundle": "lua", "pack": "whole folder"}]})";
    for (int v : {1, 2}) {
      const fs::path src = s_root / ("src" + std::to_string(v));
      Write(src / "collect.json", rules);
      Write(src / "Assets/Lua/Main.lua", "function Awake() started = 'v" + std::to_string(v) +
                                             "' end\nfunction Init() inited = true end\n");
      // Version 2 also brings a larger file, so the download has measurable progress.
      if (v == 2) Write(src / "Assets/Lua/Big.lua", "-- " + std::string(300000, 'x') + "\n");
    }
    const std::string pack = std::string(HEARTH_PACK_BINARY) + " --quiet --key " + HEARTH_SIGNING_KEY_FILE +
                             " --app-version 1.0.0 --platform Linux";
    s_packed = RunCommand(pack + " --content " + (s_root / "src1").string() + " --builtin " + (s_root / "data").string() +
                   " --version 1") == 0 &&
               RunCommand(pack + " --content " + (s_root / "src2").string() + " --cdn " + (s_root / "cdn").string() +
                   " --version 2") == 0;
    // The debug content address is <dev gateway><platform>/<version>: serve the package folder there.
    fs::create_directories(s_root / "served/Linux");
    fs::create_directory_symlink(s_root / "cdn/Linux/1.0.0/skarnPkg", s_root / "served/Linux/1.0.0");
    // A second CDN whose bundles have their bytes altered (same sizes): every
    // download of them fails its SHA-256 check.
    fs::create_directories(s_root / "broken/Linux");
    fs::copy(s_root / "cdn/Linux/1.0.0/skarnPkg", s_root / "broken/Linux/1.0.0", fs::copy_options::recursive);
    for (const auto& e : fs::directory_iterator(s_root / "broken/Linux/1.0.0")) {
      if (e.path().extension() != ".bundle") continue;
      std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(fs::file_size(e.path()) / 2));
      f.put('\x5a');
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(s_root, ec);
  }

  void SetUp() override { ASSERT_TRUE(s_packed) << "hearth-pack failed"; }
  void TearDown() override {
    if (HasFailure())
      for (const auto& l : m_env.logs) std::cerr << "  log: " << l.text << "\n";
    tween::Tweens::KillAll();
    LuaManager::luaCacheBytesDic().clear();
    m_env.Stop();
    GameDefine::ResetForTests();
  }

  // A fresh run over the data folder with the given local configuration.
  void Start(bool hotUpdate, const std::string& gateway) {
    fs::remove_all(s_root / "writable");
    Write(s_root / "data/yoo/skarnPkg/Config.txt",
          std::string(R"({"app_ver": "1.0.0", "app_ver_batch": "0", "res_code": "1", "platform": "Linux", "hot_update": )") +
              (hotUpdate ? "true" : "false") + R"(, "quon": ")" + settings::String("debug_mode_code") + "\"}");
    m_env.Start((s_root / "data").string(), (s_root / "writable").string(), "English");
    engine::PlayerPrefs::Unload();
    GameDefine::ResetForTests();
    GameDefine::GATEWAY_URL_DEV = gateway;
    BuiltinResources::SetRoot(std::string(HEARTH_SOURCE_DIR) + "/content/builtin");
    AssetManager::SetContentFolder("", false);
    LuaManager::luaCacheBytesDic().clear();
  }

  // Steps 20 ms frames (real time passes with them) until the main script ran.
  bool RunUntilStarted(int frames = 3000) {
    for (int i = 0; i < frames; ++i) {
      if (Global("started") != "nil") return true;
      m_env.Step(0.02f);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Global("started") != "nil";
  }
  std::string Global(const char* name) {
    LuaManager* lua = LuaManager::Instance();
    if (!lua || !lua->LuaEnv()) return "nil";
    luabind::Value v = lua->LuaEnv()->GetGlobal(name);
    return v.GetType() == luabind::Value::Type::String ? v.AsString() : v.IsNil() ? "nil" : "set";
  }
  float Bar() { return GameUpdate::Instance()->updaterView()->progressValue(); }

  static inline fs::path s_root;
  static inline bool s_packed = false;
  ClientTestEnv m_env;
};

TEST_F(GameUpdateTest, WithContentUpdateOffTheBuiltInPackageStartsAtOnce) {
  Start(false, "http://127.0.0.1:1/");
  GameUpdate::Instance()->CheckGetCdn();
  ASSERT_TRUE(RunUntilStarted());
  EXPECT_EQ(Global("started"), "v1");
  EXPECT_EQ(GameDefine::ASSETS_CDN_URL, "");  // no address composed, no version file fetched
  EXPECT_EQ(m_env.Count("checkHandler"), 0);
  EXPECT_NEAR(Bar(), 1.0f, 1e-4);
}

TEST_F(GameUpdateTest, UpdateDownloadsTheNewVersionWithProgressThenRunsIt) {
  assetpkg::test::NginxServer nginx((s_root / "served").string(), (s_root / "nginx").string());
  ASSERT_TRUE(nginx.ready());
  Start(true, nginx.Url("/"));
  // The server copy of the version file stays as it is when the CDN has none (404).
  const std::string previous =
      R"({"app_ver": "1.0.0", "app_ver_batch": "0", "res_code": "1", "platform": "Linux", "hot_update": true})";
  Write(s_root / "writable/yoo/Config.txt", previous);
  GameUpdate::Instance()->CheckGetCdn();
  ASSERT_TRUE(RunUntilStarted());
  EXPECT_EQ(Global("started"), "v2");
  std::ifstream in(s_root / "writable/yoo/Config.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), previous);
  EXPECT_EQ(GameDefine::ASSETS_CDN_URL, nginx.Url("/Linux/1.0.0"));
  EXPECT_EQ(m_env.Count("checkHandler check version url->" + nginx.Url("/Linux/1.0.0/Config.txt")), 1);
  EXPECT_EQ(m_env.Count("checkHandler download result->404"), 1);  // this CDN has no version file
  EXPECT_EQ(m_env.Count("存在热更内容 0.3 MB"), 1);
  EXPECT_EQ(m_env.Count("资源更新成功"), 1);
  EXPECT_EQ(m_env.Count("资源更新失败"), 0);
  EXPECT_NEAR(Bar(), 1.0f, 1e-4);
}

TEST_F(GameUpdateTest, CdnDownMeansTheCheckFailsAndTheGameStartsWithWhatItHas) {
  Start(true, "http://127.0.0.1:" + std::to_string(assetpkg::test::FreePort()) + "/");
  GameUpdate::Instance()->CheckGetCdn();
  ASSERT_TRUE(RunUntilStarted(6000));
  EXPECT_EQ(Global("started"), "v1");
  // Without a network the version request falls back to the built-in version,
  // so the check finds nothing to download.
  EXPECT_EQ(m_env.Count("不存在热更内容"), 1);
}

TEST_F(GameUpdateTest, EveryFailedAttemptCountsOnceAndTheSixthQuits) {
  assetpkg::test::NginxServer nginx((s_root / "broken").string(), (s_root / "nginx-broken").string());
  ASSERT_TRUE(nginx.ready());
  Start(true, nginx.Url("/"));
  GameUpdate* update = GameUpdate::Instance();
  update->CheckGetCdn();
  int frames = 0;
  for (; frames < 20000 && !engine::Engine::Instance().QuitRequested(); ++frames) {
    m_env.Step(0.05f);
    if (frames % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(engine::Engine::Instance().QuitRequested());
  // Five retries, each 5 s of real time after the failure before it.
  EXPECT_GE(frames, 5 * 100);
  EXPECT_EQ(update->mHotUpdateFailTime, 6);
  EXPECT_EQ(m_env.Count("资源更新失败"), 7);  // six attempts, plus the final line that starts with it
  EXPECT_EQ(m_env.Count("存在热更内容"), 6);
  EXPECT_EQ(m_env.Count("资源更新失败,尝试重新更新后依然失败.."), 1);
  EXPECT_EQ(m_env.Count("检查资源更新"), 0);  // status texts are not log lines
  EXPECT_EQ(Global("started"), "nil");
}

TEST_F(GameUpdateTest, ADownloadThatSucceedsOnTheThirdAttemptStartsTheNewVersion) {
  // The CDN serves damaged bundles for the first two attempts, then the right ones.
  const fs::path served = s_root / "flaky";
  fs::remove_all(served);
  fs::create_directories(served / "Linux");
  fs::copy(s_root / "broken/Linux/1.0.0", served / "Linux/1.0.0", fs::copy_options::recursive);
  assetpkg::test::NginxServer nginx(served.string(), (s_root / "nginx-flaky").string());
  ASSERT_TRUE(nginx.ready());
  Start(true, nginx.Url("/"));
  GameUpdate* update = GameUpdate::Instance();
  update->CheckGetCdn();
  bool repaired = false;
  for (int i = 0; i < 20000 && Global("started") == "nil"; ++i) {
    if (!repaired && m_env.Count("资源更新失败") == 2) {
      fs::copy(s_root / "cdn/Linux/1.0.0/skarnPkg", served / "Linux/1.0.0",
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      repaired = true;
    }
    m_env.Step(0.05f);
    if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(repaired);
  EXPECT_EQ(Global("started"), "v2");
  EXPECT_EQ(update->mHotUpdateFailTime, 2);
  EXPECT_EQ(m_env.Count("资源更新成功"), 1);
  EXPECT_FALSE(engine::Engine::Instance().QuitRequested());
}

}  // namespace
}  // namespace hearth
