// The update flow of host play end to end: packages made by hearth-pack (the
// built-in version 1 and a CDN version 2), nginx serving the CDN folder, and
// AssetManager's InitAssets, CheckHotUpdate and HotUpdate over them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/assets/AssetManager.h"
#include "client/assets/UpdateProcesses.h"
#include "client/boot/GameDefine.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/TextAsset.h"
#include "lib/assetpkg/tests/support/CdnServers.h"

namespace fs = std::filesystem;

namespace hearth {
namespace {

using testing::ClientTestEnv;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunCommand(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

class HostUpdateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_root = fs::path(::testing::TempDir()) / ("hearth_host_update_" + std::to_string(getpid()));
    fs::remove_all(s_root);
    fs::create_directories(s_root);
    // Version 1 is built into the application; version 2 changes a text and adds one.
    fs::copy(fs::path(HEARTH_SOURCE_DIR) / "content/demo", s_root / "src1", fs::copy_options::recursive);
    fs::copy(s_root / "src1", s_root / "src2", fs::copy_options::recursive);
    std::ofstream(s_root / "src2/Assets/Res/Text/en.txt") << "updated text\n";
    std::ofstream(s_root / "src2/Assets/Res/Text/fr.txt") << "texte\n";
    const std::string pack = std::string(HEARTH_PACK_BINARY) + " --quiet --key " + HEARTH_SIGNING_KEY_FILE +
                             " --app-version 1.0.0 --platform Linux";
    s_packed = RunCommand(pack + " --content " + (s_root / "src1").string() + " --builtin " +
                          (s_root / "data").string() + " --version 1") == 0 &&
               RunCommand(pack + " --content " + (s_root / "src2").string() + " --cdn " + (s_root / "cdn").string() +
                          " --version 2") == 0;
    std::ofstream(s_root / "data/yoo/skarnPkg/Config.txt")
        << R"({"app_ver": "1.0.0", "app_ver_batch": "0", "res_code": "1", "hot_update": true, "platform": "Linux"})";
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(s_root, ec);
  }

  void SetUp() override {
    ASSERT_TRUE(s_packed) << "hearth-pack failed";
    fs::remove_all(s_root / "writable");
    m_nginx = std::make_unique<assetpkg::test::NginxServer>((s_root / "cdn").string(), (s_root / "nginx").string());
    ASSERT_TRUE(m_nginx->ready());
    StartRun("1.0.0", "0123456789abcdef0123456789abcdef", m_nginx->Url("/Linux/1.0.0/skarnPkg"));
  }
  void TearDown() override { m_env.Stop(); }

  // One run of the game: a fresh engine over the same data and writable folders.
  void StartRun(const std::string& version, const std::string& guid, const std::string& cdn) {
    m_env.Stop();
    m_env.Start((s_root / "data").string(), (s_root / "writable").string());
    engine::ApplicationOptions o;
    o.dataPath = (s_root / "data").string();
    o.streamingAssetsPath = o.dataPath;
    o.persistentDataPath = (s_root / "writable").string();
    o.version = version;
    o.buildGUID = guid;
    engine::Application::Configure(o);
    engine::Application::SetPlaying(true);
    engine::PlayerPrefs::Unload();
    GameDefine::ResetForTests();
    GameDefine::ASSETS_CDN_URL = cdn;
    AssetManager::SetContentFolder("", false);
  }

