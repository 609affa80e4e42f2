// Shortcuts on UI graphics, canvas groups, images and texts, stepped frame by frame.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/text/Text.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "lib/tween/UiShortcuts.h"

using namespace tween;

namespace {

class UiShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    Tweens::KillAll();
  }
  void TearDown() override {
    Tweens::KillAll();
    engine::Engine::Reset();
  }
  void Step(int frames, float dt = 0.1f) {
    for (int i = 0; i < frames; ++i) engine::Engine::Instance().Step(dt);
  }
};

TEST_F(UiShortcutsTest, FadesColoursFillsAndSizesMoveLinearlyToTheirEnds) {
  auto* go = engine::GameObject::Create("ui");
  auto* image = go->AddComponent<engine::ui::Image>();
  auto* group = go->AddComponent<engine::CanvasGroup>();
  auto* label = engine::GameObject::Create("label")->AddComponent<engine::Text>();
  image->SetColor({1, 1, 1, 1});
  image->SetFillAmount(0);
  label->SetFontSize(10);
  Fade(image, 0.0f, 1.0f).SetEase(Ease::Linear);
  Fade(group, 0.5f, 1.0f).SetEase(Ease::Linear);
  FillAmount(image, 1.0f, 2.0f).SetEase(Ease::Linear);
  FontSize(label, 30.0f, 1.0f).SetEase(Ease::Linear);
  GraphicColor(label, {1, 0, 0, 1}, 1.0f).SetEase(Ease::Linear);
  Step(5);  // half a second
  EXPECT_NEAR(image->color().a, 0.5f, 1e-4);
  EXPECT_NEAR(group->alpha(), 0.75f, 1e-4);
  EXPECT_NEAR(image->fillAmount(), 0.25f, 1e-4);
  EXPECT_NEAR(label->fontSize(), 20.0f, 1e-3);
  EXPECT_NEAR(label->color().g, 0.5f, 1e-4);
  Step(20);
  EXPECT_NEAR(image->color().a, 0.0f, 1e-6);
  EXPECT_NEAR(image->color().r, 1.0f, 1e-6);  // a fade leaves the colour channels alone
  EXPECT_NEAR(group->alpha(), 0.5f, 1e-6);
  EXPECT_NEAR(image->fillAmount(), 1.0f, 1e-6);
  EXPECT_NEAR(label->fontSize(), 30.0f, 1e-5);
}

TEST_F(UiShortcutsTest, TextRevealsCharactersAndStopsWhenItsTextIsDestroyed) {
  auto* go = engine::GameObject::Create("line");
  auto* label = go->AddComponent<engine::Text>();
  label->SetText("hello world");
  label->SetMaxVisibleCharacters(0);
  MaxVisibleCharacters(label, 10, 1.0f);
  Step(5);
  EXPECT_EQ(label->maxVisibleCharacters(), 5);

  auto* other = engine::GameObject::Create("typed")->AddComponent<engine::Text>();
  TextReveal(other, "<b>bold</b> text", 1.0f);
  Step(5);
  EXPECT_EQ(other->text().rfind("<b>", 0), 0u);  // tags stay whole while characters appear
  EXPECT_EQ(Tweens::Kill(other), 1);

  Fade(label, 0.0f, 1.0f);
  EXPECT_TRUE(Tweens::IsTweening(label));
  engine::Object::DestroyImmediate(go);
  Step(2);  // safe mode: the destroyed text's tweens are killed, nothing reads it
  EXPECT_EQ(Tweens::TotalPlaying(), 0);
}

}  // namespace
