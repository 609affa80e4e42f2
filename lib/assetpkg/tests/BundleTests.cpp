#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lib/assetpkg/CollectRules.h"
#include "lib/assetpkg/tests/TestSupport.h"

namespace assetpkg::test {
namespace {

TEST(CollectRules, BundleOfFollowsTheMostSpecificRule) {
  CollectRules rules;
  std::string error;
  ASSERT_TRUE(CollectRules::Parse(R"({"rules": [
      {"folder": "Assets/Lua", "bundle": "lua"},
      {"folder": "Assets/Lua/UI/", "bundle": "ui", "pack": "per top folder"},
      {"folder": "Assets/Res", "bundle": "res", "pack": "per file"}]})",
                                  &rules, &error))
      << error;
  struct Case {
    const char* path;
    const char* bundle;
  };
  const Case cases[] = {
      {"Assets/Lua/Main.lua", "lua"},  // "whole folder" is the default
      {"Assets/Lua/Net/Deep/Http.lua", "lua"},
      {"Assets/Lua/UI/Root.lua", "ui"},  // nested rule wins
      {"Assets/Lua/UI/Login/View.lua", "ui/Login"},
      {"Assets/Lua/UI/Login/Parts/Item.lua", "ui/Login"},
      {"Assets/Res/Text/Forbidden.txt", "res/Text/Forbidden.txt"},
      {"Assets/LuaX/Main.lua", ""},  // a longer folder name is another folder
      {"Assets/Lua", ""},
      {"Assets/Other.txt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.BundleOf(c.path), c.bundle) << c.path;
}

TEST(CollectRules, BadRuleFilesAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"{\"rules\": [", "not valid JSON"},
      {"[]", "\"rules\" array"},
      {R"({"rules": [7]})", "rule 0: expected an object"},
      {R"({"rules": [{"bundle": "x"}]})", "\"folder\" must be a string"},
      {R"({"rules": [{"folder": "Assets/A"}]})", "\"bundle\" must be a string"},
      {R"({"rules": [{"folder": "Assets/../x", "bundle": "x"}]})", "'..'"},
      {R"({"rules": [{"folder": "/abs", "bundle": "x"}]})", "absolute"},
      {R"({"rules": [{"folder": "Assets/A", "bundle": "..\\x"}]})", "backslash"},
      {R"({"rules": [{"folder": "Assets/A", "bundle": "a", "pack": "per folder"}]})", "\"pack\" must be"},
      {R"({"rules": [{"folder": "Assets/A", "bundle": "a", "packs": "per file"}]})", "unknown key \"packs\""},
      {R"({"rules": [{"folder": "Assets/A", "bundle": "a"}, {"folder": "Assets/A/", "bundle": "b"}]})",
       "rule 1: folder \"Assets/A\" already has a rule"},
  };
  for (const Case& c : cases) {
    CollectRules rules;
    std::string error;
    EXPECT_FALSE(CollectRules::Parse(c.text, &rules, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
}

using BundleTest = PackageTest;

TEST_F(BundleTest, WithoutRuleFileEachFolderIsOneBundle) {
  Package* pkg = Open(kPlain);
  EXPECT_EQ(pkg->GetAssetInfo("Assets/Lua/Main").bundleName, "Assets/Lua");
  EXPECT_EQ(pkg->GetAssetInfo("Assets/Lua/UI/Login").bundleName, "Assets/Lua/UI");
  EXPECT_EQ(pkg->GetBundleAssets("Assets/Lua"),
            (std::vector<std::string>{"Assets/Lua/Config.lua.txt", "Assets/Lua/Main.lua"}));
}

TEST_F(BundleTest, RuleFileGroupsAndLeavesUncollectedFilesOut) {
  Package* pkg = Open(kRuled);
  struct Case {
    const char* address;
    const char* bundle;  // empty: not in the package
  };
  const Case cases[] = {
      {"Assets/Lua/Main", "lua"},
      {"Assets/Lua/UI/Common/Util", "lua"},
      {"Assets/Res/Text/Forbidden.txt", "res/Text"},
      {"Assets/Res/Font/Main", "res/Font"},
      {"Assets/Res/Top", "res"},
      {"Assets/Prefabs/Box", "prefabs/Box.prefab"},
      {"Assets/Prefabs/UI/Panel", "prefabs/UI/Panel.prefab"},
      {"Assets/Loose/NotCollected.txt", ""},
  };
  for (const Case& c : cases) {
    AssetInfo info = pkg->GetAssetInfo(c.address);
    EXPECT_EQ(info.bundleName, c.bundle) << c.address;
    EXPECT_EQ(info.valid, *c.bundle != 0) << c.address;
  }
  EXPECT_EQ(pkg->GetBundleAssets("lua"),
            (std::vector<std::string>{"Assets/Lua/Boot.lua", "Assets/Lua/Main.lua", "Assets/Lua/UI/Common/Util.lua.txt",
                                      "Assets/Lua/UI/Login.lua"}));
}

TEST_F(BundleTest, BadRuleFileFailsInitialization) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("assetpkg_rules_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Assets/Lua");
  std::ofstream(root / "Assets/Lua/Main.lua") << "return 1";
  std::ofstream(root / "collect.json") << R"({"rules": [{"folder": "Assets/Lua", "bundle": "lua", "pack": "zip"}]})";

  Package* pkg = PackageManager::CreatePackage("bad");
  auto op = pkg->InitializeAsync(InitParameters::EditorSimulation(root.string()));
  Step();
  EXPECT_EQ(op->Status(), OperationStatus::Failed);
  EXPECT_NE(op->Error().find("collect.json"), std::string::npos) << op->Error();
  EXPECT_NE(op->Error().find("\"pack\" must be"), std::string::npos) << op->Error();
  EXPECT_FALSE(pkg->IsInitialized());
  fs::remove_all(root);
}

TEST_F(BundleTest, DependenciesComeFromAddressesInTemplates) {
  Package* pkg = Open(kPlain);
  EXPECT_EQ(pkg->GetBundleDependencies("Assets/Prefabs/Panel"),
            (std::vector<std::string>{"Assets/Prefabs", "Assets/Lua", "Assets/Res/Text"}));
  EXPECT_EQ(pkg->GetBundleDependencies("Assets/Lua/Main"), (std::vector<std::string>{"Assets/Lua"}));
  std::string error;
  EXPECT_TRUE(pkg->GetBundleDependencies("Assets/Nope", &error).empty());
  EXPECT_NE(error.find("no asset at address"), std::string::npos);
}

}  // namespace
}  // namespace assetpkg::test
