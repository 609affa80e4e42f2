// Built packages: packing a tree, mounting it offline, and refusing altered
// manifests, altered bundles and names that would leave their folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/TextAsset.h"
#include "lib/assetpkg/BundleFile.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/PackageBuilder.h"
#include "lib/assetpkg/PackedFileSystem.h"
#include "lib/assetpkg/Scramble.h"
#include "lib/assetpkg/tests/TestSupport.h"

namespace fs = std::filesystem;

namespace assetpkg::test {
namespace {

const std::vector<uint8_t> kKeyTable = {23, 181, 66, 9, 240, 133, 77, 201, 18, 99, 164, 55, 212, 7, 142, 88};

struct Keys {
  std::string publicHex, secretHex;
};
const Keys& TestKeys() {
  static const Keys keys = [] {
    Keys k;
    std::string error;
    GenerateSigningKeys(&k.publicHex, &k.secretHex, &error);
    return k;
  }();
  return keys;
}

// Unscrambles a whole bundle file into memory: the test stand-in for the
// client's streaming decryption.
class MemoryDecryption : public IDecryptionServices {
 public:
  std::unique_ptr<std::istream> OpenBundle(const DecryptFileInfo& info, std::string* error) override {
    ++opened;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(info.fileLoadPath, &bytes)) {
      *error = "cannot open " + info.fileLoadPath;
      return nullptr;
    }
    ScrambleMask(kKeyTable).Apply(bytes.data(), bytes.size(), 0);
    return std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end()));
  }
  int opened = 0;
};

using Tree = std::map<std::string, std::string>;

const Tree kDemoTree = {
    {"collect.json",
     R"({"rules": [{"folder": "Assets/Lua", "bundle": "lua", "pack": "whole folder"},
                   {"folder": "Assets/Res", "bundle": "res", "pack": "per top folder"},
                   {"folder": "Assets/Prefabs", "bundle": "Assets/Prefabs", "pack": "whole folder"}]})"},
    {"Assets/Lua/Main.lua", "return 'main'\n"},
    {"Assets/Lua/UI/Login.lua", "return 'login'\n"},
    {"Assets/Res/Text/en.txt", "hello"},
    {"Assets/Res/Text/Empty.txt", ""},
    {"Assets/Res/Tex/sign.png", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)},
    {"Assets/Prefabs/Sign.prefab", R"({"name": "Sign", "texture": "Assets/Res/Tex/sign.png"})"},
};

class PackedTest : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    char pattern[] = "/tmp/hearth-packed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    PackageTest::TearDown();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string MakeTree(const Tree& tree, const std::string& name = "tree") {
    fs::path root = fs::path(m_dir) / name;
    for (const auto& [path, text] : tree) {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path, std::ios::binary) << text;
    }
    fs::create_directories(root / "Assets");
    return root.string();
  }

  // Packs `tree` as package "test" into <dir>/pkg; false (with `error`) when
  // the packer refuses it.
  bool Pack(const Tree& tree, bool scramble, std::string* error, const std::string& version = "7") {
    BuildOptions o;
    o.contentRoot = MakeTree(tree);
    o.packageName = "test";
    o.version = version;
    o.secretKeyHex = TestKeys().secretHex;
    if (scramble) o.scrambleKey = kKeyTable;
    BuildOutput out;
    if (!BuildPackage(o, &out, error)) return false;
    m_built = out;
    return WritePackageFolder(out, PkgDir(), error);
  }
  std::string PkgDir() const { return m_dir + "/pkg"; }
  std::string BundlePath(const std::string& bundle) const {
    int i = m_built.manifest.FindBundle(bundle);
    return i < 0 ? std::string() : PkgDir() + "/" + m_built.manifest.bundles[i].fileName;
  }

  // Initialises package "test" offline over the built folder.
  std::shared_ptr<InitializationOperation> Mount(std::shared_ptr<IDecryptionServices> decryption = nullptr,
                                                 std::string key = TestKeys().publicHex) {
    Package* pkg = PackageManager::CreatePackage("test");
    InitParameters p = InitParameters::Offline(PkgDir());
    p.buildinFileSystem->signingPublicKey = std::move(key);
    p.buildinFileSystem->decryption = std::move(decryption);
    auto op = pkg->InitializeAsync(p);
    Step();
    return op;
  }
  Package* Pkg() { return PackageManager::GetPackage("test"); }

  std::string m_dir;
  BuildOutput m_built;
};

