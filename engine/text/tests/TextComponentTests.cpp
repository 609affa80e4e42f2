// The text component: layout on its rectangle, bad input, reveal colours.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/Text.h"
#include "engine/text/TextResources.h"
#include "engine/ui/RectTransform.h"
#include "TextTestFonts.h"

using namespace engine;

namespace {

class TextComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    listener = Log::AddListener([this](std::string_view t, std::string_view, LogType type) {
      if (type == LogType::Error || type == LogType::Warning) logs.emplace_back(t);
    });
    GameObject* go = GameObject::Create("Label");
    go->AddComponent<RectTransform>()->SetSizeDelta({300, 100});
    text = go->AddComponent<Text>();
    text->SetFont(texttest::LatinWithCjkFallback());
    text->SetFontSize(24);
  }
  void TearDown() override {
    Engine::Reset();
    Log::Reset();
  }
  Text* text = nullptr;
  int listener = 0;
  std::vector<std::string> logs;
};

}  // namespace

TEST_F(TextComponentTest, LaysOutInItsRectangle) {
  text->SetText("第一行文字很长很长很长很长很长很长很长很长");
  const text::TextInfo& info = text->textInfo();
  EXPECT_GT(info.lineCount, 1);
  // The rectangle is centred on the pivot: x from -150 to 150, top at 50.
  for (const text::CharacterInfo& c : info.characterInfo) {
    EXPECT_GE(c.origin.x, -150.01f);
    EXPECT_LE(c.xAdvance, 150.01f);
  }
  EXPECT_LT(info.lineInfo[0].baseline, 50.0f);
  EXPECT_GT(info.lineInfo[0].baseline, 50.0f - 24.0f);
  // A new width re-lays the text out.
  text->rectTransform()->SetSizeDelta({2000, 100});
  EXPECT_EQ(text->textInfo().lineCount, 1);
}

TEST_F(TextComponentTest, InvalidUtf8IsShownAndLoggedOnce) {
  text->SetText("ok\xff\xfe");
  EXPECT_EQ(text->textInfo().characterCount, 4);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("[Text] invalid UTF-8 in the text of Label: 2 bad sequence(s), the first at byte 2", 0), 0u)
      << logs[0];
  text->ForceMeshUpdate();
  text->SetFontSize(30);
  text->textInfo();
  EXPECT_EQ(logs.size(), 1u);  // the same text is not reported again
}

TEST_F(TextComponentTest, RevealColoursChangeOnlyTheMesh) {
  text->SetText("abc");
  const auto& info = text->textInfo();
  const Color32 own = info.characterInfo[1].color;
  const float x = info.vertices[4].position.x;
  text->SetCharacterColor(1, {0, 0, 0, 0});
  text->UpdateVertexData();
  VertexHelper vh;
  text->OnPopulateMesh(vh);
  EXPECT_EQ(vh.vertices()[4].color, (Color32{0, 0, 0, 0}));
  EXPECT_EQ(vh.vertices()[0].color, own);
  EXPECT_FLOAT_EQ(vh.vertices()[4].position.x, x);  // the character keeps its place
  text->RestoreCharacterColor(1);
  text->OnPopulateMesh(vh);
  EXPECT_EQ(vh.vertices()[4].color, own);
  // Out-of-range indices are ignored.
  text->SetCharacterColor(-1, {});
  text->SetCharacterColor(99, {});
}

TEST_F(TextComponentTest, TemplateFieldsReachTheComponent) {
  ASSERT_TRUE(SetFieldJson(text, "text", "hi <b>there</b>"));
  ASSERT_TRUE(SetFieldJson(text, "fontSize", 40));
  ASSERT_TRUE(SetFieldJson(text, "overflowMode", "Ellipsis"));
  ASSERT_TRUE(SetFieldJson(text, "horizontalAlignment", "Center"));
  EXPECT_FALSE(SetFieldJson(text, "overflowMode", "Sideways"));
  EXPECT_EQ(text->text(), "hi <b>there</b>");
  EXPECT_FLOAT_EQ(text->fontSize(), 40);
  EXPECT_EQ(text->overflowMode(), text::OverflowMode::Ellipsis);
  EXPECT_EQ(text->horizontalAlignment(), text::HorizontalAlign::Center);
  nlohmann::json j;
  ASSERT_TRUE(GetFieldJson(text, "overflowMode", j));
  EXPECT_EQ(j, "Ellipsis");
  // Fonts named in templates come through the font request.
  text::TextResources::SetFontRequest([](const std::string& name, Object*) {
    return name == "Main" ? texttest::Cjk() : nullptr;
  });
  ASSERT_TRUE(SetFieldJson(text, "font", "Main"));
  EXPECT_EQ(text->font(), texttest::Cjk());
  ASSERT_TRUE(SetFieldJson(text, "font", "Missing"));
  EXPECT_EQ(text->font(), nullptr);
  EXPECT_EQ(text->EffectiveFont(), text::TextResources::DefaultFont());
  text::TextResources::SetFontRequest(nullptr);
}

TEST_F(TextComponentTest, SpriteAssetsNamedInTagsAreRequestedOnce) {
  std::vector<std::string> asked;
  text::TextResources::SetSpriteAssetRequest([&](const std::string& name, Object* asker) -> text::SpriteAsset* {
    asked.push_back(name);
    EXPECT_EQ(asker, text);
    return name == "Emoji" ? texttest::Emoji() : nullptr;
  });
  text->SetText("<sprite=\"Emoji\" name=\"heart\"><sprite=\"Nope\" index=0>");
  const auto& info = text->textInfo();
  EXPECT_TRUE(info.characterInfo[0].isSprite);
  EXPECT_FALSE(info.characterInfo[1].isVisible);
  EXPECT_EQ(asked, (std::vector<std::string>{"Emoji", "Nope"}));
  text::TextResources::SetSpriteAssetRequest(nullptr);
}

// Draw lists gathered before the glyph atlas grew still point at its old
// texture: that texture must stay alive until the frame ends.
TEST(GlyphAtlasGrowth, ReplacedTextureLivesUntilTheFrameEnds) {
  Log::SetConsoleEnabled(false);
  text::GlyphAtlas& atlas = text::GlyphAtlas::Get();
  Engine::Instance().Step(1.0f / 60);
  std::weak_ptr<Texture2D> before = atlas.texture();
  const int width = atlas.width(), height = atlas.height();
  text::AtlasRect r;
  while (atlas.width() == width && atlas.height() == height) ASSERT_TRUE(atlas.Allocate(64, 64, r));
  EXPECT_FALSE(before.expired());  // same frame: still drawable
  EXPECT_NE(atlas.texture().get(), before.lock().get());
  Engine::Instance().Step(1.0f / 60);
  atlas.texture();
  EXPECT_TRUE(before.expired());  // released once a later frame asks for the atlas
  atlas.Reset();
  Engine::Reset();
}
