// Host play against real servers: nginx for a CDN folder, and the fault server
// for broken networks.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/web/WebRequest.h"
#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/HostPlay.h"
#include "lib/assetpkg/tests/support/CdnServers.h"
#include "lib/assetpkg/tests/support/HostFixture.h"

namespace fs = std::filesystem;

namespace assetpkg::test {
namespace {

std::string Big(char seed, size_t n) {
  std::string s(n, ' ');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

const Tree kV1 = {{"Assets/Res/A/a.txt", "a1"}, {"Assets/Res/B/b.txt", "b1"}, {"Assets/Res/C/c.txt", "c1"}};
const Tree kV2 = {{"Assets/Res/A/a.txt", "a2"},
                  {"Assets/Res/A/big.txt", Big('2', 300 * 1024)},
                  {"Assets/Res/B/b.txt", "b1"},
                  {"Assets/Res/D/d.txt", "d2"}};
const Tree kV3 = {
    {"Assets/Res/A/a.txt", "a3"}, {"Assets/Res/A/big.txt", Big('2', 300 * 1024)}, {"Assets/Res/B/b.txt", "b1"}};

std::set<std::string> BundleFiles(const std::string& cacheRoot) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(cacheRoot + "/BundleFiles", ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Notices {
  std::vector<DownloadErrorData> errors;
  std::vector<DownloadUpdateData> updates;
  void Attach(ResourceDownloaderOperation& op) {
    op.SetDownloadErrorCallback([this](const DownloadErrorData& d) { errors.push_back(d); });
    op.SetDownloadUpdateCallback([this](const DownloadUpdateData& d) { updates.push_back(d); });
  }
  bool Monotonic() const {
    for (size_t i = 1; i < updates.size(); ++i)
      if (updates[i].currentDownloadBytes < updates[i - 1].currentDownloadBytes ||
          updates[i].currentDownloadCount < updates[i - 1].currentDownloadCount)
        return false;
    return true;
  }
};

class HostPlayTest : public HostTest {
 protected:
  // Built-in version 1, version 2 on the CDN folder.
  void SetUp() override {
    HostTest::SetUp();
    v1 = Build(kV1, "1", Dir("builtin"));
    v2 = Build(kV2, "2", Dir("cdn"));
  }
  // Moves `p` to `version`: request, manifest, download; the downloader is returned.
  std::shared_ptr<ResourceDownloaderOperation> UpdateTo(Package* p, const std::string& version, Notices* notices,
                                                        int timeout = 60) {
    // The manifest as a finished request would have left it: the faults are for the bundles.
    std::string name = ManifestFileName("pkg", version);
    fs::copy_file(Dir("cdn") + "/" + name, Dir("cache") + "/ManifestFiles/" + name,
                  fs::copy_options::overwrite_existing);
    auto manifest = p->UpdatePackageManifestAsync(version);
    EXPECT_TRUE(Await(manifest));
    EXPECT_TRUE(manifest->Succeeded()) << manifest->Error();
    auto d = p->CreateResourceDownloader(10, 3, timeout);
    if (notices) notices->Attach(*d);
    d->BeginDownload();
    EXPECT_TRUE(Await(d, 40));
    return d;
  }
  BuildOutput v1, v2;
};

TEST_F(HostPlayTest, FirstInstallThenSecondVersionFromNginxClearsUnusedFiles) {
  NginxServer nginx(Dir("cdn"), Dir("nginx"));
  ASSERT_TRUE(nginx.ready());
  Package* p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPackageVersion(), "1");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");

  auto version = p->RequestPackageVersionAsync(true, 10);
  ASSERT_TRUE(Await(version));
  ASSERT_TRUE(version->Succeeded()) << version->Error();
  EXPECT_EQ(version->PackageVersion(), "2");

  auto manifest = p->UpdatePackageManifestAsync("2");
  ASSERT_TRUE(Await(manifest));
  ASSERT_TRUE(manifest->Succeeded()) << manifest->Error();
  // Not every file of version 2 is here yet: the game still runs version 1.
  EXPECT_EQ(p->GetPackageVersion(), "1");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");

  auto d = p->CreateResourceDownloader(10, 3, 60);
  // A and D changed or are new; B is the built-in file.
  int64_t expected = 0;
  for (const auto& b : v2.manifest.bundles)
    if (b.name != "Assets/Res/B") expected += b.size;
  EXPECT_EQ(d->TotalDownloadCount(), 2);
  EXPECT_EQ(d->TotalDownloadBytes(), expected);
  Notices notices;
  notices.Attach(*d);
  d->BeginDownload();
  ASSERT_TRUE(Await(d));
  ASSERT_TRUE(d->Succeeded()) << d->Error();
  EXPECT_TRUE(notices.errors.empty());
  ASSERT_FALSE(notices.updates.empty());
  EXPECT_TRUE(notices.Monotonic());
  EXPECT_EQ(notices.updates.back().currentDownloadBytes, expected);
  EXPECT_EQ(notices.updates.back().currentDownloadCount, 2);

  EXPECT_EQ(p->GetPackageVersion(), "2");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a2");
  EXPECT_EQ(Text(p, "Assets/Res/D/d.txt"), "d2");
  EXPECT_FALSE(p->CheckLocationValid("Assets/Res/C/c.txt"));
  EXPECT_EQ(ReadText(Dir("cache") + "/ManifestFiles/" + VersionFileName("pkg")), "2");

  // A restart without a network runs the downloaded version.
  Restart();
  p = OpenHost("http://127.0.0.1:9");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPackageVersion(), "2");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a2");
  Restart();

  // Version 3 changes A again and drops D: after the clear, only its own files stay.
  BuildOutput v3 = Build(kV3, "3", Dir("cdn"));
  p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  auto d3 = UpdateTo(p, "3", nullptr);
  ASSERT_TRUE(d3->Succeeded()) << d3->Error();
  EXPECT_EQ(d3->TotalDownloadCount(), 1);
  auto clear = p->ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles);
  ASSERT_TRUE(Await(clear));
  EXPECT_TRUE(clear->Succeeded());
  std::set<std::string> wanted;
  for (const auto& b : v3.manifest.bundles)
    if (b.name == "Assets/Res/A") wanted.insert(b.fileName);
  EXPECT_EQ(BundleFiles(Dir("cache")), wanted);
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a3");
  EXPECT_EQ(Text(p, "Assets/Res/B/b.txt"), "b1");