  template <class F>
  bool StepUntil(F done, int frames = 4000) {
    for (int i = 0; i < frames && !done(); ++i) {
      m_env.Step(0.02f);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  }

  AssetManager* Init(bool expect = true) {
    auto* m = AssetManager::Instance();
    std::vector<bool> results;
    m->InitAssets([&](bool ok) { results.push_back(ok); });
    EXPECT_TRUE(StepUntil([&] { return !results.empty(); }));
    StepUntil([] { return false; }, 5);  // a late second result would show here
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(!results.empty() && results[0], expect);
    return m;
  }

  std::string Text(AssetManager* m, const std::string& address) {
    auto* t = m->LoadAssetSync<engine::TextAsset>(AssetRefer::Named("test"), address);
    return t ? std::string(t->text()) : "<none>";
  }

  static inline fs::path s_root;
  static inline bool s_packed = false;
  ClientTestEnv m_env;
  std::unique_ptr<assetpkg::test::NginxServer> m_nginx;
};

TEST_F(HostUpdateTest, CheckDownloadAndRestartOfflineThenOverwriteInstall) {
  AssetManager* m = Init();
  EXPECT_EQ(m->GetPackageVersion(), "1");  // version 2 is known, not yet downloaded
  EXPECT_EQ(engine::PlayerPrefs::GetString("YOO_ASSETS_GAME_VERSION_1.0.0"), "2");
  const std::string before = Text(m, "Assets/Res/Text/en.txt");

  std::vector<std::tuple<bool, int32_t, int64_t>> checks;
  m->CheckHotUpdate([&](bool ok, int32_t n, int64_t bytes) { checks.emplace_back(ok, n, bytes); });
  ASSERT_TRUE(StepUntil([&] { return !checks.empty(); }));
  ASSERT_TRUE(std::get<0>(checks[0]));
  EXPECT_GT(std::get<1>(checks[0]), 0);
  const int64_t total = std::get<2>(checks[0]);
  EXPECT_GT(total, 0);

  std::vector<bool> results;
  std::vector<int64_t> progress;
  m->HotUpdate([&](bool ok) { results.push_back(ok); },
               [&](int32_t, int32_t, int64_t all, int64_t now) {
                 EXPECT_EQ(all, total);
                 progress.push_back(now);
               });
  ASSERT_TRUE(StepUntil([&] { return !results.empty(); }));
  StepUntil([] { return false; }, 5);
  ASSERT_EQ(results, std::vector<bool>{true});
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), total);
  EXPECT_EQ(m->GetPackageVersion(), "2");
  EXPECT_EQ(Text(m, "Assets/Res/Text/en.txt"), "updated text\n");
  EXPECT_EQ(Text(m, "Assets/Res/Text/fr.txt"), "texte\n");

  // A check that finds nothing reports zero, not the earlier download's counts.
  checks.clear();
  m->CheckHotUpdate([&](bool ok, int32_t n, int64_t bytes) { checks.emplace_back(ok, n, bytes); });
  ASSERT_TRUE(StepUntil([&] { return !checks.empty(); }));
  EXPECT_EQ(checks[0], std::make_tuple(true, 0, int64_t{0}));

  // Restart without a network: the remembered version 2 is complete in the cache.
  engine::PlayerPrefs::Save();
  StartRun("1.0.0", "0123456789abcdef0123456789abcdef", "http://127.0.0.1:9");
  m = Init();
  EXPECT_EQ(m->GetPackageVersion(), "2");
  EXPECT_EQ(Text(m, "Assets/Res/Text/en.txt"), "updated text\n");
  EXPECT_EQ(ReadText(s_root / "writable/yoo/skarnPkg/ManifestFiles/ApplicationFootPrint.bytes"),
            "0123456789abcdef0123456789abcdef");

  // A new build over the old install: the cache goes, the built-in version runs.
  engine::PlayerPrefs::Save();
  StartRun("1.0.1", "fedcba9876543210fedcba9876543210", "http://127.0.0.1:9");
  m = Init();
  EXPECT_EQ(m_env.Count("Detected overwrite install. Old: 0123456789abcdef0123456789abcdef, New: "
                        "fedcba9876543210fedcba9876543210"),
            1);
  EXPECT_EQ(m_env.Count("Deleted bundle files: "), 1);
  EXPECT_EQ(m->GetPackageVersion(), "1");
  EXPECT_EQ(Text(m, "Assets/Res/Text/en.txt"), before);
}

TEST_F(HostUpdateTest, EachHotUpdateCallGivesOneResultAndOnlyOneRuns) {
  AssetManager* m = Init();
  bool checked = false;
  m->CheckHotUpdate([&](bool, int32_t, int64_t) { checked = true; });
  ASSERT_TRUE(StepUntil([&] { return checked; }));

  std::vector<bool> first, second;
  m->HotUpdate([&](bool ok) { first.push_back(ok); }, nullptr);
  m_env.Step(0.02f);
  m->HotUpdate([&](bool ok) { second.push_back(ok); }, nullptr);  // replaces the running one
  ASSERT_TRUE(StepUntil([&] { return !second.empty(); }));
  StepUntil([] { return false; }, 10);
  EXPECT_EQ(first, std::vector<bool>{false});
  EXPECT_EQ(second, std::vector<bool>{true});
  EXPECT_EQ(m->GetPackageVersion(), "2");
}

