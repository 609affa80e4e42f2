#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Transform.h"
#include "lib/assetpkg/AssetTypes.h"
#include "lib/assetpkg/TemplateAsset.h"
#include "lib/assetpkg/tests/TestSupport.h"

namespace assetpkg::test {
namespace {

using LoadTest = PackageTest;

int RefCountOf(Package* pkg, const std::string& path, const std::string& type) {
  for (const LoadedAssetInfo& a : pkg->LoadedAssets())
    if (a.assetPath == path && a.typeName == type) return a.refCount;
  return -1;  // not cached
}

TEST_F(LoadTest, SyncLoadIsDoneAtOnce) {
  Package* pkg = Open(kPlain);
  auto handle = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  ASSERT_EQ(handle->Status(), OperationStatus::Succeeded) << handle->LastError();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_TRUE(handle->IsValid());
  auto* text = handle->GetAsset<engine::TextAsset>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->bytes(), "return \"main\"\n");
  EXPECT_EQ(text->GetName(), "Main");
  EXPECT_EQ(handle->AssetPath(), "Assets/Lua/Main.lua");
  int calls = 0;
  handle->OnCompleted([&](AssetHandle& h) { calls += h.Succeeded(); });
  EXPECT_EQ(calls, 1);  // a done handle calls back at once
}

TEST_F(LoadTest, AsyncLoadFinishesOnTheNextFrameInPriorityOrder) {
  Package* pkg = Open(kPlain);
  std::vector<std::string> order;
  auto low = pkg->LoadAssetAsync("Assets/Lua/Main", "TextAsset", 0);
  auto high = pkg->LoadAssetAsync("Assets/Res/Text/Forbidden.txt", "TextAsset", 5);
  auto bad = pkg->LoadAssetAsync("Assets/Res/Text/Dup", "TextAsset", 1);
  low->OnCompleted([&](AssetHandle& h) { order.push_back(h.AssetPath()); });
  high->OnCompleted([&](AssetHandle& h) { order.push_back(h.AssetPath()); });
  bad->OnCompleted([&](AssetHandle& h) { order.push_back("failed: " + h.LastError()); });
  EXPECT_FALSE(low->IsDone());
  EXPECT_EQ(low->Status(), OperationStatus::Processing);
  EXPECT_EQ(low->AssetObject(), nullptr);
  EXPECT_FALSE(bad->IsDone());  // failures wait for the frame too

  Step();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "Assets/Res/Text/Forbidden.txt");
  EXPECT_NE(order[1].find("failed: address \"Assets/Res/Text/Dup\" is ambiguous"), std::string::npos) << order[1];
  EXPECT_EQ(order[2], "Assets/Lua/Main.lua");
  EXPECT_NE(low->GetAsset<engine::TextAsset>(), nullptr);
  EXPECT_EQ(bad->Status(), OperationStatus::Failed);
  EXPECT_FALSE(bad->IsValid());
  EXPECT_EQ(CountLogged("LoadAssetAsync(Assets/Res/Text/Dup, TextAsset) failed"), 1);
}

TEST_F(LoadTest, LoadStartedDuringAFrameFinishesOnTheFollowingOne) {
  Package* pkg = Open(kPlain);
  // Started in the input phase, before the frame's pump has run.
  std::shared_ptr<AssetHandle> early;
  int hook = engine::Engine::Instance().AddFrameHook(engine::FramePhase::Input, [&] {
    if (!early) early = pkg->LoadAssetAsync("Assets/Lua/Main", "TextAsset");
  });
  Step();
  engine::Engine::Instance().RemoveFrameHook(hook);
  ASSERT_NE(early, nullptr);
  EXPECT_FALSE(early->IsDone());
  // Started by a completion callback, during the pump itself.
  std::shared_ptr<AssetHandle> chained;
  early->OnCompleted([&](AssetHandle&) { chained = pkg->LoadAssetAsync("Assets/Lua/Config", "TextAsset"); });
  Step();
  EXPECT_TRUE(early->Succeeded());
  ASSERT_NE(chained, nullptr);
  EXPECT_FALSE(chained->IsDone());
  Step();
  EXPECT_TRUE(chained->Succeeded());
}

