// How selectables show their state: colour tints fading over unscaled time,
// sprite swaps that give the image its own sprite back, and the disabled state.
#include "engine/core/Time.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/tests/InteractionFixture.h"

namespace uitest {
namespace {

std::shared_ptr<Sprite> MakeSprite() {
  auto tex = std::make_shared<Texture2D>(4, 4);
  return Sprite::Create(tex, {0, 0, 4, 4});
}

TEST_F(InteractionTest, ColorTintFollowsTheStateAndFadesInUnscaledTime) {
  GameObject* go = Box("btn", {100, 100}, {80, 40});
  auto* btn = go->AddComponent<Button>();
  ColorBlock c;
  c.normalColor = {1, 1, 1, 1};
  c.highlightedColor = {0.5f, 1, 1, 1};
  c.pressedColor = {0, 0, 1, 1};
  c.selectedColor = {1, 0.5f, 1, 1};
  c.disabledColor = {0.2f, 0.2f, 0.2f, 0.5f};
  c.fadeDuration = 0.1f;
  btn->SetColors(c);
  Graphic* g = btn->targetGraphic();
  ASSERT_EQ(g, go->GetComponent<ui::Image>());
  Step();
  EXPECT_EQ(g->tintColor(), c.normalColor);
  Time::SetTimeScale(0);  // paused games still animate their buttons

  MouseTo({100, 100});
  Step();   // hover starts a 0.1 s fade; this frame's canvas update advances it once
  Step(2);  // three frames of 1/60 s: half way
  EXPECT_NEAR(g->tintColor().r, 0.75f, 1e-3f);
  Step(3);
  EXPECT_NEAR(g->tintColor().r, 0.5f, 1e-4f);

  struct Phase {
    const char* what;
    int button;  // -1: leave the button as it is
    Vector2 mouse;
    Color expected;
  } phases[] = {
      {"pressed", 1, {100, 100}, c.pressedColor},
      {"selected after release", 0, {100, 100}, c.selectedColor},  // selection outranks hover
      {"selected, pointer away", -1, {500, 500}, c.selectedColor},
      {"deselected by a press elsewhere", 1, {500, 500}, c.normalColor},
  };
  for (auto& p : phases) {
    MouseTo(p.mouse);
    if (p.button >= 0) Input::SetMouseButton(0, p.button == 1);
    Step(12);
    EXPECT_EQ(g->tintColor(), p.expected) << p.what;
  }
  Input::SetMouseButton(0, false);
  Step();
  btn->SetInteractable(false);
  Step(12);
  EXPECT_EQ(g->tintColor(), c.disabledColor);
  // The multiplier brightens every state (up to 5).
  btn->SetInteractable(true);
  c.colorMultiplier = 2;
  c.normalColor = {0.25f, 0.25f, 0.25f, 0.5f};
  c.fadeDuration = 0;
  btn->SetColors(c);
  Step();
  EXPECT_EQ(g->tintColor(), Color(0.5f, 0.5f, 0.5f, 1.0f));
}

TEST_F(InteractionTest, SpriteSwapShowsStateSpritesAndRestoresTheImagesOwn) {
  GameObject* go = Box("btn", {100, 100}, {80, 40});
  auto* img = go->GetComponent<ui::Image>();
  auto own = MakeSprite(), hl = MakeSprite(), pressed = MakeSprite(), disabled = MakeSprite();
  img->SetSprite(own);
  auto* btn = go->AddComponent<Button>();
  btn->SetTransition(Selectable::Transition::SpriteSwap);
  SpriteState s;
  s.highlightedSprite = hl;
  s.pressedSprite = pressed;
  s.disabledSprite = disabled;  // no selected sprite: selection shows the image's own
  btn->SetSpriteState(s);
  btn->SetNavigation({Navigation::Mode::None});  // presses do not select
  Step();
  EXPECT_EQ(img->sprite(), own);
  MouseTo({100, 100});
  Step();
  EXPECT_EQ(img->sprite(), hl);
  Input::SetMouseButton(0, true);
  Step();
  EXPECT_EQ(img->sprite(), pressed);
  Input::SetMouseButton(0, false);
  Step();
  EXPECT_EQ(img->sprite(), hl);
  MouseTo({500, 500});
  Step();
  EXPECT_EQ(img->sprite(), own);
  // A group that forbids interaction disables every control inside.
  auto* group = canvas->gameObject()->AddComponent<CanvasGroup>();
  group->SetInteractable(false);
  EXPECT_EQ(img->sprite(), disabled);
  EXPECT_FALSE(btn->IsInteractable());
  group->SetInteractable(true);
  EXPECT_EQ(img->sprite(), own);
  // Switched off while highlighted, it gives the sprite back.
  MouseTo({100, 100});
  Step();
  EXPECT_EQ(img->sprite(), hl);
  btn->SetEnabled(false);
  EXPECT_EQ(img->sprite(), own);
}

}  // namespace
}  // namespace uitest
