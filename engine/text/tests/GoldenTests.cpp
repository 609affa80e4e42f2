// Drawing: a headless test screen with Chinese, emoji sprites, a link,
// an outline and a soft shadow against its golden image; link hit tests in
// screen coordinates on the same screen.
#include <gtest/gtest.h>

#include "TextTestFonts.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/GfxDevice.h"
#include "engine/render/tests/RenderFixture.h"
#include "engine/text/Text.h"
#include "engine/text/TextResources.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

class TextRenderTest : public rendertest::RenderTest {
 protected:
  void SetUp() override {
    rendertest::RenderTest::SetUp();
    Log::SetConsoleEnabled(false);
    text::TextResources::SetDefaultSpriteAsset(texttest::Emoji());
  }
  void TearDown() override {
    text::TextResources::Reset();
    rendertest::RenderTest::TearDown();
  }
  Canvas* MakeCanvas(int w, int h) {
    gfx::Device::Get()->ResizeBackBuffer(w, h);
    Screen::SetResolution(w, h, false);
    GameObject* go = GameObject::Create("Canvas");
    go->AddComponent<RectTransform>();
    return go->AddComponent<Canvas>();
  }
  // A graphic placed by its bottom-left corner in the bottom-left anchored canvas.
  template <class T>
  T* At(Transform* parent, float x, float y, float w, float h) {
    GameObject* go = GameObject::Create("G", parent->gameObject());
    auto* rt = go->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetAnchoredPosition({x + w / 2, y + h / 2});
    rt->SetSizeDelta({w, h});
    return go->AddComponent<T>();
  }
  Text* Label(Transform* parent, float x, float y, float w, float h, const char* s, float size) {
    Text* t = At<Text>(parent, x, y, w, h);
    t->SetFont(texttest::LatinWithCjkFallback());
    t->SetFontSize(size);
    t->SetText(s);
    return t;
  }
};

}  // namespace

TEST_F(TextRenderTest, ChineseEmojiAndLinkScreenGolden) {
  Canvas* c = MakeCanvas(320, 180);
  Transform* root = c->transform();
  auto* bg = At<ui::Image>(root, 0, 0, 320, 180);
  bg->SetColor({0.12f, 0.14f, 0.2f, 1});
  Text* title = Label(root, 10, 130, 300, 44, "你好，世界！<sprite name=\"smile\">😀", 30);
  title->SetColor({1, 0.95f, 0.8f, 1});
  Text* body = Label(root, 10, 60, 300, 66,
                     "欢迎来到小镇。<color=#ffcc33>今天</color>要去<link=7><u><color=#55aaff>花园</color></u></link>"
                     "看看吗？<b>Bold</b> <i>italic</i> <s>gone</s>",
                     18);
  body->SetColor({0.9f, 0.9f, 0.9f, 1});
  Text* outlined = Label(root, 10, 10, 150, 44, "描边 Aa", 28);
  outlined->SetOutlineWidth(0.5f);
  outlined->SetOutlineColor({0.8f, 0.1f, 0.1f, 1});
  Text* shadowed = Label(root, 165, 10, 150, 44, "阴影 <sprite=1>", 28);
  shadowed->SetUnderlayColor({0, 0, 0, 0.8f});
  shadowed->SetUnderlayOffset({2, -2});
  shadowed->SetUnderlaySoftness(0.3f);
  Image frame = RenderFrame();
  EXPECT_TRUE(rendertest::MatchesGolden("text_screen", frame));

  // The link lies where it was drawn: a screen point on "花园" finds link 0.
  const text::TextInfo& info = body->textInfo();
  ASSERT_EQ(info.linkInfo.size(), 1u);
  EXPECT_EQ(info.linkInfo[0].linkID, "7");
  const text::CharacterInfo& ch = info.characterInfo[static_cast<size_t>(info.linkInfo[0].firstCharacterIndex)];
  // Local space of the body rectangle (centred on its pivot) to screen pixels.
  const Vector2 centre{10 + 150, 60 + 33};
  const Vector3 onLink{centre.x + (ch.origin.x + ch.xAdvance) / 2, centre.y + (ch.ascender + ch.descender) / 2, 0};
  EXPECT_EQ(body->FindIntersectingLink(onLink, nullptr), 0);
  const text::CharacterInfo& first = info.characterInfo[0];
  EXPECT_EQ(body->FindIntersectingLink({centre.x + first.origin.x + 2, onLink.y, 0}, nullptr), -1);
  EXPECT_EQ(body->FindIntersectingLink({5, 5, 0}, nullptr), -1);
}

TEST_F(TextRenderTest, OneDrawForGlyphsOfEveryFontAndSprites) {
  Canvas* c = MakeCanvas(200, 60);
  Label(c->transform(), 0, 0, 200, 60, "Aa中文😀<sprite=2>", 24);
  RenderFrame();
  EXPECT_EQ(c->lastBatchCount(), 1);
}