TEST_F(LoadTest, FailedLoadsSayWhy) {
  Package* pkg = Open(kPlain);
  struct Case {
    const char* address;
    const char* type;
    const char* reason;
  };
  const Case cases[] = {
      {"Assets/Nope.txt", "TextAsset", "no asset at address \"Assets/Nope.txt\""},
      {"../etc/passwd", "TextAsset", "'..'"},
      {"Assets/Lua/Main", "Texture2D", "asset type \"Texture2D\" is not registered"},
      {"Assets/Lua/Main", "GameObject", "Assets/Lua/Main.lua is not a GameObject file"},
      {"Assets/Prefabs/Broken", "GameObject", "Assets/Prefabs/Broken.prefab does not load as GameObject: not valid JSON"},
      {"Assets/Res/Text/Dup.txt", "textasset", "not registered"},  // names compare exactly
  };
  for (const Case& c : cases) {
    auto handle = pkg->LoadAssetSync(c.address, c.type);
    EXPECT_EQ(handle->Status(), OperationStatus::Failed) << c.address;
    EXPECT_NE(handle->LastError().find(c.reason), std::string::npos) << c.address << ": " << handle->LastError();
    EXPECT_EQ(handle->AssetObject(), nullptr);
    EXPECT_FALSE(handle->IsValid());
  }
  // A failed load leaves nothing cached, so a fixed file loads afterwards.
  EXPECT_EQ(RefCountOf(pkg, "Assets/Prefabs/Broken.prefab", "GameObject"), -1);
  PackageManager::DestroyPackage("test");
  auto late = PackageManager::CreatePackage("late")->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  EXPECT_NE(late->LastError().find("package late is not initialized"), std::string::npos);
}

TEST_F(LoadTest, HandlesShareOneAssetAndUnloadUnusedFreesItOnlyWhenAllAreReleased) {
  Package* pkg = Open(kPlain);
  auto a = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  auto b = pkg->LoadAssetAsync("Assets/Lua/Main.lua", "TextAsset");
  Step();
  ASSERT_EQ(a->AssetObject(), b->AssetObject());
  EXPECT_EQ(RefCountOf(pkg, "Assets/Lua/Main.lua", "TextAsset"), 2);
  engine::ObjectRef<engine::TextAsset> ref(a->GetAsset<engine::TextAsset>());

  a->Release();
  a->Release();  // a second release changes nothing
  EXPECT_FALSE(a->IsValid());
  EXPECT_EQ(a->AssetObject(), nullptr);
  EXPECT_EQ(RefCountOf(pkg, "Assets/Lua/Main.lua", "TextAsset"), 1);

  auto unload = pkg->UnloadUnusedAssetsAsync(10);
  EXPECT_FALSE(unload->IsDone());
  Step();
  EXPECT_TRUE(unload->Succeeded());
  EXPECT_EQ(unload->UnloadedCount(), 0);
  EXPECT_TRUE(ref);  // b still holds it

  b.reset();  // dropping a handle releases it
  EXPECT_EQ(RefCountOf(pkg, "Assets/Lua/Main.lua", "TextAsset"), 0);
  EXPECT_TRUE(ref);  // released is not yet unloaded
  unload = pkg->UnloadUnusedAssetsAsync(1);
  Step();
  EXPECT_EQ(unload->UnloadedCount(), 1);
  EXPECT_FALSE(ref);
  EXPECT_EQ(RefCountOf(pkg, "Assets/Lua/Main.lua", "TextAsset"), -1);

  // Loading again reads the file afresh.
  auto c = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  ASSERT_NE(c->GetAsset<engine::TextAsset>(), nullptr);
  EXPECT_EQ(c->GetAsset<engine::TextAsset>()->bytes(), "return \"main\"\n");

  auto bad = pkg->UnloadUnusedAssetsAsync(0);
  Step();
  EXPECT_NE(bad->Error().find("loop count must be at least 1"), std::string::npos);
}