TEST_F(HostUpdateTest, FailedDownloadIsReportedOnceAndTheOldVersionRuns) {
  AssetManager* m = Init();
  bool checked = false;
  m->CheckHotUpdate([&](bool, int32_t, int64_t) { checked = true; });
  ASSERT_TRUE(StepUntil([&] { return checked; }));
  m_nginx.reset();  // the CDN goes away before the download
  std::vector<bool> results;
  m->HotUpdate([&](bool ok) { results.push_back(ok); }, nullptr);
  ASSERT_TRUE(StepUntil([&] { return !results.empty(); }));
  StepUntil([] { return false; }, 20);
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_GE(m_env.Count(".bundle: "), 1);  // the failure names the file
  EXPECT_EQ(m_env.Count("download cancelled"), 0);
  EXPECT_EQ(m->GetPackageVersion(), "1");
  EXPECT_NE(Text(m, "Assets/Res/Text/en.txt"), "<none>");
}

TEST(PackageVersionChoice, ServerRememberedAndBuiltInVersions) {
  struct Case {
    bool requestOk;
    const char* received;
    const char* saved;
    const char* local;
    const char* chosen;
  };
  const Case cases[] = {
      {true, "120", "", "130", "130"},                                      // older than the build's own
      {true, "150", "140", "130", "150"}, {true, "", "140", "130", "130"},  // empty answer
      {true, "1x0", "", "130", "130"},                                      // not a decimal version
      {false, "", "140", "130", "140"},                                     // offline: the remembered one
      {false, "", "", "130", "130"},      {false, "", "120", "130", "130"}, {false, "", "abc", "130", "130"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProcessRequestPackageVersion::ChooseVersion(c.requestOk, c.received, c.saved, c.local), c.chosen)
        << c.received << " / " << c.saved;
}

TEST(OverwriteInstall, FootprintDecidesWhetherTheCacheGoes) {
  ClientTestEnv env;
  const fs::path writable = fs::path(::testing::TempDir()) / ("hearth_footprint_" + std::to_string(getpid()));
  fs::remove_all(writable);
  env.Start(::testing::TempDir(), writable.string());
  engine::ApplicationOptions o;
  o.dataPath = ::testing::TempDir();
  o.persistentDataPath = writable.string();
  o.buildGUID = "aaaa";
  engine::Application::Configure(o);
  const fs::path root = ProcessInitializePackage::GetDefaultCachePackageRoot("skarnPkg");
  const fs::path footprint = root / "ManifestFiles/ApplicationFootPrint.bytes";

  ProcessInitializePackage::CheckOverwriteInstallAndClearCache("skarnPkg");  // first start
  EXPECT_EQ(ReadText(footprint), "aaaa");
  fs::create_directories(root / "BundleFiles");
  std::ofstream(root / "BundleFiles/x.bundle") << "x";
  ProcessInitializePackage::CheckOverwriteInstallAndClearCache("skarnPkg");  // same build
  EXPECT_TRUE(fs::exists(root / "BundleFiles/x.bundle"));
  EXPECT_EQ(env.Count("Detected overwrite install"), 0);

  o.buildGUID = "bbbb";
  engine::Application::Configure(o);
  ProcessInitializePackage::CheckOverwriteInstallAndClearCache("skarnPkg");
  EXPECT_FALSE(fs::exists(root / "BundleFiles"));
  EXPECT_EQ(ReadText(footprint), "bbbb");
  EXPECT_EQ(env.Count("Detected overwrite install. Old: aaaa, New: bbbb"), 1);
  EXPECT_EQ(env.Count("Deleted manifest files: "), 1);
  env.Stop();
  fs::remove_all(writable);
}

}  // namespace
}  // namespace hearth
