// The unscrambling bundle stream, the decryption service over it, and the
// packed demo package loading offline through the asset manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "client/assets/AssetManager.h"
#include "client/assets/BundleStream.h"
#include "client/assets/FileStreamDecryption.h"
#include "client/boot/GameDefine.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/core/TextAsset.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/PackageBuilder.h"
#include "lib/assetpkg/PackageManager.h"
#include "lib/assetpkg/Scramble.h"
#include "settings/BuildSettings.h"

namespace fs = std::filesystem;

namespace hearth {
namespace {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/hearth-bundlestream-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Writes `plain` scrambled, as the packer stores bundles.
std::string WriteScrambled(const std::string& dir, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> stored = plain;
  BundleStream::Transform(stored.data(), 0, stored.size(), 0);
  std::string file = dir + "/data.bundle";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()), stored.size());
  return file;
}

TEST(BundleStreamTest, KeyTableComesFromTheBuildSettingsAndMasksFollowThePositionRule) {
  ASSERT_EQ(BundleStream::KeyBytes().size(), 16u);
  std::vector<uint8_t> key = settings::Bytes("bundle_key_table");
  EXPECT_TRUE(std::equal(key.begin(), key.end(), BundleStream::KeyBytes().begin()));
  // Worked by hand: m(p) = ((K[(p/16)%16] + p) & 255) ^ K[p%16].
  auto expected = [&](uint64_t p) { return static_cast<uint8_t>(((key[(p / 16) % 16] + p) & 255) ^ key[p % 16]); };
  for (uint64_t p : {0ull, 1ull, 15ull, 16ull, 17ull, 255ull, 256ull, 4097ull, (1ull << 35) + 3}) {
    uint8_t b = 0;
    BundleStream::Transform(&b, 0, 1, p);
    EXPECT_EQ(b, expected(p)) << p;
  }
  // Transforming twice at the same position gives the bytes back; the data
  // offset only picks where in the array the run starts.
  std::vector<uint8_t> data = RandomBytes(3000, 1), copy = data;
  BundleStream::Transform(data.data(), 100, 2000, 12345);
  EXPECT_NE(data, copy);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, copy.begin()));
  BundleStream::Transform(data.data(), 100, 2000, 12345);
  EXPECT_EQ(data, copy);
}

TEST(BundleStreamTest, SeekAndReadGiveThePlainBytesAtEveryOffsetAndReadSize) {
  TempDir dir;
  const std::vector<uint8_t> plain = RandomBytes(3 * 1024 + 77, 2);
  std::string file = WriteScrambled(dir.path, plain);
  BundleStream s(file);
  ASSERT_TRUE(s.IsOpen()) << s.OpenError();
  EXPECT_EQ(s.Length(), plain.size());

  std::vector<uint8_t> buffer(plain.size() + 16);
  for (size_t size : {1, 7, 16, 255, 256, 1023, 1024, 1025, 2048, 4000}) {
    for (size_t offset = 0; offset <= plain.size(); ++offset) {
      s.clear();
      s.seekg(static_cast<std::streamoff>(offset));
      size_t n = s.Read(buffer.data(), 3, size);
      size_t want = std::min(size, plain.size() - offset);
      ASSERT_EQ(n, want) << "offset " << offset << " size " << size;
      ASSERT_TRUE(std::equal(buffer.begin() + 3, buffer.begin() + 3 + n, plain.begin() + offset))
          << "offset " << offset << " size " << size;
    }
  }
  // A file of several 16 KB blocks: reads around the block size take the
  // direct path or the buffered one; sampled offsets.
  const std::vector<uint8_t> large = RandomBytes(40 * 1024 + 5, 4);
  TempDir dir2;
  BundleStream l(WriteScrambled(dir2.path, large));
  std::vector<uint8_t> big(large.size());
  for (size_t size : {1, 1024, 16383, 16384, 16385, 50000}) {
    for (size_t offset = 0; offset <= large.size(); offset += 97) {
      l.clear();
      l.seekg(static_cast<std::streamoff>(offset));
      size_t n = l.Read(big.data(), 0, std::min(size, big.size()));
      ASSERT_EQ(n, std::min(size, large.size() - offset)) << "offset " << offset << " size " << size;
      ASSERT_TRUE(std::equal(big.begin(), big.begin() + n, large.begin() + offset))
          << "offset " << offset << " size " << size;
    }
  }
  // In pieces from the start, with the position following along.
  for (size_t piece : {1, 7, 1024}) {
    s.clear();
    s.seekg(0);
    std::vector<uint8_t> joined;
    size_t n;
    while ((n = s.Read(buffer.data(), 0, piece)) > 0) joined.insert(joined.end(), buffer.begin(), buffer.begin() + n);
    EXPECT_EQ(joined, plain) << piece;
  }
}

