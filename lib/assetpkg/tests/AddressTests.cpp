#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "lib/assetpkg/Address.h"
#include "lib/assetpkg/tests/TestSupport.h"

namespace assetpkg::test {
namespace {

TEST(AddressForm, RefusesAddressesThatCouldLeaveTheFolder) {
  struct Case {
    const char* address;
    bool ok;
  };
  const Case cases[] = {
      {"Assets/Lua/Main", true},
      {"Assets/Res/Font/FZY4JW SDF.asset", true},
      {"Assets/a..b/c", true},  // dots inside a name are fine
      {"", false},
      {"../Assets/Lua/Main.lua", false},
      {"Assets/../../etc/passwd", false},
      {"Assets/Lua/..", false},
      {"/etc/passwd", false},
      {"C:/Windows/win.ini", false},
      {"c:Assets", false},
      {"Assets\\Lua\\Main.lua", false},
      {"Assets//Lua", false},
      {"Assets/./Lua", false},
      {"Assets/Lua/", false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(IsWellFormedAddress(c.address, &why), c.ok) << c.address << ": " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.address;
    }
  }
  EXPECT_FALSE(IsWellFormedAddress(std::string_view("Assets/a\0b", 10)));
}

TEST(AddressIndex, ResolvesExactThenUniqueExtension) {
  AddressIndex index;
  index.Build({"Assets/Lua/Main.lua.txt", "Assets/Lua/Boot.lua", "Assets/Res/Dup.txt", "Assets/Res/Dup.json",
               "Assets/Res/Readme", "Assets/Res/Readme.md", "Assets/v1.2/File.txt"});
  struct Case {
    const char* address;
    Resolve result;
    const char* path;
  };
  const Case cases[] = {
      {"Assets/Lua/Boot.lua", Resolve::Found, "Assets/Lua/Boot.lua"},
      {"Assets/Lua/Boot", Resolve::Found, "Assets/Lua/Boot.lua"},
      {"Assets/Lua/Main", Resolve::Found, "Assets/Lua/Main.lua.txt"},  // multi-part extension
      {"Assets/Lua/Main.lua", Resolve::Missing, ""},                    // has an extension: exact only
      {"Assets/Res/Dup", Resolve::Ambiguous, ""},
      {"Assets/Res/Readme", Resolve::Found, "Assets/Res/Readme"},  // the exact file wins
      {"Assets/v1.2/File", Resolve::Found, "Assets/v1.2/File.txt"},
      {"Assets/Lua/main", Resolve::Missing, ""},  // letter case counts
      {"Assets/Lua", Resolve::Missing, ""},       // a folder is no asset
      {"Assets/Lua/Boo", Resolve::Missing, ""},   // no prefix matching
      {"Assets/Lua/../Lua/Boot.lua", Resolve::Malformed, ""},
      {"/Assets/Lua/Boot.lua", Resolve::Malformed, ""},
  };
  for (const Case& c : cases) {
    Resolution r = index.Find(c.address);
    EXPECT_EQ(r.result, c.result) << c.address << ": " << r.error;
    EXPECT_EQ(r.path, c.path) << c.address;
    if (c.result != Resolve::Found) {
      EXPECT_NE(r.error.find(c.address), std::string::npos) << r.error;
    }
  }
  EXPECT_NE(index.Find("Assets/Res/Dup").error.find("Assets/Res/Dup.json Assets/Res/Dup.txt"), std::string::npos);
}

using PackageAddressTest = PackageTest;

TEST_F(PackageAddressTest, ContentFolderAddresses) {
  Package* pkg = Open(kPlain);
  struct Case {
    const char* address;
    const char* path;  // empty: invalid
  };
  const Case cases[] = {
      {"Assets/Res/Text/Forbidden.txt", "Assets/Res/Text/Forbidden.txt"},
      {"Assets/Lua/Main", "Assets/Lua/Main.lua"},
      {"Assets/Lua/Config", "Assets/Lua/Config.lua.txt"},
      {"Assets/Res/Text/Readme", "Assets/Res/Text/Readme"},
      {"Assets/Res/Text/Dup", ""},
      {"Assets/Res/Text/Missing.txt", ""},
      {"Assets/.hidden/Secret.txt", ""},  // hidden folders are not content
      {"Assets/Lua/.Main.lua.swp", ""},
      {"Assets/Lua/../Lua/Main.lua", ""},
      {"../plain/Assets/Lua/Main.lua", ""},
      {"Assets\\Lua\\Main.lua", ""},
  };
  for (const Case& c : cases) {
    AssetInfo info = pkg->GetAssetInfo(c.address);
    bool valid = *c.path != 0;
    EXPECT_EQ(pkg->CheckLocationValid(c.address), valid) << c.address;
    EXPECT_EQ(info.valid, valid) << c.address << ": " << info.error;
    EXPECT_EQ(info.assetPath, c.path) << c.address;
    EXPECT_EQ(info.error.empty(), valid) << c.address;
  }
  // An absolute path to a real file inside the folder is refused as well.
  std::string absolute = std::filesystem::absolute(std::string(kPlain) + "/Assets/Lua/Main.lua").string();
  EXPECT_FALSE(pkg->CheckLocationValid(absolute));
}

TEST_F(PackageAddressTest, AssetInfoNamesTypeAndBundle) {
  Package* pkg = Open(kPlain);
  AssetInfo lua = pkg->GetAssetInfo("Assets/Lua/Main");
  EXPECT_EQ(lua.address, "Assets/Lua/Main");
  EXPECT_EQ(lua.assetPath, "Assets/Lua/Main.lua");
  EXPECT_EQ(lua.assetType, "TextAsset");
  EXPECT_EQ(lua.bundleName, "Assets/Lua");
  AssetInfo prefab = pkg->GetAssetInfo("Assets/Prefabs/Box");
  EXPECT_EQ(prefab.assetType, "GameObject");
  EXPECT_EQ(prefab.bundleName, "Assets/Prefabs");
}

// A link inside the content folder that leads outside is not content.
TEST_F(PackageAddressTest, LinksLeadingOutsideAreSkipped) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("assetpkg_links_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "content/Assets/Lua");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside/secret.txt") << "secret";
  std::ofstream(root / "content/Assets/Lua/Main.lua") << "return 1";
  fs::create_symlink(root / "outside/secret.txt", root / "content/Assets/Lua/Secret.txt");
  fs::create_directory_symlink(root / "outside", root / "content/Assets/Outside");
  fs::create_symlink(root / "content/Assets/Lua/Main.lua", root / "content/Assets/Lua/Alias.lua");

  Package* pkg = Open((root / "content").c_str());
  EXPECT_TRUE(pkg->CheckLocationValid("Assets/Lua/Main"));
  EXPECT_TRUE(pkg->CheckLocationValid("Assets/Lua/Alias.lua"));  // stays inside: kept
  EXPECT_FALSE(pkg->CheckLocationValid("Assets/Lua/Secret.txt"));
  EXPECT_FALSE(pkg->CheckLocationValid("Assets/Outside/secret.txt"));
  auto handle = pkg->LoadAssetSync("Assets/Lua/Secret.txt", "TextAsset");
  EXPECT_EQ(handle->Status(), OperationStatus::Failed);
  PackageManager::Destroy();
  fs::remove_all(root);
}

}  // namespace
}  // namespace assetpkg::test
