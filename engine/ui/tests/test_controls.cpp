// Controls driven by scripted pointers: toggles and groups, sliders, scroll
// bars and scroll views (drag, inertia, elasticity, clamping, wheel).
#include <cmath>

#include "engine/core/Template.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/tests/InteractionFixture.h"

namespace uitest {
namespace {

TEST_F(InteractionTest, TogglesFlipAndAGroupKeepsExactlyOneOn) {
  GameObject* groupGo = GameObject::Create("tabs", canvas->gameObject());
  groupGo->AddComponent<RectTransform>();
  auto* group = groupGo->AddComponent<ToggleGroup>();
  std::vector<Toggle*> t;
  std::vector<std::string> changes;
  for (int i = 0; i < 3; ++i) {
    GameObject* go = Box("t" + std::to_string(i), {100.0f + 150 * i, 100}, {100, 50});
    GameObject* check = Box("check", {0, 0}, {20, 20}, go);
    check->GetComponent<ui::Image>()->SetRaycastTarget(false);
    auto* tg = go->AddComponent<Toggle>();
    tg->SetGraphic(check->GetComponent<ui::Image>());
    tg->SetToggleTransition(Toggle::ToggleTransition::None);
    tg->onValueChanged().AddListener([&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
    tg->SetGroup(group);
    t.push_back(tg);
  }
  Step();  // the group turns its first toggle on
  EXPECT_TRUE(t[0]->isOn());
  EXPECT_EQ(changes, (Events{"0+"}));
  EXPECT_EQ(t[0]->graphic()->tintColor().a, 1.0f);
  EXPECT_EQ(t[1]->graphic()->tintColor().a, 0.0f);
  changes.clear();
  Click({400, 100});
  EXPECT_EQ(changes, (Events{"0-", "2+"}));
  EXPECT_EQ(group->GetFirstActiveToggle(), t[2]);
  changes.clear();
  Click({400, 100});  // switching the last one off is not allowed
  EXPECT_TRUE(t[2]->isOn());
  EXPECT_EQ(changes, (Events{}));
  group->SetAllowSwitchOff(true);
  Click({400, 100});
  EXPECT_FALSE(group->AnyTogglesOn());
  EXPECT_EQ(changes, (Events{"2-"}));
  changes.clear();
  t[1]->SetIsOnWithoutNotify(true);
  EXPECT_EQ(changes, (Events{}));
  // A toggle outside any group flips freely.
  auto* solo = Box("solo", {100, 400}, {60, 60})->AddComponent<Toggle>();
  Step();
  Click({100, 400});
  Click({100, 400});
  EXPECT_FALSE(solo->isOn());
}

TEST_F(InteractionTest, SliderFollowsPressAndDragAlongItsDirection) {
  // A 200-pixel track from x 100 to 300 with a fill and a handle.
  GameObject* go = Box("slider", {200, 300}, {200, 20});
  GameObject* fillArea = Box("fillArea", {0, 0}, {200, 20}, go);
  GameObject* fill = Box("fill", {0, 0}, {0, 0}, fillArea);
  GameObject* handleArea = Box("handleArea", {0, 0}, {200, 20}, go);
  GameObject* handle = Box("handle", {0, 0}, {20, 30}, handleArea);
  for (GameObject* g : {fillArea, fill, handleArea}) g->GetComponent<ui::Image>()->SetRaycastTarget(false);
  auto* s = go->AddComponent<Slider>();
  s->SetFillRect(fill->GetComponent<RectTransform>());
  s->SetHandleRect(handle->GetComponent<RectTransform>());
  s->SetMaxValue(10);
  std::vector<float> values;
  s->onValueChanged().AddListener([&](float v) { values.push_back(v); });
  Step();

  Input::TouchDown(0, {250, 300});  // 75% along the track
  Step();
  EXPECT_NEAR(s->value(), 7.5f, 1e-4f);
  EXPECT_NEAR(fill->GetComponent<RectTransform>()->anchorMax().x, 0.75f, 1e-5f);
  EXPECT_NEAR(handle->GetComponent<RectTransform>()->anchorMin().x, 0.75f, 1e-5f);
  Input::TouchMove(0, {120, 310});  // no threshold for sliders: follows at once
  Step();
  EXPECT_NEAR(s->value(), 1.0f, 1e-4f);
  Input::TouchMove(0, {50, 310});  // past the start: clamped
  Step();
  EXPECT_EQ(s->value(), 0.0f);
  Input::TouchUp(0, {50, 310});
  Step();
  ASSERT_EQ(values.size(), 3u);

  struct Case {
    Slider::Direction dir;
    bool whole;
    Vector2 at;
    float expected;
  } cases[] = {
      {Slider::Direction::RightToLeft, false, {250, 300}, 2.5f},
      {Slider::Direction::LeftToRight, true, {246, 300}, 7.0f},
      {Slider::Direction::LeftToRight, true, {251, 300}, 8.0f},
  };
  for (auto& c : cases) {
    s->SetDirection(c.dir);
    s->SetWholeNumbers(c.whole);
    s->SetValueWithoutNotify(5);
    Input::TouchDown(0, c.at);
    Step();
    Input::TouchUp(0, c.at);
    Step();
    EXPECT_NEAR(s->value(), c.expected, 1e-4f) << c.at.x;
  }
  // Values from code clamp into the range; a reversed range still clamps.
  s->SetWholeNumbers(false);
  s->SetValue(42);
  EXPECT_EQ(s->value(), 10.0f);
  s->SetValue(NAN);
  EXPECT_EQ(s->value(), 0.0f);
}

// A 200 x 200 viewport at (400, 300) with content of `size`, anchored at its top-left.
struct ScrollSetup {
  ScrollRect* scroll;
  RectTransform* content;
};

ScrollSetup MakeScroll(InteractionTest* t, GameObject* (InteractionTest::*box)(const std::string&, Vector2, Vector2, GameObject*),
                       Vector2 size) {
  GameObject* view = (t->*box)("view", {400, 300}, {200, 200}, nullptr);
  GameObject* content = (t->*box)("content", {0, 0}, size, view);
  auto* rt = content->GetComponent<RectTransform>();
  rt->SetAnchorMin({0, 1});
  rt->SetAnchorMax({0, 1});
  rt->SetPivot({0, 1});
  rt->SetAnchoredPosition({0, 0});
  auto* sr = view->AddComponent<ScrollRect>();
  sr->SetContent(rt);
  return {sr, rt};
}

class ScrollTest : public InteractionTest {
 protected:
  ScrollSetup Make(Vector2 size) { return MakeScroll(this, &ScrollTest::Box, size); }
  // Drags with one finger by `delta` split over `frames` frames, then lifts.
  void Fling(Vector2 from, Vector2 delta, int frames) {
    Input::TouchDown(0, from);
    Step();
    for (int i = 1; i <= frames; ++i) {
      Input::TouchMove(0, from + delta * (static_cast<float>(i) / frames));
      Step();
    }
    Input::TouchUp(0, from + delta);
    Step();
  }
};

TEST_F(ScrollTest, DragMovesTheContentAndInertiaCarriesItOnWhileSlowing) {
  auto [sr, content] = Make({200, 1000});
  sr->SetHorizontal(false);
  Step();
  // 100 px up over 5 frames of 1/60 s. The drag begins once the finger has
  // gone past the threshold (the first 20 px step) and follows from there.
  Input::TouchDown(0, {400, 250});
  Step();
  for (int i = 1; i <= 5; ++i) {
    Input::TouchMove(0, {400, 250.0f + 20 * i});
    Step();
    if (i == 1) EXPECT_EQ(content->anchoredPosition().y, 0.0f);
  }
  EXPECT_NEAR(content->anchoredPosition().y, 80.0f, 1e-3f);
  Input::TouchUp(0, {400, 350});
  Step();
  float atRelease = content->anchoredPosition().y;
  EXPECT_GT(atRelease, 80.0f);  // the release frame already coasts
  EXPECT_EQ(content->anchoredPosition().x, 0.0f);  // horizontal scrolling is off
  float speed0 = sr->velocity().y;
  EXPECT_GT(speed0, 500.0f);
  Step(10);
  float moved = content->anchoredPosition().y - atRelease;
  EXPECT_GT(moved, 50.0f);
  EXPECT_LT(sr->velocity().y, speed0);
  // Deceleration: after one second the speed is decelerationRate (0.135) of what it was.
  float v = sr->velocity().y;
  Step(60);
  EXPECT_NEAR(sr->velocity().y / v, 0.135f, 0.01f);
  Step(600);
  EXPECT_EQ(sr->velocity().y, 0.0f);
  EXPECT_LE(content->anchoredPosition().y, 800.0f + 0.5f);  // elastic: back within the end

  // Without inertia the content stops where the drag left it.
  sr->SetInertia(false);
  float before = content->anchoredPosition().y;
  Fling({400, 250}, {0, -60}, 3);
  float after = content->anchoredPosition().y;
  Step(30);
  EXPECT_EQ(content->anchoredPosition().y, after);
  EXPECT_NEAR(after, before - 40, 0.01f);  // 60 px less the 20 px before the drag began
}

TEST_F(ScrollTest, ElasticPullsPastTheEdgeWithResistanceAndSpringsBack) {
  auto [sr, content] = Make({200, 1000});
  sr->SetInertia(false);
  Step();
  // Pull the top down by 100 px: the content follows less than the finger.
  Input::TouchDown(0, {400, 300});
  Step();
  Input::TouchMove(0, {400, 290});  // the drag begins here
  Step();
  Input::TouchMove(0, {400, 200});
  Step();
  float y = content->anchoredPosition().y;
  // 90 px past the edge of a 200 px view: (1 - 1 / (90 * 0.55 / 200 + 1)) * 200 = 39.68
  EXPECT_NEAR(y, -39.68f, 0.05f);
  Input::TouchUp(0, {400, 200});
  Step();
  // Springs back within a few elasticity periods (0.1 s each), without overshooting.
  float prev = content->anchoredPosition().y;
  for (int i = 0; i < 30; ++i) {
    Step();
    float now = content->anchoredPosition().y;
    EXPECT_GE(now, prev);
    EXPECT_LE(now, 0.0f);
    prev = now;
  }
  EXPECT_NEAR(content->anchoredPosition().y, 0.0f, 0.5f);
  Step(30);
  EXPECT_NEAR(content->anchoredPosition().y, 0.0f, 0.05f);
}

TEST_F(ScrollTest, ClampedAndUnrestrictedEdges) {
  struct Case {
    ScrollRect::MovementType type;
    float dragY;
    float expectY;
  } cases[] = {
      {ScrollRect::MovementType::Clamped, -100, 0},      // cannot leave the top
      {ScrollRect::MovementType::Clamped, 1000, 800},    // nor the bottom
      {ScrollRect::MovementType::Unrestricted, -100, -90},  // the drag begins after the first tenth
  };
  for (auto& c : cases) {
    Engine::Reset();
    SetUp();
    auto [sr, content] = Make({200, 1000});
    sr->SetMovementType(c.type);
    sr->SetInertia(false);
    Step();
    Input::TouchDown(0, {400, 300});
    Step();
    Input::TouchMove(0, {400, 300 + c.dragY * 0.1f});
    Step();
    Input::TouchMove(0, {400, 300 + c.dragY});
    Step();
    Input::TouchUp(0, {400, 300 + c.dragY});
    Step(20);
    EXPECT_NEAR(content->anchoredPosition().y, c.expectY, 0.01f) << static_cast<int>(c.type) << " " << c.dragY;
  }
}

TEST_F(ScrollTest, WheelNormalizedPositionAndScrollbarStayInStep) {
  auto [sr, content] = Make({200, 1000});
  sr->SetMovementType(ScrollRect::MovementType::Clamped);
  GameObject* barGo = Box("bar", {520, 300}, {20, 200});
  GameObject* handle = Box("handle", {0, 0}, {0, 0}, barGo);
  auto* bar = barGo->AddComponent<Scrollbar>();
  bar->SetHandleRect(handle->GetComponent<RectTransform>());
  bar->SetDirection(Scrollbar::Direction::BottomToTop);
  sr->SetVerticalScrollbar(bar);
  sr->SetScrollSensitivity(20);
  Step();
  EXPECT_NEAR(sr->verticalNormalizedPosition(), 1.0f, 1e-5f);  // at the top
  EXPECT_NEAR(bar->size(), 0.2f, 1e-5f);
  EXPECT_NEAR(bar->value(), 1.0f, 1e-5f);

  MouseTo({400, 300});
  Step();
  Input::AddMouseScrollDelta({0, -2});  // two notches towards the user: 40 px further down the list
  Step();
  EXPECT_NEAR(content->anchoredPosition().y, 40.0f, 1e-4f);
  Step();
  EXPECT_NEAR(bar->value(), 1.0f - 40.0f / 800.0f, 1e-4f);

  sr->SetVerticalNormalizedPosition(0);
  EXPECT_NEAR(content->anchoredPosition().y, 800.0f, 1e-3f);
  bar->SetValue(0.5f);  // the bar moves the content
  EXPECT_NEAR(content->anchoredPosition().y, 400.0f, 1e-3f);
  // Dragging the bar's handle by a quarter of the free track.
  Step();
  Vector3 corners[4];
  handle->GetComponent<RectTransform>()->GetWorldCorners(corners);
  Vector2 grab((corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2);
  Input::TouchDown(0, grab);
  Step();
  Input::TouchMove(0, grab + Vector2(0, 40));  // the free track is 160 px
  Step();
  Input::TouchUp(0, grab + Vector2(0, 40));
  Step();
  EXPECT_NEAR(bar->value(), 0.75f, 1e-3f);
  EXPECT_NEAR(content->anchoredPosition().y, 200.0f, 0.5f);
}

TEST_F(ScrollTest, ButtonsInsideTheListClickWhenTappedAndNotWhenDragged) {
  auto [sr, content] = Make({200, 1000});
  GameObject* item = Box("item", {100, -50}, {180, 80}, content->gameObject());
  item->GetComponent<RectTransform>()->SetAnchorMin({0, 1});
  item->GetComponent<RectTransform>()->SetAnchorMax({0, 1});
  int clicks = 0;
  item->AddComponent<Button>()->onClick().AddListener([&] { ++clicks; });
  Step();
  Fling({400, 350}, {0, 0}, 1);  // a tap
  EXPECT_EQ(clicks, 1);
  Fling({400, 350}, {0, -30}, 3);  // a drag that ends on the button
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(sr->dragging());
}

TEST_F(InteractionTest, TemplatesDescribeControlsWithReferences) {
  auto tree = nlohmann::json::parse(R"({"name": "Panel", "rectTransform": {}, "children": [
    {"name": "Ok", "rectTransform": {"sizeDelta": [100, 40]}, "components": [{"type": "Image"},
      {"type": "Button", "fields": {"m_Interactable": false, "m_Transition": "ColorTint",
        "m_Colors": {"pressedColor": [1, 0, 0, 1], "fadeDuration": 0}, "m_TargetGraphic": "Ok",
        "m_Navigation": {"mode": "None"}}}]},
    {"name": "Volume", "rectTransform": {}, "components": [{"type": "Slider",
      "fields": {"m_MinValue": 0, "m_MaxValue": 10, "m_WholeNumbers": true, "m_Value": 6.6, "m_Direction": "BottomToTop",
                 "m_HandleRect": "Volume/Handle"}}],
     "children": [{"name": "Handle", "rectTransform": {}}]},
    {"name": "List", "rectTransform": {}, "components": [{"type": "ScrollRect",
      "fields": {"m_Content": "List/Content", "m_Horizontal": false, "m_MovementType": "Clamped", "m_Elasticity": 0.2}}],
     "children": [{"name": "Content", "rectTransform": {}}]},
    {"name": "Tab", "rectTransform": {}, "components": [{"type": "ToggleGroup", "fields": {"m_AllowSwitchOff": true}},
      {"type": "Toggle", "fields": {"m_IsOn": true, "toggleTransition": "None"}}]}
  ]})");
  std::string error;
  GameObject* panel = Template::Instantiate(tree, canvas->transform(), &error);
  ASSERT_NE(panel, nullptr) << error;
  auto* ok = panel->transform()->Find("Ok")->gameObject()->GetComponent<Button>();
  ASSERT_NE(ok, nullptr);
  EXPECT_FALSE(ok->interactable());
  EXPECT_EQ(ok->colors().pressedColor, Color(1, 0, 0, 1));
  EXPECT_EQ(ok->colors().fadeDuration, 0.0f);
  EXPECT_EQ(ok->targetGraphic(), ok->gameObject()->GetComponent<ui::Image>());
  EXPECT_EQ(ok->navigation().mode, Navigation::Mode::None);
  auto* vol = panel->transform()->Find("Volume")->gameObject()->GetComponent<Slider>();
  EXPECT_EQ(vol->value(), 7.0f);
  EXPECT_EQ(vol->direction(), Slider::Direction::BottomToTop);
  EXPECT_EQ(vol->handleRect(), panel->transform()->Find("Volume/Handle"));
  auto* list = panel->transform()->Find("List")->gameObject()->GetComponent<ScrollRect>();
  EXPECT_EQ(list->content(), panel->transform()->Find("List/Content"));
  EXPECT_FALSE(list->horizontal());
  EXPECT_EQ(list->movementType(), ScrollRect::MovementType::Clamped);
  auto* tab = panel->transform()->Find("Tab")->gameObject()->GetComponent<Toggle>();
  EXPECT_TRUE(tab->isOn());
  // Bad enum names are refused with a message, not guessed.
  auto bad = nlohmann::json::parse(R"({"name": "X", "rectTransform": {}, "components": [{"type": "RectTransform"},
    {"type": "ScrollRect", "fields": {"m_MovementType": "Bouncy"}}]})");
  Template::Instantiate(bad, canvas->transform(), &error);
  EXPECT_FALSE(logs.empty() && error.empty());
}

}  // namespace
}  // namespace uitest