  // Clearing every bundle file leaves the built-in version running.
  auto all = p->ClearCacheFilesAsync(ClearCacheMode::ClearAllBundleFiles);
  ASSERT_TRUE(Await(all));
  EXPECT_TRUE(BundleFiles(Dir("cache")).empty());
  EXPECT_EQ(p->GetPackageVersion(), "1");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");
}

TEST_F(HostPlayTest, BrokenNetworksRecoverAndResumeWithRange) {
  FaultServer server(Dir("cdn"));
  ASSERT_TRUE(server.ready());
  struct Case {
    std::string mode;
    int timeout;
    bool resumes;  // the second try asks for the rest only
  };
  const Case cases[] = {
      {"drop-1", 60, true}, {"short-1", 60, true}, {"stall-1", 1, true}, {"e500-2", 60, false}, {"slow-30", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Restart();
    fs::remove_all(Dir("cache"));
    Package* p = OpenHost(server.Base(c.mode));
    ASSERT_NE(p, nullptr);
    Notices notices;
    auto d = UpdateTo(p, "2", &notices, c.timeout);
    ASSERT_TRUE(d->Succeeded()) << d->Error();
    EXPECT_TRUE(notices.errors.empty());
    EXPECT_TRUE(notices.Monotonic());
    EXPECT_TRUE(Text(p, "Assets/Res/A/big.txt") == kV2.at("Assets/Res/A/big.txt"));
    std::string log = [&] {
      auto r = engine::WebRequest::Get(server.Url("/_log"));
      r->Send(5);
      return r->text();
    }();
    bool ranged = log.find("/" + c.mode + "/assets_res_a") != std::string::npos &&
                  log.find("range=bytes=") != std::string::npos && log.find("if-range=\"") != std::string::npos;
    if (c.resumes) EXPECT_TRUE(ranged) << log;
  }
}

TEST_F(HostPlayTest, FailedDownloadReportsOnceAndRestartRunsPreviousVersion) {
  FaultServer server(Dir("cdn"));
  ASSERT_TRUE(server.ready());
  struct Case {
    std::string mode;
    DownloadFailure kind;
  };
  std::string failedWrong;
  for (const Case& c : {Case{"e500-99", DownloadFailure::Network}, Case{"wrong", DownloadFailure::Verification}}) {
    SCOPED_TRACE(c.mode);
    Restart();
    fs::remove_all(Dir("cache"));
    Package* p = OpenHost(server.Base(c.mode));
    ASSERT_NE(p, nullptr);
    Notices notices;
    auto d = UpdateTo(p, "2", &notices);
    EXPECT_FALSE(d->Succeeded());
    EXPECT_EQ(d->FailureKind(), c.kind);
    ASSERT_EQ(notices.errors.size(), 1u);
    EXPECT_FALSE(notices.errors[0].fileName.empty());
    EXPECT_NE(d->Error().find(notices.errors[0].fileName), std::string::npos);
    if (c.mode == "wrong") failedWrong = notices.errors[0].fileName;
    EXPECT_EQ(p->GetPackageVersion(), "1");
    EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");
    for (const auto& name : BundleFiles(Dir("cache")))
      if (c.kind == DownloadFailure::Verification) EXPECT_FALSE(name.ends_with(".part")) << name;

    Restart();
    p = OpenHost("http://127.0.0.1:9");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPackageVersion(), "1");
    EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");
  }
  // Wrong bytes: the file was fetched twice (once more after the failed check), then given up.
  auto r = engine::WebRequest::Get(server.Url("/_log"));
  r->Send(5);
  std::string log = r->text();
  size_t count = 0;
  for (size_t at = log.find("/wrong/" + failedWrong + " "); at != std::string::npos;
       at = log.find("/wrong/" + failedWrong + " ", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << log;
}

TEST_F(HostPlayTest, ResumeFollowsTheServersAnswer) {
  FaultServer server(Dir("cdn"));
  ASSERT_TRUE(server.ready());
  const ManifestBundle* big = nullptr;
  for (const auto& b : v2.manifest.bundles)
    if (b.name == "Assets/Res/A") big = &b;
  ASSERT_NE(big, nullptr);
  std::string bytes = ReadText(Dir("cdn") + "/" + big->fileName);
  struct Case {
    const char* name;
    std::string mode;       // server behaviour
    std::string partial;    // bytes left by an earlier run
    std::string validator;  // what its journal says
    std::string sha256;     // the file its journal names
    bool expectRange;
    bool expectRequest = true;
  };
  const std::string half = bytes.substr(0, bytes.size() / 2);
  const Case cases[] = {
      {"same file: 206 appends", "etag-v1", half, "\"v1\"", big->sha256, true},
      {"file changed on the server: 200 starts again", "etag-v2", std::string(half.size(), 'x'), "\"v1\"", big->sha256,
       true},
      {"416 drops the partial file", "r416", std::string(half.size(), 'x'), "\"v1\"", big->sha256, true},
      {"journal of another file: no resume", "ok", std::string(half.size(), 'x'), "\"v1\"", std::string(64, '0'),
       false},
      {"whole file left before its rename: checked and placed", "kept", bytes, "\"v1\"", big->sha256, false, false},
      {"whole but wrong file left: deleted and fetched", "kept-bad", std::string(bytes.size(), 'x'), "\"v1\"",
       big->sha256, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string save = Dir("dl_" + c.mode) + "/" + big->fileName;
    fs::create_directories(fs::path(save).parent_path());
    std::ofstream(DownloadJournal::PartPath(save), std::ios::binary) << c.partial;
    std::string error;
    ASSERT_TRUE((DownloadJournal{big->fileName, big->size, c.sha256, c.validator}.Write(save, &error))) << error;
    auto d = ResourceDownloaderOperation::Create(
        "pkg", {DownloadFile{big->fileName, save, big->size, big->sha256}},
        std::make_shared<FixedRemote>(server.Base(c.mode), server.Base(c.mode)), 1, 2, 10);
    d->BeginDownload();
    ASSERT_TRUE(Await(d));
    ASSERT_TRUE(d->Succeeded()) << d->Error();
    EXPECT_TRUE(ReadText(save) == bytes);
    EXPECT_FALSE(fs::exists(DownloadJournal::PartPath(save)));
    EXPECT_FALSE(fs::exists(DownloadJournal::JournalPath(save)));
    auto r = engine::WebRequest::Get(server.Url("/_log"));
    r->Send(5);
    std::string wanted = "/" + c.mode + "/" + big->fileName + " range=bytes=" + std::to_string(half.size()) + "-";
    EXPECT_EQ(r->text().find(wanted) != std::string::npos, c.expectRange) << r->text();
    EXPECT_EQ(r->text().find("/" + c.mode + "/") != std::string::npos, c.expectRequest) << r->text();
  }
}

TEST_F(HostPlayTest, RequestHookAddsHeadersToEveryPackageRequest) {
  FaultServer server(Dir("cdn"));
  ASSERT_TRUE(server.ready());
  PackageManager::SetDownloadRequestFactory([](const std::string& url) {
    DownloadRequest r;
    r.url = url;
    r.headers["Authorization"] = "Basic dGVzdDp0ZXN0";
    return r;
  });
  PackageManager::SetLoadLogEnabled(true);
  Package* p = OpenHost(server.Base("ok"));
  ASSERT_NE(p, nullptr);
  auto version = p->RequestPackageVersionAsync(true, 10);
  ASSERT_TRUE(Await(version));
  auto manifest = p->UpdatePackageManifestAsync("2");
  ASSERT_TRUE(Await(manifest));
  auto d = p->CreateResourceDownloader(10, 3, 60);
  d->BeginDownload();
  ASSERT_TRUE(Await(d));
  ASSERT_TRUE(d->Succeeded()) << d->Error();
  auto r = engine::WebRequest::Get(server.Url("/_log"));
  r->Send(5);
  std::string log = r->text();
  int requests = 0, authorised = 0;
  for (size_t at = log.find("/ok/"); at != std::string::npos; at = log.find("/ok/", at + 1)) {
    ++requests;
    size_t end = log.find('\n', at);
    if (log.substr(at, end - at).find("auth=Basic dGVzdDp0ZXN0") != std::string::npos) ++authorised;
  }
  EXPECT_EQ(requests, 4);  // version, manifest, two bundles
  EXPECT_EQ(authorised, requests) << log;
  EXPECT_EQ(CountLogged("downloaded "), 2);
  EXPECT_EQ(CountLogged("dGVzdDp0ZXN0"), 0);  // the credential is never logged
}

TEST_F(HostPlayTest, TamperedManifestIsRefusedAndTheGameKeepsItsVersion) {
  fs::create_directories(Dir("bad"));
  for (const auto& e : fs::directory_iterator(Dir("cdn"))) fs::copy(e.path(), Dir("bad") / e.path().filename());
  std::string name = ManifestFileName("pkg", "2");
  std::string bytes = ReadText(Dir("bad") + "/" + name);
  bytes[bytes.size() - 3] ^= 1;  // inside the signed body
  std::ofstream(Dir("bad") + "/" + name, std::ios::binary) << bytes;
  NginxServer nginx(Dir("bad"), Dir("nginx"));
  ASSERT_TRUE(nginx.ready());
  Package* p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  auto manifest = p->UpdatePackageManifestAsync("2");
  ASSERT_TRUE(Await(manifest));
  EXPECT_FALSE(manifest->Succeeded());
  EXPECT_NE(manifest->Error().find(name), std::string::npos) << manifest->Error();
  EXPECT_FALSE(fs::exists(Dir("cache") + "/ManifestFiles/" + name));
  auto d = p->CreateResourceDownloader(10, 3, 60);
  EXPECT_EQ(d->TotalDownloadCount(), 0);
  EXPECT_EQ(p->GetPackageVersion(), "1");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");
}

TEST_F(HostPlayTest, TamperedCachedBundleIsRefusedDeletedAndFetchedAgain) {
  NginxServer nginx(Dir("cdn"), Dir("nginx"));
  ASSERT_TRUE(nginx.ready());
  Package* p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(UpdateTo(p, "2", nullptr)->Succeeded());
  Restart();
  std::string file;
  for (const auto& b : v2.manifest.bundles)
    if (b.name == "Assets/Res/A") file = Dir("cache") + "/BundleFiles/" + b.fileName;
  std::string bytes = ReadText(file);
  bytes[bytes.size() / 2] ^= 0x20;
  std::ofstream(file, std::ios::binary) << bytes;

  p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPackageVersion(), "2");
  auto h = p->LoadAssetSync("Assets/Res/A/a.txt", "TextAsset");
  EXPECT_FALSE(h->Succeeded());
  EXPECT_NE(h->LastError().find("SHA-256"), std::string::npos) << h->LastError();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Text(p, "Assets/Res/B/b.txt"), "b1");  // other bundles still load

  auto d = UpdateTo(p, "2", nullptr);
  ASSERT_TRUE(d->Succeeded()) << d->Error();
  EXPECT_EQ(d->TotalDownloadCount(), 1);
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a2");
}

TEST_F(HostPlayTest, MainAddressDownFallsBackToTheSecond) {
  NginxServer nginx(Dir("cdn"), Dir("nginx"));
  ASSERT_TRUE(nginx.ready());
  Package* p = OpenHost("http://127.0.0.1:9", nginx.Url());
  ASSERT_NE(p, nullptr);
  auto version = p->RequestPackageVersionAsync(true, 10);
  ASSERT_TRUE(Await(version));
  EXPECT_EQ(version->PackageVersion(), "2");
  auto d = UpdateTo(p, "2", nullptr);
  ASSERT_TRUE(d->Succeeded()) << d->Error();
  EXPECT_EQ(Text(p, "Assets/Res/D/d.txt"), "d2");
}

TEST_F(HostPlayTest, WithoutAnyCompleteVersionInitialisationFails) {
  fs::remove_all(Dir("builtin"));
  auto op = StartHost("http://127.0.0.1:9");
  EXPECT_FALSE(op->Succeeded());
  EXPECT_NE(op->Error().find("no complete content version"), std::string::npos) << op->Error();
}

// A small tmpfs as the cache: the free-space check refuses a download that
// cannot fit, and a disk that fills during the download fails as disk full.
TEST_F(HostPlayTest, FullDiskIsItsOwnFailureAndOldContentStaysLoadable) {
  NginxServer nginx(Dir("cdn"), Dir("nginx"));
  ASSERT_TRUE(nginx.ready());
  std::string mnt = Dir("cache");
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=128k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};

  Package* p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  Notices notices;
  auto d = UpdateTo(p, "2", &notices);
  EXPECT_FALSE(d->Succeeded());
  EXPECT_EQ(d->FailureKind(), DownloadFailure::DiskFull);
  EXPECT_NE(d->Error().find("disk full"), std::string::npos) << d->Error();
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");

  // Room for the check, then the disk fills up while the files arrive.
  ::umount2(mnt.c_str(), MNT_DETACH);
  ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=2m"), 0);
  Restart();
  p = OpenHost(nginx.Url());
  ASSERT_NE(p, nullptr);
  auto manifest = p->UpdatePackageManifestAsync("2");
  ASSERT_TRUE(Await(manifest));
  auto d2 = p->CreateResourceDownloader(10, 3, 60);
  d2->BeginDownload();
  engine::Engine::Instance().Step(1.0f / 60.0f);  // the free-space check passes
  {
    std::ofstream filler(mnt + "/filler", std::ios::binary);
    std::string block(64 * 1024, 'f');
    for (int i = 0; i < 64 && filler; ++i) filler << block;
  }
  ASSERT_TRUE(Await(d2));
  EXPECT_FALSE(d2->Succeeded());
  EXPECT_EQ(d2->FailureKind(), DownloadFailure::DiskFull) << d2->Error();
  EXPECT_EQ(p->GetPackageVersion(), "1");
  EXPECT_EQ(Text(p, "Assets/Res/A/a.txt"), "a1");
  for (const auto& name : BundleFiles(mnt)) EXPECT_FALSE(name.ends_with(".part")) << name;
}

// A manifest update diffs a slice of the manifest per frame: the slice must
// fit a frame's budget with room to spare, whatever the manifest's size.
TEST(ManifestDiff, FiftyThousandEntriesInSlicesThatFitAFrame) {
  Manifest target;
  target.packageName = "pkg";
  target.version = "9";
  CacheIndex cache;
  std::unordered_set<std::string> builtin;
  for (int i = 0; i < 50000; ++i) {
    ManifestBundle b;
    b.name = "Assets/B" + std::to_string(i);
    b.fileName = "assets_b" + std::to_string(i) + "_0123456789abcdef.bundle";
    b.size = 1000 + i;
    b.sha256 = std::string(64, 'a');
    if (i % 3 == 0)
      cache.files[b.fileName] = b.size;
    else if (i % 3 == 1)
      builtin.insert(b.fileName);
    target.bundles.push_back(std::move(b));
  }
  cache.files["assets_b2_0123456789abcdef.bundle"] = 1;  // cached with another size: missing
  double worst = 0;
  std::vector<DownloadFile> missing;
  for (size_t begin = 0; begin < target.bundles.size(); begin += kDiffSlice) {
    auto t0 = std::chrono::steady_clock::now();
    AppendMissingFiles(target, begin, begin + kDiffSlice, builtin, cache, "/cache/BundleFiles", &missing);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  EXPECT_EQ(missing.size(), 16666u);
  EXPECT_EQ(missing.size(), MissingFiles(target, builtin, cache, "/cache/BundleFiles").size());
  EXPECT_EQ(missing.front().savePath, "/cache/BundleFiles/assets_b2_0123456789abcdef.bundle");
  std::printf("manifest diff: %zu entries per frame, worst slice %.2f ms\n", kDiffSlice, worst);
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(worst, 8.0);
#else
  EXPECT_LT(worst, 60.0);
#endif
}

}  // namespace
}  // namespace assetpkg::test
