#include <gtest/gtest.h>

#include "lib/assetpkg/tests/TestSupport.h"

namespace assetpkg::test {
namespace {

using PackageInitTest = PackageTest;

FileSystemParameters Folder(const std::string& root) {
  FileSystemParameters p;
  p.rootDirectory = root;
  return p;
}

TEST_F(PackageInitTest, InitializationFinishesOnALaterFrame) {
  Package* pkg = PackageManager::CreatePackage("demo");
  ASSERT_NE(pkg, nullptr);
  auto op = pkg->InitializeAsync(InitParameters::Offline(kPlain));
  EXPECT_EQ(op->Status(), OperationStatus::Processing);
  EXPECT_EQ(pkg->InitializeState(), Package::State::Initializing);
  EXPECT_FALSE(pkg->CheckLocationValid("Assets/Lua/Main"));  // not yet
  bool called = false;
  op->OnCompleted([&](engine::AsyncOperation& done) { called = done.isDone(); });
  Step();
  EXPECT_TRUE(op->Succeeded()) << op->Error();
  EXPECT_TRUE(called);
  EXPECT_FLOAT_EQ(op->Progress(), 1.0f);
  EXPECT_EQ(pkg->GetPlayMode(), PlayMode::Offline);
  EXPECT_TRUE(pkg->CheckLocationValid("Assets/Lua/Main"));

  auto again = pkg->InitializeAsync(InitParameters::Offline(kPlain));
  Step();
  EXPECT_EQ(again->Status(), OperationStatus::Failed);
  EXPECT_NE(again->Error().find("initialized already"), std::string::npos);
  EXPECT_TRUE(pkg->IsInitialized());  // the refused second call changes nothing
}

TEST_F(PackageInitTest, UnavailableModesAndBadParametersFailCleanly) {
  struct Case {
    InitParameters params;
    const char* reason;
  };
  InitParameters host;
  host.playMode = PlayMode::Host;
  host.buildinFileSystem = Folder(kPlain);
  host.cacheFileSystem = Folder("/tmp/cache");
  InitParameters web;
  web.playMode = PlayMode::Web;
  InitParameters custom;
  custom.playMode = PlayMode::Custom;
  InitParameters unknown;
  unknown.playMode = static_cast<PlayMode>(9);
  InitParameters noEditorParams;
  noEditorParams.playMode = PlayMode::EditorSimulation;
  noEditorParams.buildinFileSystem = Folder(kPlain);
  const Case cases[] = {
      {host, "host play needs remote services"},
      {web, "play mode 3 (web) is not available in this build"},
      {custom, "play mode 4 (custom) is not available in this build"},
      {unknown, "unknown play mode 9"},
      {noEditorParams, "play mode 0 (editor simulation) needs editor file-system parameters"},
      {InitParameters::Offline(""), "no content folder given"},
      {InitParameters::Offline("tests/data/nowhere"), "content folder tests/data/nowhere does not exist"},
      {InitParameters::EditorSimulation("tests/data/noassets"), "has no Assets folder"},
  };
  int index = 0;
  for (const Case& c : cases) {
    Package* pkg = PackageManager::CreatePackage("p" + std::to_string(index++));
    auto op = pkg->InitializeAsync(c.params);
    EXPECT_FALSE(op->IsDone());
    Step();
    EXPECT_EQ(op->Status(), OperationStatus::Failed) << c.reason;
    EXPECT_NE(op->Error().find(c.reason), std::string::npos) << op->Error();
    EXPECT_EQ(pkg->InitializeState(), Package::State::NotInitialized);
  }
  // A failed package can try again.
  Package* pkg = PackageManager::GetPackage("p0");
  auto retry = pkg->InitializeAsync(InitParameters::EditorSimulation(kPlain));
  Step();
  EXPECT_TRUE(retry->Succeeded()) << retry->Error();
}

// A catalog from elsewhere (later: a manifest) is checked before it is used.
class ListFileSystem : public IFileSystem {
 public:
  explicit ListFileSystem(std::vector<CatalogEntry> catalog) : m_catalog(std::move(catalog)) {}
  std::string Describe() const override { return "test list"; }
  bool Mount(std::string*) override { return true; }
  const std::vector<CatalogEntry>& Catalog() const override { return m_catalog; }
  bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) const override {
    if (path == "Assets/Gone.txt") {
      *error = "disk error";
      return false;
    }
    bytes->assign(path.begin(), path.end());
    return true;
  }
  std::string ContentVersion() const override { return "130"; }