TEST_F(LoadTest, ReleasingAPendingLoadCancelsItsCallbacks) {
  Package* pkg = Open(kPlain);
  int calls = 0;
  auto handle = pkg->LoadAssetAsync("Assets/Lua/Main", "TextAsset");
  handle->OnCompleted([&](AssetHandle&) { ++calls; });
  handle->Release();
  EXPECT_EQ(RefCountOf(pkg, "Assets/Lua/Main.lua", "TextAsset"), 0);
  Step();
  EXPECT_TRUE(handle->IsDone());
  EXPECT_EQ(handle->Status(), OperationStatus::Failed);
  EXPECT_EQ(calls, 0);
  auto unload = pkg->UnloadUnusedAssetsAsync();
  Step();
  EXPECT_TRUE(pkg->LoadedAssets().empty());
}

TEST_F(LoadTest, LoadAllGivesTheWholeBundleSortedByPath) {
  Package* pkg = Open(kRuled);
  auto all = pkg->LoadAllAssetsAsync("Assets/Lua/Main", "TextAsset");
  EXPECT_TRUE(all->AllAssetObjects().empty());
  Step();
  ASSERT_TRUE(all->Succeeded()) << all->LastError();
  EXPECT_EQ(all->BundleName(), "lua");
  std::vector<std::string> names;
  for (engine::Object* o : all->AllAssetObjects()) names.push_back(o->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"Boot", "Main", "Util.lua", "Login"}));
  EXPECT_EQ(RefCountOf(pkg, "Assets/Lua/Boot.lua", "TextAsset"), 1);

  // Templates of a bundle: only the files the type loads.
  auto prefabs = pkg->LoadAllAssetsAsync("Assets/Res/Top", "GameObject");
  Step();
  EXPECT_TRUE(prefabs->Succeeded());
  EXPECT_TRUE(prefabs->AllAssetObjects().empty());

  all->Release();
  auto unload = pkg->UnloadUnusedAssetsAsync();
  Step();
  EXPECT_EQ(unload->UnloadedCount(), 4);
}

TEST_F(LoadTest, LoadAllReportsFailuresAndKeepsWhatLoaded) {
  Package* pkg = Open(kPlain);
  auto all = pkg->LoadAllAssetsAsync("Assets/Prefabs/Box", "GameObject");
  Step();
  EXPECT_EQ(all->Status(), OperationStatus::Failed);
  EXPECT_NE(all->LastError().find("1 of 3 assets of bundle Assets/Prefabs failed to load; first: "
                                  "Assets/Prefabs/Broken.prefab"),
            std::string::npos)
      << all->LastError();
  ASSERT_EQ(all->AllAssetObjects().size(), 2u);
  EXPECT_EQ(all->AllAssetObjects()[0]->GetName(), "Box");
  EXPECT_EQ(all->AllAssetObjects()[1]->GetName(), "Panel");

  auto missing = pkg->LoadAllAssetsAsync("Assets/Nope", "TextAsset");
  Step();
  EXPECT_NE(missing->LastError().find("no asset at address"), std::string::npos);
}

TEST_F(LoadTest, TemplateInstantiatesFreshSceneObjects) {
  Package* pkg = Open(kPlain);
  auto handle = pkg->LoadAssetSync("Assets/Prefabs/Box", "GameObject");
  ASSERT_TRUE(handle->Succeeded()) << handle->LastError();
  ASSERT_NE(handle->GetAsset<TemplateAsset>(), nullptr);
  engine::GameObject* parent = engine::GameObject::Create("Parent");
  engine::GameObject* one = handle->InstantiateSync(parent->transform());
  engine::GameObject* two = handle->InstantiateSync();
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  EXPECT_EQ(one->GetName(), "Box");
  EXPECT_EQ(one->transform()->parent(), parent->transform());
  EXPECT_EQ(one->transform()->childCount(), 2);

  // Unloading the template leaves its copies alone.
  engine::ObjectRef<engine::GameObject> copy(one);
  handle->Release();
  auto unload = pkg->UnloadUnusedAssetsAsync();
  Step();
  EXPECT_EQ(unload->UnloadedCount(), 1);
  EXPECT_TRUE(copy);
  EXPECT_EQ(handle->InstantiateSync(), nullptr);

  auto text = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  std::string error;
  EXPECT_EQ(text->InstantiateSync(nullptr, &error), nullptr);
  EXPECT_NE(error.find("is not a template asset"), std::string::npos);
}