void FlipByte(const std::string& file, size_t offsetFromEnd) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(file, &bytes));
  ASSERT_GT(bytes.size(), offsetFromEnd);
  bytes[bytes.size() - 1 - offsetFromEnd] ^= 0x01;
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---- packing and loading ------------------------------------------------------

TEST_F(PackedTest, PackedPackageLoadsTheSameAssetsAsItsTree) {
  std::string error;
  for (bool scramble : {false, true}) {
    SCOPED_TRACE(scramble ? "scrambled" : "plain");
    PackageManager::DestroyPackage("test");
    fs::remove_all(PkgDir());
    ASSERT_TRUE(Pack(kDemoTree, scramble, &error)) << error;
    auto decryption = std::make_shared<MemoryDecryption>();
    auto op = Mount(scramble ? decryption : nullptr);
    ASSERT_TRUE(op->Succeeded()) << op->Error();
    Package* pkg = Pkg();
    EXPECT_EQ(pkg->GetPackageVersion(), "7");
    EXPECT_EQ(pkg->GetAssetInfo("Assets/Lua/UI/Login").bundleName, "lua");
    EXPECT_EQ(pkg->GetAssetInfo("Assets/Res/Text/en.txt").bundleName, "res/Text");
    EXPECT_EQ(pkg->GetBundleAssets("lua"),
              (std::vector<std::string>{"Assets/Lua/Main.lua", "Assets/Lua/UI/Login.lua"}));
    for (const auto& [path, text] : kDemoTree) {
      if (path.rfind("Assets/", 0) != 0) continue;
      auto h = pkg->LoadAssetSync(path, "TextAsset");
      ASSERT_TRUE(h->Succeeded()) << path << ": " << h->LastError();
      EXPECT_EQ(h->GetAsset<engine::TextAsset>()->bytes(), text) << path;
      h->Release();
    }
    if (scramble) {
      EXPECT_EQ(decryption->opened, 4);  // each bundle opened once
    }
    // Bundle dependencies come from the templates, as for a plain tree.
    EXPECT_EQ(pkg->GetBundleDependencies("Assets/Prefabs/Sign"),
              (std::vector<std::string>{"Assets/Prefabs", "res/Tex"}));
  }
  int prefabs = m_built.manifest.FindBundle("Assets/Prefabs");
  ASSERT_GE(prefabs, 0);
  EXPECT_EQ(m_built.manifest.bundles[prefabs].dependencies, std::vector<std::string>{"res/Tex"});
}

TEST_F(PackedTest, AsyncLoadAllReleaseAndUnloadUnused) {
  std::string error;
  ASSERT_TRUE(Pack(kDemoTree, true, &error)) << error;
  ASSERT_TRUE(Mount(std::make_shared<MemoryDecryption>())->Succeeded());
  Package* pkg = Pkg();

  auto one = pkg->LoadAssetAsync("Assets/Res/Text/en", "TextAsset");
  auto all = pkg->LoadAllAssetsAsync("Assets/Lua/Main", "TextAsset");
  EXPECT_FALSE(one->IsDone());
  Step();
  ASSERT_TRUE(one->Succeeded()) << one->LastError();
  EXPECT_EQ(one->GetAsset<engine::TextAsset>()->bytes(), "hello");
  ASSERT_TRUE(all->Succeeded()) << all->LastError();
  ASSERT_EQ(all->AllAssetObjects().size(), 2u);
  EXPECT_EQ(static_cast<engine::TextAsset*>(all->AllAssetObjects()[1])->bytes(), "return 'login'\n");

  one->Release();
  auto unload = pkg->UnloadUnusedAssetsAsync();
  Step();
  ASSERT_TRUE(unload->Succeeded());
  EXPECT_EQ(unload->UnloadedCount(), 1);  // en.txt; the scripts are still held
  all->Release();
  unload = pkg->UnloadUnusedAssetsAsync();
  Step();
  EXPECT_EQ(unload->UnloadedCount(), 2);
  // Loads after an unload read the bundle again.
  auto again = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  EXPECT_TRUE(again->Succeeded()) << again->LastError();
}