TEST(BundleStreamTest, RelativeSeeksTellAndEndOfFile) {
  TempDir dir;
  const std::vector<uint8_t> plain = RandomBytes(5000, 3);
  BundleStream s(WriteScrambled(dir.path, plain));
  ASSERT_TRUE(s.IsOpen());
  uint8_t b[4];
  s.seekg(100);
  ASSERT_EQ(s.Read(b, 0, 4), 4u);
  EXPECT_EQ(s.tellg(), 104);
  s.seekg(-50, std::ios::cur);  // back inside the buffered block
  ASSERT_EQ(s.Read(b, 0, 1), 1u);
  EXPECT_EQ(b[0], plain[54]);
  s.seekg(2000, std::ios::cur);  // forward past the buffer
  ASSERT_EQ(s.Read(b, 0, 1), 1u);
  EXPECT_EQ(b[0], plain[2055]);
  s.seekg(-1, std::ios::end);
  ASSERT_EQ(s.Read(b, 0, 4), 1u);
  EXPECT_EQ(b[0], plain.back());
  // At the end: nothing read, the buffer untouched.
  uint8_t untouched[3] = {9, 9, 9};
  EXPECT_EQ(s.Read(untouched, 0, 3), 0u);
  EXPECT_EQ(untouched[0], 9);
  s.clear();
  s.seekg(10, std::ios::end);
  EXPECT_EQ(s.Read(untouched, 0, 3), 0u);
  EXPECT_EQ(untouched[2], 9);
  s.clear();
  s.seekg(-1, std::ios::beg);
  EXPECT_TRUE(s.fail());
}

TEST(BundleStreamTest, UnopenableFilesGiveReasons) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* expected;
  } cases[] = {{dir.path + "/missing.bundle", "cannot open"}, {dir.path, "not a regular file"}};
  for (const Case& c : cases) {
    BundleStream s;
    std::string error;
    EXPECT_FALSE(s.Open(c.path, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    uint8_t b = 7;
    EXPECT_EQ(s.Read(&b, 0, 1), 0u);
    FileStreamDecryption decryption;
    EXPECT_EQ(decryption.OpenBundle({"b", c.path, 0}, &error), nullptr);
  }
  FileStreamDecryption decryption;
  std::vector<uint8_t> bytes;
  std::string text, error;
  EXPECT_FALSE(decryption.ReadFileData({"b", "x", 0}, &bytes, &error));
  EXPECT_NE(error.find("not implemented"), std::string::npos);
  EXPECT_FALSE(decryption.ReadFileText({"b", "x", 0}, &text, &error));
  EXPECT_EQ(FileStreamDecryption::GetManagedReadBufferSize(), 1024);
}

// ---- packed packages through the decryption service -----------------------------

class PackedOfflineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Start(m_data.path, m_data.path + "/writable");
    GameDefine::ResetForTests();
  }
  void TearDown() override { m_env.Stop(); }
  void Step(int n = 1) { m_env.Step(0.25f, n); }

  TempDir m_data;
  testing::ClientTestEnv m_env;
};

TEST_F(PackedOfflineTest, ScrambledPackageLoadsThroughFileStreamDecryption) {
  std::string publicHex, secretHex, error;
  ASSERT_TRUE(assetpkg::GenerateSigningKeys(&publicHex, &secretHex, &error));
  fs::path tree = fs::path(m_data.path) / "tree";
  fs::create_directories(tree / "Assets/Lua");
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::ofstream(tree / "Assets/Lua/Main.lua") << "return 1";
  std::ofstream(tree / "Assets/Lua/Big.lua") << big;
  assetpkg::BuildOptions o;
  o.contentRoot = tree.string();
  o.packageName = "skarnPkg";
  o.version = "3";
  o.secretKeyHex = secretHex;
  o.scrambleKey.assign(BundleStream::KeyBytes().begin(), BundleStream::KeyBytes().end());
  assetpkg::BuildOutput out;
  ASSERT_TRUE(assetpkg::BuildPackage(o, &out, &error)) << error;
  ASSERT_TRUE(assetpkg::WritePackageFolder(out, BuiltinPackageRoot("skarnPkg"), &error)) << error;

  assetpkg::PackageManager::Initialize();
  assetpkg::Package* pkg = assetpkg::PackageManager::CreatePackage("skarnPkg");
  assetpkg::InitParameters p;
  p.playMode = assetpkg::PlayMode::Offline;
  p.buildinFileSystem = PackedFileSystemParameters(BuiltinPackageRoot("skarnPkg"));
  p.buildinFileSystem->signingPublicKey = publicHex;
  auto init = pkg->InitializeAsync(p);
  Step();
  ASSERT_TRUE(init->Succeeded()) << init->Error();
  EXPECT_EQ(pkg->GetPackageVersion(), "3");
  auto h = pkg->LoadAssetSync("Assets/Lua/Big", "TextAsset");
  ASSERT_TRUE(h->Succeeded()) << h->LastError();
  EXPECT_EQ(h->GetAsset<engine::TextAsset>()->bytes(), big);
  EXPECT_EQ(pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset")->GetAsset<engine::TextAsset>()->bytes(), "return 1");
}

#ifdef HEARTH_DEMO_DATA
// The demo package the build packs, signed with the build's own key: the key
// the client is built with must verify it.
TEST_F(PackedOfflineTest, BuildsDemoPackageInitialisesOfflineWithTheBuildKey) {
  m_env.Stop();
  m_env.Start(HEARTH_DEMO_DATA, m_data.path + "/writable");
  AssetManager::SetContentFolder("", false);
  auto* m = AssetManager::Instance();
  std::vector<bool> results;
  m->InitAssets([&](bool r) { results.push_back(r); });
  for (int i = 0; i < 40 && results.empty(); ++i) Step();
  ASSERT_EQ(results, std::vector<bool>{true});
  EXPECT_EQ(m->GetPackageVersion(), "1");
  engine::Object* main = m->LoadAssetSync_Lua(AssetRefer::Named("test"), "Assets/Lua/Main", "TextAsset", false);
  ASSERT_NE(main, nullptr);
  EXPECT_NE(static_cast<engine::TextAsset*>(main)->bytes().find("function Awake"), std::string::npos);
  m->ReleaseReferHandle(AssetRefer::Named("test"));
}
#endif

}  // namespace
}  // namespace hearth
