// The text module's requests answered from a content folder: the default
// font, emoji sprite assets named in text (owned by the asking component),
// fonts named in templates, and a font asset that is not a font.
#include <gtest/gtest.h>

#include "client/assets/AssetManager.h"
#include "client/boot/GameDefine.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/text/Text.h"
#include "engine/text/TextResources.h"
#include "engine/ui/RectTransform.h"

namespace hearth {
namespace {

using testing::ClientTestEnv;

class TextRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Start(::testing::TempDir(), ::testing::TempDir() + "hearth_text_requests");
    GameDefine::ResetForTests();
    AssetManager::SetContentFolder("tests/data/text_content", true);
    am = AssetManager::Instance();
    int calls = 0;
    am->InitAssets([&](bool ok) {
      EXPECT_TRUE(ok);
      ++calls;
    });
    for (int i = 0; i < 40 && calls == 0; ++i) m_env.Step(0.25f, 1);
    ASSERT_EQ(calls, 1);
    engine::GameObject* go = engine::GameObject::Create("Label");
    go->AddComponent<engine::RectTransform>()->SetSizeDelta({400, 100});
    text = go->AddComponent<engine::Text>();
  }
  void TearDown() override {
    engine::text::TextResources::Reset();
    m_env.Stop();
  }
  ClientTestEnv m_env;
  AssetManager* am = nullptr;
  engine::Text* text = nullptr;
};

TEST_F(TextRequestsTest, DefaultFontComesFromThePackage) {
  am->LoadHotUpdateDefaultFont();
  auto* font = dynamic_cast<engine::text::FontAsset*>(am->HotUpdateFont());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(engine::text::TextResources::DefaultFont(), font);
  EXPECT_EQ(font->fallbacks().size(), 1u);
  text->SetText("中文 text");
  EXPECT_EQ(text->EffectiveFont(), font);
  EXPECT_EQ(text->textInfo().visibleCharacterCount, 6);
}

TEST_F(TextRequestsTest, SpriteAssetsNamedInTextAreLoadedUnderTheComponent) {
  text->SetText("<sprite=\"Party\" name=\"grape\"><sprite=\"Party\" index=0><sprite=\"Nowhere\" index=0>");
  const auto& info = text->textInfo();
  EXPECT_TRUE(info.characterInfo[0].isSprite);
  EXPECT_TRUE(info.characterInfo[1].isSprite);
  EXPECT_FALSE(info.characterInfo[2].isVisible);
  const AssetRefer owner = AssetRefer::Of(text);
  EXPECT_GE(am->ReferHandleCount(owner), 1u);
  am->ReleaseReferHandle(owner);
  EXPECT_EQ(am->ReferHandleCount(owner), 0u);
}

TEST_F(TextRequestsTest, FontsNamedInTemplatesAndBrokenFontAssets) {
  ASSERT_TRUE(engine::SetFieldJson(text, "font", "Assets/Res/Font/FZY4JW SDF.asset"));
  ASSERT_NE(text->font(), nullptr);
  EXPECT_EQ(text->font()->GetName(), "FZY4JW SDF");
  ASSERT_TRUE(engine::SetFieldJson(text, "font", "Assets/Res/Font/Broken.asset"));
  EXPECT_EQ(text->font(), nullptr);  // not a font: the default font draws
  EXPECT_GE(m_env.Count("not a font file"), 1);
  text->SetText("still drawn");
  EXPECT_GT(text->textInfo().visibleCharacterCount, 0);
}

}  // namespace
}  // namespace hearth