 private:
  std::vector<CatalogEntry> m_catalog;
};

TEST_F(PackageInitTest, CatalogNamesMustStayInsideThePackage) {
  struct Case {
    std::vector<CatalogEntry> catalog;
    const char* reason;
  };
  const Case cases[] = {
      {{{"../outside.txt", "b"}}, "lists \"../outside.txt\": the address contains a '..' segment"},
      {{{"/etc/passwd", "b"}}, "absolute"},
      {{{"Assets/A.txt", "../b"}}, "in bundle \"../b\""},
      {{{"Assets/A.txt", "b"}, {"Assets/A.txt", "c"}}, "lists Assets/A.txt twice"},
  };
  int index = 0;
  for (const Case& c : cases) {
    Package* pkg = PackageManager::CreatePackage("p" + std::to_string(index++));
    InitParameters params;
    params.buildinFileSystem = FileSystemParameters{};
    params.buildinFileSystem->fileSystem = std::make_shared<ListFileSystem>(c.catalog);
    auto op = pkg->InitializeAsync(params);
    Step();
    EXPECT_NE(op->Error().find(c.reason), std::string::npos) << op->Error();
  }
}

TEST_F(PackageInitTest, VersionManifestDownloaderAndCacheSteps) {
  Package* pkg = PackageManager::CreatePackage("demo");
  // Before initialisation every step fails with the reason.
  auto earlyVersion = pkg->RequestPackageVersionAsync();
  auto earlyDownloader = pkg->CreateResourceDownloader(10, 3, 60);
  earlyDownloader->BeginDownload();
  Step();
  EXPECT_NE(earlyVersion->Error().find("not initialized"), std::string::npos);
  EXPECT_NE(earlyDownloader->Error().find("package demo is not initialized"), std::string::npos);

  auto init = pkg->InitializeAsync(InitParameters::EditorSimulation(kPlain));
  Step();
  ASSERT_TRUE(init->Succeeded());
  EXPECT_EQ(pkg->GetPackageVersion(), "");  // a plain folder is unversioned

  auto version = pkg->RequestPackageVersionAsync(true, 60);
  auto empty = pkg->UpdatePackageManifestAsync("");
  auto manifest = pkg->UpdatePackageManifestAsync("130");
  EXPECT_FALSE(version->IsDone());
  Step();
  EXPECT_TRUE(version->Succeeded());
  EXPECT_EQ(version->PackageVersion(), "");
  EXPECT_NE(empty->Error().find("the package version is empty"), std::string::npos);
  EXPECT_TRUE(manifest->Succeeded());
  EXPECT_EQ(pkg->GetPackageVersion(), "130");

  auto downloader = pkg->CreateResourceDownloader(10, 3, 60);
  EXPECT_EQ(downloader->TotalDownloadCount(), 0);
  EXPECT_EQ(downloader->TotalDownloadBytes(), 0);
  int errors = 0;
  downloader->SetDownloadErrorCallback([&](const DownloadErrorData&) { ++errors; });
  EXPECT_EQ(downloader->Status(), OperationStatus::None);
  Step();
  EXPECT_FALSE(downloader->IsDone());  // nothing happens before BeginDownload
  downloader->BeginDownload();
  downloader->BeginDownload();
  Step();
  EXPECT_TRUE(downloader->Succeeded());
  EXPECT_EQ(errors, 0);

  auto bad = pkg->CreateResourceDownloader(0, -1, 60);
  bad->BeginDownload();
  auto clear = pkg->ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles);
  Step();
  EXPECT_NE(bad->Error().find("bad parameters"), std::string::npos);
  EXPECT_TRUE(clear->Succeeded());
}

TEST_F(PackageInitTest, VersionedContentTakesOnlyItsOwnVersion) {
  Package* pkg = PackageManager::CreatePackage("demo");
  InitParameters params;
  params.buildinFileSystem = FileSystemParameters{};
  params.buildinFileSystem->fileSystem = std::make_shared<ListFileSystem>(
      std::vector<CatalogEntry>{{"Assets/A.txt", "a"}, {"Assets/Gone.txt", "a"}});
  pkg->InitializeAsync(params);
  Step();
  EXPECT_EQ(pkg->GetPackageVersion(), "130");
  auto other = pkg->UpdatePackageManifestAsync("140");
  auto same = pkg->UpdatePackageManifestAsync("130");
  Step();
  EXPECT_NE(other->Error().find("version 140 is not available in test list (it holds version 130)"),
            std::string::npos)
      << other->Error();
  EXPECT_TRUE(same->Succeeded());
  // A file the file system cannot read fails its load with the file system's reason.
  auto gone = pkg->LoadAssetSync("Assets/Gone.txt", "TextAsset");
  EXPECT_NE(gone->LastError().find("disk error"), std::string::npos);
}

using PackageManagerTest = PackageTest;