TEST_F(PackedTest, VersionFileWithoutKeyOrWithWrongKeyIsRefused) {
  std::string error;
  ASSERT_TRUE(Pack(kDemoTree, false, &error)) << error;
  Keys other;
  ASSERT_TRUE(GenerateSigningKeys(&other.publicHex, &other.secretHex, &error));
  struct Case {
    const char* name;
    std::string key;
    const char* expected;
  } cases[] = {
      {"no key", "", "no valid content signing public key"},
      {"short key", "abcd", "no valid content signing public key"},
      {"other key", other.publicHex, "signature does not verify"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageManager::DestroyPackage("test");
    auto op = Mount(nullptr, c.key);
    EXPECT_FALSE(op->Succeeded());
    EXPECT_NE(op->Error().find(c.expected), std::string::npos) << op->Error();
    EXPECT_FALSE(Pkg()->IsInitialized());
    EXPECT_FALSE(Pkg()->CheckLocationValid("Assets/Lua/Main"));
  }
}

// ---- altered manifests ----------------------------------------------------------

TEST_F(PackedTest, AlteredManifestIsRefusedAndNothingLoads) {
  std::string error;
  const std::string manifestFile = ManifestFileName("test", "7");
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> alter;
    const char* expected;
  } cases[] = {
      {"body byte", [&](const std::string& d) { FlipByte(d + "/" + manifestFile, 10); }, "signature does not verify"},
      {"signature byte",
       [&](const std::string& d) {
         std::vector<uint8_t> b;
         ReadWholeFile(d + "/" + manifestFile, &b);
         FlipByte(d + "/" + manifestFile, b.size() - 20);
       },
       "signature does not verify"},
      {"truncated", [&](const std::string& d) { fs::resize_file(d + "/" + manifestFile, 40); }, "bad header"},
      {"missing", [&](const std::string& d) { fs::remove(d + "/" + manifestFile); }, "has no manifest"},
      {"version names another",
       [&](const std::string& d) { std::ofstream(d + "/PackageManifest_test.version") << "8"; }, "has no manifest"},
      {"version leaves the folder",
       [&](const std::string& d) { std::ofstream(d + "/PackageManifest_test.version") << "../../etc/x"; },
       "bad package version"},
      {"bundle file missing", [&](const std::string&) { fs::remove(BundlePath("lua")); }, "lacks bundle file"},
      {"bundle file longer", [&](const std::string&) { std::ofstream(BundlePath("lua"), std::ios::app) << "x"; },
       "the manifest says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackageManager::DestroyPackage("test");
    fs::remove_all(PkgDir());
    ASSERT_TRUE(Pack(kDemoTree, false, &error)) << error;
    c.alter(PkgDir());
    auto op = Mount();
    EXPECT_FALSE(op->Succeeded());
    EXPECT_NE(op->Error().find(c.expected), std::string::npos) << op->Error();
    auto h = Pkg()->LoadAssetSync("Assets/Lua/Main", "TextAsset");
    EXPECT_FALSE(h->Succeeded());
    EXPECT_TRUE(Pkg()->LoadedAssets().empty());
  }
}

TEST_F(PackedTest, ManifestOfAnotherPackageIsRefused) {
  std::string error;
  ASSERT_TRUE(Pack(kDemoTree, false, &error)) << error;
  // A correctly signed manifest, but of another package, put under this name.
  Manifest m = m_built.manifest;
  m.packageName = "other";
  std::vector<uint8_t> file;
  ASSERT_TRUE(SignManifest(m, TestKeys().secretHex, &file, &error));
  std::ofstream(PkgDir() + "/" + ManifestFileName("test", "7"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), file.size());
  auto op = Mount();
  EXPECT_FALSE(op->Succeeded());
  EXPECT_NE(op->Error().find("manifest of package other"), std::string::npos) << op->Error();
}

// ---- altered bundles --------------------------------------------------------------

TEST_F(PackedTest, AlteredBundleIsRefusedBeforeAnyRead) {
  std::string error;
  ASSERT_TRUE(Pack(kDemoTree, true, &error)) << error;
  FlipByte(BundlePath("lua"), 3);  // same size: only the hash tells
  auto decryption = std::make_shared<MemoryDecryption>();
  ASSERT_TRUE(Mount(decryption)->Succeeded());
  Package* pkg = Pkg();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto h = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
    EXPECT_FALSE(h->Succeeded());
    EXPECT_NE(h->LastError().find("does not match its SHA-256"), std::string::npos) << h->LastError();
  }
  auto all = pkg->LoadAllAssetsAsync("Assets/Lua/Main", "TextAsset");
  Step();
  EXPECT_FALSE(all->Succeeded());
  EXPECT_EQ(decryption->opened, 0);  // the altered file was never opened for reading
  // Other bundles are untouched.
  EXPECT_TRUE(pkg->LoadAssetSync("Assets/Res/Text/en", "TextAsset")->Succeeded());
}

