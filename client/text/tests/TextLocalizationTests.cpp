// The localized text component: language switches, variants, Format, the
// typewriter stepped frame by frame, its events and sound, links, and the
// input field's filter hook.
#include <gtest/gtest.h>

#include "client/script/LuaManager.h"
#include "client/text/TextHyperlink.h"
#include "client/text/TextLocalization.h"
#include "client/text/tests/TextTestEnv.h"
#include "engine/core/GameObject.h"
#include "engine/text/InputField.h"
#include "engine/ui/PointerEventData.h"
#include "engine/ui/RectTransform.h"

namespace hearth {
namespace {

class TextLocalizationTest : public testing::TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    LuaManager* lua = LuaManager::Instance();
    lua->InitLuaEnv();
    lua->SafeDoString("events = {} function D(key, ...) events[#events + 1] = table.concat({key, ...}, ':') end");
    lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
    ASSERT_TRUE(Switch("English"));
  }
  bool Switch(const std::string& language) {
    bool done = false;
    LocalizationManager::Instance().SwitchLanguage(language, [&] { done = true; });
    return StepUntil([&] { return done; });
  }
  TextLocalization* Make(const std::string& id) {
    engine::GameObject* go = engine::GameObject::Create("Label");
    go->AddComponent<engine::RectTransform>()->SetSizeDelta({800, 200});
    go->SetActive(false);
    auto* t = go->AddComponent<TextLocalization>();
    t->textID = id;
    go->SetActive(true);
    return t;
  }
  std::string Events() {
    std::string error;
    EXPECT_TRUE(LuaManager::Instance()->LuaEnv()->DoString("r = table.concat(events, ',') events = {}", "=t", &error))
        << error;
    return LuaManager::Instance()->LuaEnv()->GetGlobal("r").AsString();
  }
  int Transparent(TextLocalization* t) {
    int n = 0;
    const auto& info = t->textInfo();
    for (int i = 0; i < info.characterCount; ++i) {
      const auto& c = info.characterInfo[i];
      if (c.isVisible && c.vertexIndex >= 0 && info.vertices[c.vertexIndex].color.a == 0) ++n;
    }
    return n;
  }
};

TEST_F(TextLocalizationTest, ShowsItsTextAndFollowsLanguageSwitchesUnlessFormatted) {
  TextLocalization* hello = Make("HELLO");
  TextLocalization* plain = Make("HELLO");
  EXPECT_EQ(hello->text(), "Hello");
  plain->Format("Score: 10");
  ASSERT_TRUE(Switch("ChineseSimplified"));
  EXPECT_EQ(hello->text(), "你好");
  EXPECT_EQ(plain->text(), "Score: 10");
  hello->ChangeTextID("LONG");
  EXPECT_EQ(hello->textID, "LONG");
  hello->ChangeTextID("");
  EXPECT_EQ(hello->textID, "LONG");
  hello->gameObject()->SetActive(false);  // a disabled text is not told
  ASSERT_TRUE(Switch("English"));
  EXPECT_EQ(hello->text(), "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");
  hello->gameObject()->SetActive(true);  // re-localized when enabled
  EXPECT_EQ(hello->text(), "0123456789012345678901234567890123456789");
}

TEST_F(TextLocalizationTest, VariantsChangeWithTheLanguage) {
  TextLocalization* greet = Make("GREET");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) greet->Localize(), seen.insert(greet->text());
  EXPECT_EQ(seen, (std::set<std::string>{"Hi", "Hello"}));
  ASSERT_TRUE(Switch("ChineseSimplified"));
  seen.clear();
  for (int i = 0; i < 100; ++i) greet->Localize(), seen.insert(greet->text());
  EXPECT_EQ(seen, (std::set<std::string>{"嗨", "你好呀"}));
}

TEST_F(TextLocalizationTest, TypewriterRevealsAtItsSpeedAndRaisesItsCommandOnce) {
  TextLocalization* t = Make("LONG");  // 40 characters
  t->StartPrinterEffect(20, "TYPED", "Sfx_custom");
  EXPECT_TRUE(t->PrintingInProgress());
  EXPECT_EQ(t->Sfx(), "Sfx_custom");
  ASSERT_NE(t->AudioClip(), nullptr);
  EXPECT_EQ(t->AudioClip()->m_audioName, "Sfx_dialog");
  EXPECT_EQ(Transparent(t), 40);
  env.Step(0.1f, 10);  // one second: about half
  EXPECT_NEAR(40 - Transparent(t), 20, 1);
  EXPECT_EQ(Events(), "");
  env.Step(0.1f, 9);
  EXPECT_TRUE(t->PrintingInProgress());
  env.Step(0.1f, 2);
  EXPECT_FALSE(t->PrintingInProgress());
  EXPECT_EQ(Transparent(t), 0);
  EXPECT_EQ(Events(), "TYPED");
  EXPECT_EQ(t->Sfx(), "");
  EXPECT_EQ(t->AudioClip()->PlayingSoundIds().size(), 40u);  // one sound per character
  env.Step(0.1f, 5);
  EXPECT_EQ(Events(), "");
}