TEST_F(PackageManagerTest, PackagesByNameAndTheDefault) {
  EXPECT_EQ(PackageManager::GetPackage("demo"), nullptr);
  Package* demo = PackageManager::CreatePackage("demo");
  EXPECT_EQ(PackageManager::GetPackage("demo"), demo);
  EXPECT_EQ(PackageManager::CreatePackage("demo"), demo);
  EXPECT_EQ(CountLogged("[AssetPkg] CreatePackage(demo): the package exists already"), 1);
  EXPECT_EQ(PackageManager::CreatePackage(""), nullptr);

  EXPECT_EQ(PackageManager::GetDefaultPackage(), nullptr);
  PackageManager::SetDefaultPackage(demo);
  EXPECT_EQ(PackageManager::GetDefaultPackage(), demo);
  PackageManager::DestroyPackage("demo");
  EXPECT_EQ(PackageManager::GetDefaultPackage(), nullptr);  // never a dangling default

  PackageManager::Destroy();
  EXPECT_FALSE(PackageManager::IsInitialized());
  EXPECT_EQ(PackageManager::CreatePackage("x"), nullptr);
}

TEST_F(PackageManagerTest, DownloadRequestFactoryAddsHeaders) {
  EXPECT_EQ(PackageManager::CreateDownloadRequest("http://cdn/a.bundle").url, "http://cdn/a.bundle");
  EXPECT_TRUE(PackageManager::CreateDownloadRequest("http://cdn/a.bundle").headers.empty());
  PackageManager::SetDownloadRequestFactory([](const std::string& url) {
    DownloadRequest r;
    r.url = url;
    r.headers["Authorization"] = "test-credential";
    return r;
  });
  DownloadRequest r = PackageManager::CreateDownloadRequest("http://cdn/b.bundle");
  EXPECT_EQ(r.url, "http://cdn/b.bundle");
  EXPECT_EQ(r.headers["Authorization"], "test-credential");
}

TEST_F(PackageManagerTest, DestroyFailsUnfinishedOperations) {
  Package* pkg = Open(kPlain);
  auto pending = pkg->LoadAssetAsync("Assets/Lua/Main", "TextAsset");
  auto unload = pkg->UnloadUnusedAssetsAsync();
  PackageManager::Destroy();
  EXPECT_EQ(pending->Status(), OperationStatus::Failed);
  EXPECT_EQ(unload->Status(), OperationStatus::Failed);
  EXPECT_NE(unload->Error().find("destroyed"), std::string::npos);
}

TEST_F(PackageManagerTest, DebugLogSwitches) {
  Package* pkg = Open(kPlain);
  EXPECT_FALSE(PackageManager::IsLoadLogEnabled());
  EXPECT_FALSE(PackageManager::IsDependencyLogEnabled());
  ClearLog();
  auto quiet = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  quiet->Release();
  EXPECT_TRUE(Log().empty());

  PackageManager::SetLoadLogEnabled(true);
  EXPECT_TRUE(PackageManager::IsLoadLogEnabled());
  EXPECT_FALSE(PackageManager::IsDependencyLogEnabled());  // the switches are separate
  auto loud = pkg->LoadAssetSync("Assets/Res/Text/Forbidden", "TextAsset");
  EXPECT_EQ(CountLogged("[AssetPkg] Load Assets/Res/Text/Forbidden.txt as TextAsset from bundle Assets/Res/Text"),
            1);
  auto again = pkg->LoadAssetSync("Assets/Res/Text/Forbidden", "TextAsset");
  EXPECT_EQ(CountLogged("[AssetPkg] Load "), 1);  // a cached asset is not loaded again
  loud->Release();
  again->Release();
  pkg->UnloadUnusedAssetsAsync();
  Step();
  EXPECT_EQ(CountLogged("[AssetPkg] Unload Assets/Res/Text/Forbidden.txt"), 1);
  EXPECT_EQ(CountLogged("[AssetPkg] Unload Assets/Lua/Main.lua"), 1);

  PackageManager::SetLoadLogEnabled(false);
  PackageManager::SetDependencyLogEnabled(true);
  ClearLog();
  auto panel = pkg->LoadAssetAsync("Assets/Prefabs/Panel", "GameObject");
  EXPECT_EQ(CountLogged("[AssetPkg] Bundle dependencies of Assets/Prefabs/Panel (package test): bundle "
                        "Assets/Prefabs; depends on Assets/Lua, Assets/Res/Text"),
            1);
  Step();
  EXPECT_EQ(CountLogged("[AssetPkg] Load "), 0);
  PackageManager::SetDependencyLogEnabled(false);

  // The explicit call logs whatever the switches say; null means the default package.
  ClearLog();
  PackageManager::LogBundleDependencies(nullptr, "Assets/Lua/Main");
  EXPECT_EQ(CountLogged("no package"), 1);
  PackageManager::SetDefaultPackage(pkg);
  PackageManager::LogBundleDependencies(nullptr, "Assets/Lua/Main");
  EXPECT_EQ(CountLogged("Bundle dependencies of Assets/Lua/Main (package test): bundle Assets/Lua; depends on "
                        "no other bundle"),
            1);
  PackageManager::LogBundleDependencies(pkg, "Assets/../x");
  EXPECT_EQ(CountLogged("Bundle dependencies of Assets/../x (package test): invalid address"), 1);
}

}  // namespace
}  // namespace assetpkg::test