// ---- names from the manifest ---------------------------------------------------------

TEST_F(PackedTest, ManifestNamesThatLeaveTheFolderAreRefused) {
  Manifest base;
  base.packageName = "test";
  base.version = "7";
  ManifestBundle b;
  b.name = "lua";
  b.fileName = "lua.bundle";
  b.sha256 = std::string(64, 'a');
  b.assets = {{"Assets/Lua/Main.lua", "TextAsset"}};
  base.bundles = {b};
  struct Case {
    const char* name;
    std::function<void(Manifest&)> alter;
    const char* expected;
  } cases[] = {
      {"parent file", [](Manifest& m) { m.bundles[0].fileName = "../lua.bundle"; }, "file name"},
      {"absolute file", [](Manifest& m) { m.bundles[0].fileName = "/etc/passwd"; }, "path separator"},
      {"dot dot", [](Manifest& m) { m.bundles[0].fileName = ".."; }, "starts with '.'"},
      {"subfolder", [](Manifest& m) { m.bundles[0].fileName = "a/b.bundle"; }, "path separator"},
      {"backslash", [](Manifest& m) { m.bundles[0].fileName = "a\\b.bundle"; }, "path separator"},
      {"empty file", [](Manifest& m) { m.bundles[0].fileName = ""; }, "empty"},
      {"odd character", [](Manifest& m) { m.bundles[0].fileName = "a b.bundle"; }, "outside"},
      {"asset path", [](Manifest& m) { m.bundles[0].assets[0].path = "Assets/../../x"; }, "asset"},
      {"absolute asset", [](Manifest& m) { m.bundles[0].assets[0].path = "/Assets/x"; }, "asset"},
      {"bundle name", [](Manifest& m) { m.bundles[0].name = "../lua"; }, "bad bundle name"},
      {"package name", [](Manifest& m) { m.packageName = "../test"; }, "bad package name"},
      {"version", [](Manifest& m) { m.version = "7/../../x"; }, "bad version"},
      {"hash", [](Manifest& m) { m.bundles[0].sha256 = "xyz"; }, "sha256"},
      {"negative size", [](Manifest& m) { m.bundles[0].size = -1; }, "size"},
      {"unknown dependency", [](Manifest& m) { m.bundles[0].dependencies = {"nowhere"}; }, "dependency"},
      {"asset twice",
       [](Manifest& m) {
         ManifestBundle c = m.bundles[0];
         c.name = "lua2";
         c.fileName = "lua2.bundle";
         m.bundles.push_back(c);
       },
       "listed twice"},
  };
  std::string error;
  Manifest parsed;
  std::vector<uint8_t> file;
  ASSERT_TRUE(SignManifest(base, TestKeys().secretHex, &file, &error)) << error;
  ASSERT_TRUE(ParseManifest(file, TestKeys().publicHex, &parsed, &error)) << error;
  EXPECT_EQ(ManifestBody(parsed), ManifestBody(base));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = base;
    c.alter(m);
    ASSERT_TRUE(SignManifest(m, TestKeys().secretHex, &file, &error));
    Manifest out;
    out.packageName = "untouched";
    EXPECT_FALSE(ParseManifest(file, TestKeys().publicHex, &out, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(out.packageName, "untouched");
  }
}

TEST(SafeNames, JoinInsideKeepsNamesInTheirFolder) {
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {{"lua_0123.bundle", true},
               {"PackageManifest_skarnPkg_3.bytes", true},
               {"a-b.c", true},
               {"", false},
               {".", false},
               {"..", false},
               {".hidden", false},
               {"a/b", false},
               {"/abs", false},
               {"C:x", false},
               {"a\\b", false},
               {"a\nb", false},
               {std::string(201, 'a'), false}};
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(IsSafeFileName(c.name, &why), c.safe) << "\"" << c.name << "\" " << why;
    EXPECT_EQ(JoinInside("/cache/BundleFiles", c.name).empty(), !c.safe) << c.name;
  }
  EXPECT_EQ(JoinInside("/cache/BundleFiles/", "x.bundle"), "/cache/BundleFiles/x.bundle");
}

