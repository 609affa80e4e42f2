// Language tables: switching and reloading, the chosen language, variants,
// subscribers, and missing or broken language files.
#include <gtest/gtest.h>

#include <set>

#include "client/script/LuaManager.h"
#include "client/text/LocalizationManager.h"
#include "client/text/tests/TextTestEnv.h"
#include "engine/core/PlayerPrefs.h"

namespace hearth {
namespace {

using testing::TextTest;

class LocalizationTest : public TextTest {
 protected:
  LocalizationManager& L() { return LocalizationManager::Instance(); }
  // Switches and steps until the callback ran; false when it never did.
  bool Switch(const std::string& language, bool isReload = false) {
    bool done = false;
    L().SwitchLanguage(language, [&] { done = true; }, isReload);
    return StepUntil([&] { return done; });
  }
  std::set<std::string> Variants(const std::string& id, int draws = 200) {
    std::set<std::string> seen;
    for (int i = 0; i < draws; ++i) seen.insert(L().GetRandomLocalizedIfArray(id));
    return seen;
  }
};

TEST_F(LocalizationTest, SwitchLoadsTheTableAndAnswersTextsByID) {
  ASSERT_TRUE(Switch("ChineseSimplified"));
  EXPECT_EQ(LocalizationManager::GetCurLanguage(), "ChineseSimplified");
  EXPECT_EQ(L().GetValue(std::string("HELLO")), "你好");
  EXPECT_EQ(L().GetValue(std::string("NOPE")), "");
  EXPECT_EQ(L().GetValue(std::string("NOPE")), "");
  EXPECT_EQ(env.Count("no text for ID \"NOPE\" in ChineseSimplified", engine::LogType::Warning), 1);  // once
  EXPECT_EQ(L().GetValue(std::string()), "[Text ID IS NULL]");
  EXPECT_EQ(L().GetValue(std::nullopt), "[Text ID IS NULL]");
  EXPECT_TRUE(L().TextHasExist("HELLO"));
  EXPECT_FALSE(L().TextHasExist("NOPE"));
  EXPECT_FALSE(L().TextHasExist(""));
}

TEST_F(LocalizationTest, SwitchToTheLoadedLanguageAnswersAtOnceAndReloadLoadsAgain) {
  ASSERT_TRUE(Switch("English"));
  bool now = false;
  L().SwitchLanguage("English", [&] { now = true; });
  EXPECT_TRUE(now);  // no load: the callback ran inside the call
  bool reloaded = false;
  L().SwitchLanguage("English", [&] { reloaded = true; }, true);
  EXPECT_FALSE(reloaded);
  EXPECT_TRUE(StepUntil([&] { return reloaded; }));
  EXPECT_EQ(AssetManager::Instance()->ReferHandleCount(LocalizationManager::Refer()), 0u);  // released after install
}

TEST_F(LocalizationTest, CurrentLanguageComesFromTheSwitchThenPreferencesThenTheDevice) {
  env.Start(::testing::TempDir(), ::testing::TempDir() + "hearth_text_writable", "Japanese");
  GameDefine::ResetForTests();
  EXPECT_EQ(LocalizationManager::GetCurLanguage(), GameDefine::FullLanguage());
  engine::PlayerPrefs::SetString("CUR_LANG", "English");
  EXPECT_EQ(LocalizationManager::GetCurLanguage(), "English");
  L().SwitchLanguage("ChineseSimplified");  // set before the load completes
  EXPECT_EQ(LocalizationManager::GetCurLanguage(), "ChineseSimplified");
  L().SaveCurLanguage("ignored");
  EXPECT_EQ(engine::PlayerPrefs::GetString("CUR_LANG"), "ChineseSimplified");
  LocalizationManager::ResetForTests();
  L().SaveCurLanguage();
  EXPECT_FALSE(engine::PlayerPrefs::HasKey("CUR_LANG"));
}

TEST_F(LocalizationTest, VariantListsPickAtRandomAndFollowTheLanguage) {
  ASSERT_TRUE(Switch("ChineseSimplified"));
  EXPECT_EQ(Variants("GREET"), (std::set<std::string>{"嗨", "你好呀"}));
  EXPECT_EQ(Variants("HELLO", 3), (std::set<std::string>{"你好"}));
  EXPECT_EQ(Variants("EMPTY_LIST", 3), (std::set<std::string>{"[]"}));
  EXPECT_EQ(Variants("", 3), (std::set<std::string>{"[Text ID IS NULL]"}));
  EXPECT_EQ(Variants("BAD_LIST", 3), (std::set<std::string>{"[not json]"}));
  EXPECT_EQ(env.Count("the variants of \"BAD_LIST\" are not a JSON array", engine::LogType::Error), 1);
  // A new table drops the parsed lists, so the old language's variants never show.
  ASSERT_TRUE(Switch("English"));
  EXPECT_EQ(L().VariantCacheSize(), 0u);
  EXPECT_EQ(Variants("GREET"), (std::set<std::string>{"Hi", "Hello"}));
}

TEST_F(LocalizationTest, SubscribersHearOfEveryInstallAndMayLeaveWhileCalled) {
  int calls = 0, selfRemoving = 0;
  int32_t a = LocalizationManager::AddLocalizer([&] { ++calls; });
  int32_t b = 0;
  b = LocalizationManager::AddLocalizer([&] { ++selfRemoving, LocalizationManager::RemoveLocalizer(b); });
  ASSERT_TRUE(Switch("English"));
  ASSERT_TRUE(Switch("ChineseSimplified"));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(selfRemoving, 1);
  LocalizationManager::RemoveLocalizer(a);
  EXPECT_EQ(LocalizationManager::LocalizerCount(), 0u);
}

TEST_F(LocalizationTest, MissingOrBrokenFilesKeepTheTableAndStillTellEveryone) {
  ASSERT_TRUE(Switch("English"));
  struct Case {
    const char* language;
    const char* log;
    engine::LogType type;
  };
  const Case cases[] = {
      {"Klingon", "no language file Assets/Res/Text/Klingon.txt", engine::LogType::Warning},
      {"Broken", "cannot read the language file", engine::LogType::Error},
      {"ListFile", "not a JSON object", engine::LogType::Error},
      {"Numbers", "the text of \"N\" is not a string", engine::LogType::Error},
  };
  for (const Case& c : cases) {
    env.logs.clear();
    int told = 0;
    int32_t id = LocalizationManager::AddLocalizer([&] { ++told; });
    EXPECT_TRUE(Switch(c.language)) << c.language;
    LocalizationManager::RemoveLocalizer(id);
    EXPECT_EQ(told, 1) << c.language;
    EXPECT_EQ(env.Count(c.log, c.type), 1) << c.language;
    EXPECT_EQ(L().GetValue(std::string("HELLO")), "Hello") << c.language;
    EXPECT_EQ(LocalizationManager::GetCurLanguage(), c.language);
  }
}

TEST_F(LocalizationTest, WithoutCallbackTheLoadRaisesTheScriptEvent) {
  LuaManager* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("events = {} function D(key, ...) events[#events + 1] = key .. '/' .. select('#', ...) end");
  lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
  L().SwitchLanguage("English");
  ASSERT_TRUE(StepUntil([&] { return L().TextCount() > 0; }));
  L().SwitchLanguage("English");  // already loaded: raised at once
  std::string error;
  ASSERT_TRUE(lua->LuaEnv()->DoString("result = table.concat(events, ',')", "=t", &error)) << error;
  EXPECT_EQ(lua->LuaEnv()->GetGlobal("result").AsString(),
            "TEXT_CENTENT_LOADING_COMPLETE/0,TEXT_CENTENT_LOADING_COMPLETE/0");
}

}  // namespace
}  // namespace hearth