TEST_F(TextLocalizationTest, TypewriterEndsOnDemandOnDisableAndIsReplacedSilently) {
  TextLocalization* t = Make("LONG");
  t->StartPrinterEffect(10, "FIRST", "");
  env.Step(0.1f, 3);
  t->StartPrinterEffect(10, "SECOND", "");  // replaces FIRST without its event
  EXPECT_EQ(Transparent(t), 40);
  t->PrintingCompleteImmediately();
  EXPECT_EQ(Transparent(t), 0);
  EXPECT_EQ(Events(), "SECOND");
  EXPECT_FALSE(t->AudioOpen());
  EXPECT_FLOAT_EQ(t->Speed(), 10000);
  t->StartPrinterEffect(0, "THIRD", "");  // speed 0: logged, typed at one per second
  EXPECT_EQ(env.Count("Input speed should be larger than 0!!!", engine::LogType::Error), 1);
  EXPECT_FLOAT_EQ(t->Duration(), 1.f);
  t->gameObject()->SetActive(false);
  EXPECT_EQ(Events(), "THIRD");
  EXPECT_FALSE(t->PrintingInProgress());
  TextLocalization* empty = Make("NOPE");
  empty->StartPrinterEffect(10, "NEVER", "");
  EXPECT_FALSE(empty->PrintingInProgress());
}

TEST_F(TextLocalizationTest, NumericLinksRaiseTheEventKeyOthersOpenOnlyWebAddresses) {
  std::vector<std::string> opened;
  TextHyperlink::SetAddressOpener([&](const std::string& a) { opened.push_back(a); });
  TextLocalization* t = Make("HELLO");
  t->Format("<link=7>seven</link> <link=\"https://example.org/a b\">web</link>");
  t->SetRaycastTarget(false);
  t->SetHyperlink("LINK_KEY");
  EXPECT_TRUE(t->raycastTarget());
  auto* link = t->gameObject()->GetComponent<TextHyperlink>();
  ASSERT_NE(link, nullptr);
  link->OpenLink(" +42 ");
  link->OpenLink("https://example.org/page");
  link->OpenLink("file:///etc/passwd");
  link->OpenLink("https://x.org/a b");
  EXPECT_EQ(Events(), "LINK_KEY:42");
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/page"});
  EXPECT_EQ(env.Count("only http and https addresses open", engine::LogType::Warning), 2);
  const std::pair<const char*, std::optional<int32_t>> numbers[] = {
      {"7", 7}, {" -3 ", -3}, {"+8", 8}, {"2147483648", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
      {"+-1", std::nullopt}, {"12a", std::nullopt}};
  for (const auto& [id, n] : numbers) EXPECT_EQ(TextHyperlink::ParseLinkNumber(id), n) << id;
  TextHyperlink::SetAddressOpener({});
}

TEST_F(TextLocalizationTest, ClicksOnALinkRegionRaiseItsNumberAndMissesDoNothing) {
  TextLocalization* t = Make("HELLO");
  t->Format("go <link=5>here</link> now");
  t->SetHyperlink("CLICK");
  auto* link = t->gameObject()->GetComponent<TextHyperlink>();
  const auto& info = t->textInfo();
  ASSERT_EQ(info.linkInfo.size(), 1u);
  const auto& c = info.characterInfo[info.linkInfo[0].firstCharacterIndex + 1];
  // The object sits at the origin without a canvas: local points are screen points.
  engine::PointerEventData e(nullptr);
  e.position = {(c.bottomLeft.x + c.topRight.x) / 2, (c.bottomLeft.y + c.topRight.y) / 2};
  link->OnPointerClick(e);
  EXPECT_EQ(Events(), "CLICK:5");
  const auto& first = info.characterInfo[0];
  e.position = {(first.bottomLeft.x + first.topRight.x) / 2, (first.bottomLeft.y + first.topRight.y) / 2};
  link->OnPointerClick(e);
  EXPECT_EQ(Events(), "");
}

TEST_F(TextLocalizationTest, InputFieldsFilterAssignedTextsThroughTheHook) {
  LocalizationManager::Instance();  // creation registers the filter (once per run)
  ForbiddenWordFilter::Register();
  engine::GameObject* go = engine::GameObject::Create("Input");
  go->AddComponent<engine::RectTransform>()->SetSizeDelta({400, 60});
  auto* label = go->AddComponent<engine::Text>();
  auto* field = go->AddComponent<engine::InputField>();
  field->SetTextComponent(label);
  field->SetText("you are bad");
  EXPECT_EQ(field->text(), "you are ***");
  field->SetTextWithoutNotify("傻瓜");
  EXPECT_EQ(field->text(), "**");
  field->SetIgnoreCharacterFilter(true);
  field->SetText("bad");
  EXPECT_EQ(field->text(), "bad");
  ForbiddenWordFilter::Unregister();
  EXPECT_FALSE(engine::InputField::HasTextFilter());
}

}  // namespace
}  // namespace hearth