// ---- the packer's refusals -----------------------------------------------------------

TEST_F(PackedTest, PackerRefusesBadTrees) {
  struct Case {
    const char* name;
    Tree tree;
    std::function<void(const std::string& root)> extra;
    const char* expected;
  } cases[] = {
      {"duplicate script name",
       {{"Assets/Lua/UI/Login.lua", "a"}, {"Assets/Lua/Other/Login.lua", "b"}},
       nullptr,
       "duplicate script name \"Login\""},
      {"backslash in a name", {{"Assets/Res/a\\b.txt", "x"}}, nullptr, "cannot be an asset path"},
      {"link out of the tree",
       {{"Assets/Res/a.txt", "x"}},
       [](const std::string& root) { fs::create_symlink("/etc/hostname", root + "/Assets/Res/out.txt"); },
       "leads out of the content folder"},
      {"dangling link",
       {{"Assets/Res/a.txt", "x"}},
       [](const std::string& root) { fs::create_symlink(root + "/nowhere", root + "/Assets/Res/gone.txt"); },
       "leads nowhere"},
      {"not a regular file",
       {{"Assets/Res/a.txt", "x"}},
       [](const std::string& root) { ASSERT_EQ(mkfifo((root + "/Assets/Res/pipe").c_str(), 0600), 0); },
       "not a regular file"},
      {"bad rule file", {{"collect.json", "{"}, {"Assets/Res/a.txt", "x"}}, nullptr, "collect.json"},
      {"nothing collected",
       {{"collect.json", R"({"rules": []})"}, {"Assets/Res/a.txt", "x"}},
       nullptr,
       "collects no files"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = MakeTree(c.tree, "bad" + std::to_string(n++));
    if (c.extra) c.extra(root);
    BuildOptions o;
    o.contentRoot = root;
    o.packageName = "test";
    o.version = "1";
    o.secretKeyHex = TestKeys().secretHex;
    BuildOutput out;
    std::string error;
    EXPECT_FALSE(BuildPackage(o, &out, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // Scripts with one name in other folders than Assets/Lua are not scripts.
  std::string error;
  EXPECT_TRUE(Pack({{"Assets/Res/A/Login.lua", "a"}, {"Assets/Res/B/Login.lua", "b"}}, false, &error)) << error;
}

TEST_F(PackedTest, PackerRefusesBadOptions) {
  std::string root = MakeTree(kDemoTree);
  struct Case {
    const char* name;
    std::function<void(BuildOptions&)> alter;
    const char* expected;
  } cases[] = {
      {"no such tree", [](BuildOptions& o) { o.contentRoot += "/missing"; }, "does not exist"},
      {"bad key", [](BuildOptions& o) { o.secretKeyHex = "00"; }, "signing key"},
      {"bad version", [](BuildOptions& o) { o.version = "../1"; }, "bad version"},
      {"bad package", [](BuildOptions& o) { o.packageName = "a/b"; }, "bad package name"},
      {"short key table",
       [](BuildOptions& o) {
         o.scrambleKey = {1, 2, 3};
       },
       "16 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildOptions o;
    o.contentRoot = root;
    o.packageName = "test";
    o.version = "1";
    o.secretKeyHex = TestKeys().secretHex;
    c.alter(o);
    BuildOutput out;
    std::string error;
    EXPECT_FALSE(BuildPackage(o, &out, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST_F(PackedTest, SameTreePacksToSameBytesAndChangedBundleGetsNewName) {
  std::string error;
  ASSERT_TRUE(Pack(kDemoTree, true, &error)) << error;
  BuildOutput first = m_built;
  fs::remove_all(m_dir + "/tree");
  ASSERT_TRUE(Pack(kDemoTree, true, &error)) << error;
  EXPECT_EQ(first.manifestFile, m_built.manifestFile);
  Tree changed = kDemoTree;
  changed["Assets/Res/Text/en.txt"] = "hello!";
  fs::remove_all(m_dir + "/tree");
  ASSERT_TRUE(Pack(changed, true, &error)) << error;
  for (size_t i = 0; i < first.manifest.bundles.size(); ++i) {
    const ManifestBundle& a = first.manifest.bundles[i];
    const ManifestBundle& b = m_built.manifest.bundles[i];
    EXPECT_EQ(a.fileName == b.fileName, a.name != "res/Text") << a.name;
  }
}

// ---- bundle files -------------------------------------------------------------------

TEST(BundleFileTest, DamagedIndexIsRefused) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(WriteBundle({{"Assets/b.txt", {'B'}}, {"Assets/a.txt", {'A', 'a'}}}, &good, &error));
  auto open = [](std::vector<uint8_t> bytes, std::string* why) {
    BundleReader r;
    return r.Open(std::make_unique<std::istringstream>(std::string(bytes.begin(), bytes.end())), why);
  };
  ASSERT_TRUE(open(good, &error)) << error;
  {
    BundleReader r;
    ASSERT_TRUE(r.Open(std::make_unique<std::istringstream>(std::string(good.begin(), good.end())), &error));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(r.Read("Assets/a.txt", &bytes, &error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'A', 'a'}));
    EXPECT_FALSE(r.Read("Assets/c.txt", &bytes, &error));
  }
  // The first entry sits at 16: u16 length (12), the path, u64 offset, u64 size.
  const size_t firstOffset = 16 + 2 + 12, firstSize = firstOffset + 8, secondLength = firstSize + 8;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> alter;
    const char* expected;
  } cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }, "bad header"},
      {"short", [](auto& b) { b.resize(10); }, "shorter than its header"},
      {"count too big", [](auto& b) { b[8] = 200; }, "does not fit"},
      {"index too big", [](auto& b) { b[13] = 0x7f; }, "does not fit"},
      {"offset outside", [&](auto& b) { b[firstOffset + 2] = 0x10; }, "outside the file"},
      {"offset into index", [&](auto& b) { b[firstOffset] = 0; }, "outside the file"},
      {"size outside", [&](auto& b) { b[firstSize] = 0xff; }, "outside the file"},
      {"path length", [&](auto& b) { b[secondLength] = 0xff; }, "cut short"},
      {"unsorted", [](auto& b) { b[16 + 2 + 7] = 'z'; }, "not sorted"},
      {"bad path", [](auto& b) { b[16 + 2] = '/'; }, "lists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.alter(bytes);
    EXPECT_FALSE(open(bytes, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  EXPECT_FALSE(WriteBundle({{"Assets/a", {}}, {"Assets/a", {}}}, &good, &error));
  EXPECT_FALSE(WriteBundle({{"../a", {}}}, &good, &error));
}

// ---- the scramble ------------------------------------------------------------------------

TEST(ScrambleTest, TableMaskEqualsThePerByteRuleAtEveryOffsetAndLength) {
  ScrambleMask mask(kKeyTable);
  ASSERT_TRUE(mask.Valid());
  std::vector<uint8_t> data(700);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  for (uint64_t base : {uint64_t{0}, uint64_t{1} << 33}) {
    for (size_t start = 0; start < 300; start += 13) {
      for (size_t length : {0, 1, 15, 16, 17, 255, 256, 257, 400}) {
        std::vector<uint8_t> fast = data, slow = data;
        mask.Apply(fast.data() + start, length, base + start);
        for (size_t i = 0; i < length; ++i) slow[start + i] ^= ScrambleMask::MaskAt(kKeyTable, base + start + i);
        ASSERT_EQ(fast, slow) << "base " << base << " start " << start << " length " << length;
        mask.Apply(fast.data() + start, length, base + start);
        ASSERT_EQ(fast, data);  // its own inverse
      }
    }
  }
  for (uint64_t p : {0ull, 5ull, 255ull, 1000ull, (1ull << 40) + 17})
    EXPECT_EQ(ScrambleMask::MaskAt(kKeyTable, p), ScrambleMask::MaskAt(kKeyTable, p + 256));
  EXPECT_FALSE(ScrambleMask(std::vector<uint8_t>(15)).Valid());
}

}  // namespace
}  // namespace assetpkg::test