TEST_F(LoadTest, RegisteredTypesAndThrowingLoaders) {
  Package* pkg = Open(kPlain);
  ASSERT_TRUE(AssetTypes::Register("Upper", [](std::span<const uint8_t> bytes, const std::string& path,
                                               std::string*) -> std::shared_ptr<engine::Object> {
    std::string s(bytes.begin(), bytes.end());
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return std::make_shared<engine::TextAsset>("", s);
  }, {".txt"}));
  EXPECT_FALSE(AssetTypes::Register("Upper", [](auto, auto&, auto*) { return nullptr; }));
  ASSERT_TRUE(AssetTypes::Register("Thrower", [](std::span<const uint8_t>, const std::string&,
                                                 std::string*) -> std::shared_ptr<engine::Object> {
    throw std::runtime_error("boom");
  }));

  auto upper = pkg->LoadAssetSync("Assets/Res/Text/Forbidden.txt", "Upper");
  ASSERT_TRUE(upper->Succeeded()) << upper->LastError();
  EXPECT_EQ(upper->GetAsset<engine::TextAsset>()->bytes(), "FORBIDDEN WORDS\n");
  EXPECT_EQ(upper->GetAsset<engine::TextAsset>()->GetName(), "Forbidden");  // named after the file
  EXPECT_EQ(pkg->LoadAssetSync("Assets/Lua/Main", "Upper")->Status(), OperationStatus::Failed);
  auto thrown = pkg->LoadAssetSync("Assets/Lua/Main", "Thrower");
  EXPECT_NE(thrown->LastError().find("the loader threw: boom"), std::string::npos) << thrown->LastError();
  EXPECT_TRUE(AssetTypes::Unregister("Upper"));
  EXPECT_TRUE(AssetTypes::Unregister("Thrower"));
}

TEST_F(LoadTest, HandlesOutliveTheirPackageSafely) {
  Package* pkg = Open(kPlain);
  auto loaded = pkg->LoadAssetSync("Assets/Lua/Main", "TextAsset");
  auto pending = pkg->LoadAssetAsync("Assets/Lua/Config", "TextAsset");
  engine::ObjectRef<engine::TextAsset> ref(loaded->GetAsset<engine::TextAsset>());
  PackageManager::DestroyPackage("test");
  EXPECT_FALSE(ref);
  EXPECT_FALSE(loaded->IsValid());
  EXPECT_EQ(loaded->AssetObject(), nullptr);
  Step();
  EXPECT_EQ(pending->Status(), OperationStatus::Failed);
  EXPECT_NE(pending->LastError().find("package was destroyed"), std::string::npos);
  loaded->Release();
  pending->Release();
}

TEST_F(LoadTest, ThrowingCallbackDoesNotStopTheOthers) {
  Package* pkg = Open(kPlain);
  int calls = 0;
  auto handle = pkg->LoadAssetAsync("Assets/Lua/Main", "TextAsset");
  auto other = pkg->LoadAssetAsync("Assets/Lua/Config", "TextAsset");
  handle->OnCompleted([](AssetHandle&) { throw std::runtime_error("callback failed"); });
  handle->OnCompleted([&](AssetHandle&) { ++calls; });
  other->OnCompleted([&](AssetHandle&) { ++calls; });
  Step();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(CountLogged("callback threw: callback failed"), 1);
}

}  // namespace
}  // namespace assetpkg::test
