// Pointer sequences through the event system: clicks, drags, hover along the
// hierarchy, raycast order and blocking, selection and keys.
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Mask.h"
#include "engine/ui/tests/InteractionFixture.h"

namespace uitest {
namespace {

TEST_F(InteractionTest, MouseClickDeliversEnterDownUpClickInOrder) {
  GameObject* b = Box("btn", {100, 100}, {80, 40});
  Record(b);
  Step();  // the draw list exists from now on
  Click({110, 95});
  EXPECT_EQ(Take(), (Events{"btn:Enter", "btn:Down", "btn:PotentialDrag", "btn:Up", "btn:Click"}));
  MouseTo({400, 400});
  Step();
  EXPECT_EQ(Take(), (Events{"btn:Exit"}));
}

TEST_F(InteractionTest, ReleasingElsewhereIsNoClickAndNothingHitsBeforeTheFirstDraw) {
  GameObject* b = Box("btn", {100, 100}, {80, 40});
  Record(b)->drags = false;
  MouseTo({100, 100});
  Step();  // no draw list yet: nothing under the pointer on the first frame
  EXPECT_EQ(Take(), (Events{}));
  Input::SetMouseButton(0, true);
  Step();
  MouseTo({300, 300});
  Step();
  Input::SetMouseButton(0, false);
  Step();
  auto got = Take();
  EXPECT_EQ(std::count(got.begin(), got.end(), "btn:Click"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), "btn:Up"), 1);
}

TEST_F(InteractionTest, DragStartsAtTheThresholdAndEndsWithDropInsteadOfClick) {
  GameObject* src = Box("src", {100, 100}, {100, 100});
  GameObject* dst = Box("dst", {400, 100}, {100, 100});
  Record(src);
  Record(dst);
  Step();
  struct Case {
    float dx;
    bool drags;
  } cases[] = {{9.0f, false}, {9.99f, false}, {10.0f, true}, {40.0f, true}};
  for (auto c : cases) {
    Input::TouchDown(0, {100, 100});
    Step();
    Input::TouchMove(0, {100 + c.dx, 100});
    Step();
    auto got = Take();
    bool began = std::find(got.begin(), got.end(), "src:BeginDrag") != got.end();
    EXPECT_EQ(began, c.drags) << c.dx;
    if (c.drags) EXPECT_EQ(got, (Events{"src:Enter", "src:Down", "src:PotentialDrag", "src:BeginDrag", "src:Drag"}));
    Input::TouchUp(0, {100 + c.dx, 100});
    Step();
    got = Take();
    // An object that handles its own drag still gets the click (before the end of the drag).
    if (c.drags) EXPECT_EQ(got, (Events{"src:Up", "src:Click", "src:EndDrag", "src:Exit"})) << c.dx;
    else EXPECT_EQ(got, (Events{"src:Up", "src:Click", "src:Exit"})) << c.dx;
  }
  // Dragging onto another object drops there.
  Input::TouchDown(0, {100, 100});
  Step();
  Input::TouchMove(0, {250, 100});
  Step();
  Input::TouchMove(0, {400, 110});
  Step();
  Input::TouchUp(0, {400, 110});
  Step();
  EXPECT_EQ(Take(), (Events{"src:Enter", "src:Down", "src:PotentialDrag", "src:Exit", "src:BeginDrag", "src:Drag",
                            "dst:Enter", "src:Drag", "src:Up", "dst:Drop", "src:EndDrag", "dst:Exit"}));

  // A press on a child whose drag goes to its parent is let go when the drag begins: no click.
  std::vector<std::string> clicks;
  GameObject* cell = Box("cell", {0, 0}, {40, 40}, src);
  cell->AddComponent<ClickOnly>()->log = &clicks;
  Step();
  Input::TouchDown(1, {100, 100});
  Step();
  Input::TouchMove(1, {100, 130});
  Step();
  Input::TouchUp(1, {100, 100});
  Step();
  EXPECT_EQ(clicks, (Events{"cell:Down"}));
  auto got = Take();
  EXPECT_EQ(std::count(got.begin(), got.end(), "src:BeginDrag"), 1);
}

TEST_F(InteractionTest, HoverEntersAndExitsOnlyBelowTheCommonParent) {
  GameObject* panel = Box("panel", {200, 200}, {300, 200});
  GameObject* a = Box("a", {-60, 0}, {100, 100}, panel);
  GameObject* b = Box("b", {60, 0}, {100, 100}, panel);
  Record(panel);
  Record(a);
  Record(b);
  Step();
  MouseTo({140, 200});
  Step();
  EXPECT_EQ(Take(), (Events{"a:Enter", "panel:Enter"}));
  MouseTo({260, 200});
  Step();
  EXPECT_EQ(Take(), (Events{"a:Exit", "b:Enter"}));
  MouseTo({200, 280});  // the panel only
  Step();
  EXPECT_EQ(Take(), (Events{"b:Exit"}));
  MouseTo({700, 500});
  Step();
  EXPECT_EQ(Take(), (Events{"panel:Exit"}));
  EXPECT_FALSE(eventSystem->IsPointerOverGameObject());
}

TEST_F(InteractionTest, DoubleClicksCountWithinAThirdOfASecond) {
  std::vector<std::string> log;
  GameObject* b = Box("b", {100, 100}, {50, 50});
  b->AddComponent<ClickOnly>()->log = &log;
  Step();
  Click({100, 100});
  Click({100, 100});  // three frames of 1/60 s later
  Step(30);
  Click({100, 100});
  EXPECT_EQ(log, (Events{"b:Down", "b:Click1", "b:Down", "b:Click2", "b:Down", "b:Click1"}));
}

TEST_F(InteractionTest, RaycastOrderFollowsDrawingOrderAndSortingOverrides) {
  GameObject* under = Box("under", {200, 200}, {200, 200});
  GameObject* over = Box("over", {200, 200}, {100, 100});
  Step();
  PointerEventData data(eventSystem);
  data.position = {200, 200};
  std::vector<RaycastResult> hits;
  eventSystem->RaycastAll(data, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].gameObject(), over);
  EXPECT_EQ(hits[1].gameObject(), under);

  // Sibling order decides; raycast targets off are skipped.
  over->transform()->SetAsFirstSibling();
  Step();
  eventSystem->RaycastAll(data, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].gameObject(), under);
  under->GetComponent<ui::Image>()->SetRaycastTarget(false);
  Step();
  eventSystem->RaycastAll(data, hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].gameObject(), over);

  // A nested canvas drawn later (override sorting) is hit first even though its object comes first.
  GameObject* popup = Box("popup", {200, 200}, {50, 50});
  popup->transform()->SetAsFirstSibling();
  auto* nested = popup->AddComponent<Canvas>();
  nested->SetOverrideSorting(true);
  nested->SetSortingOrder(5);
  popup->AddComponent<GraphicRaycaster>();
  Step();
  eventSystem->RaycastAll(data, hits);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].gameObject(), popup);
  EXPECT_EQ(hits[1].gameObject(), over);

  // A second root overlay canvas with a higher sorting order comes before the first.
  GameObject* top = GameObject::Create("Top");
  top->AddComponent<RectTransform>();
  top->AddComponent<Canvas>()->SetSortingOrder(10);
  top->AddComponent<GraphicRaycaster>();
  GameObject* toast = Box("toast", {200, 200}, {20, 20}, nullptr);
  toast->transform()->SetParent(top->transform(), false);
  Step();
  eventSystem->RaycastAll(data, hits);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].gameObject(), toast);
}

TEST_F(InteractionTest, CanvasGroupsAndMasksDecideWhatIsHitAndWhatIsInteractable) {
  GameObject* back = Box("back", {200, 200}, {300, 300});
  GameObject* panel = Box("panel", {200, 200}, {200, 200});
  GameObject* btnGo = Box("btn", {0, 0}, {100, 100}, panel);
  auto* btn = btnGo->AddComponent<Button>();
  int clicks = 0;
  btn->onClick().AddListener([&] { ++clicks; });
  Step();
  Click({200, 200});
  EXPECT_EQ(clicks, 1);

  // A group that does not block raycasts lets the pointer through to what lies behind.
  auto* group = panel->AddComponent<CanvasGroup>();
  group->SetBlocksRaycasts(false);
  Step();
  PointerEventData data(eventSystem);
  data.position = {200, 200};
  std::vector<RaycastResult> hits;
  eventSystem->RaycastAll(data, hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].gameObject(), back);
  Click({200, 200});
  EXPECT_EQ(clicks, 1);

  // A group that blocks but is not interactable: hit, but the button is disabled and does not click.
  group->SetBlocksRaycasts(true);
  group->SetInteractable(false);
  Step();
  EXPECT_EQ(btn->currentSelectionState(), Selectable::SelectionState::Disabled);
  Click({200, 200});
  EXPECT_EQ(clicks, 1);
  group->SetInteractable(true);
  Click({200, 200});
  EXPECT_EQ(clicks, 2);

  // A clipping mask hides the part of the button outside the panel... and its hits.
  btnGo->GetComponent<RectTransform>()->SetAnchoredPosition({90, 0});  // half outside the panel
  panel->AddComponent<RectMask2D>();
  Step();
  Click({320, 200});  // outside the panel, inside the button
  EXPECT_EQ(clicks, 2);
  Click({290, 200});
  EXPECT_EQ(clicks, 3);
}

TEST_F(InteractionTest, PressSelectsSubmitClicksAndEmptySpaceDeselects) {
  GameObject* go = Box("btn", {100, 100}, {80, 40});
  auto* btn = go->AddComponent<Button>();
  Record(go);
  int clicks = 0;
  btn->onClick().AddListener([&] { ++clicks; });
  Step();
  Click({100, 100});
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), go);
  EXPECT_EQ(clicks, 1);
  Take();
  Input::SetKey("return", true);
  Step();
  Input::SetKey("return", false);
  Step();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(Take(), (Events{"btn:Submit"}));
  Click({600, 500});
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), nullptr);
  EXPECT_EQ(Take(), (Events{"btn:Exit", "btn:Deselect"}));
  // Not interactable: neither clicks nor submits.
  btn->SetInteractable(false);
  eventSystem->SetSelectedGameObject(go);
  Input::SetKey("return", true);
  Step();
  Input::SetKey("return", false);
  Click({100, 100});
  EXPECT_EQ(clicks, 2);
}

TEST_F(InteractionTest, ArrowKeysMoveTheSelectionToTheNearestControlThatWay) {
  auto* left = Box("left", {100, 300}, {80, 40})->AddComponent<Button>();
  auto* mid = Box("mid", {300, 300}, {80, 40})->AddComponent<Button>();
  auto* right = Box("right", {500, 300}, {80, 40})->AddComponent<Button>();
  auto* below = Box("below", {300, 100}, {80, 40})->AddComponent<Button>();
  Step();
  eventSystem->SetSelectedGameObject(mid->gameObject());
  Input::SetAxis("Horizontal", 1);
  Step();
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), right->gameObject());
  Step();  // held: waits for the repeat delay
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), right->gameObject());
  Input::SetAxis("Horizontal", -1);
  Step();
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), mid->gameObject());
  Step(40);  // past the delay the move repeats: on to the left end
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), left->gameObject());
  Input::SetAxis("Horizontal", 0);
  Step();
  eventSystem->SetSelectedGameObject(mid->gameObject());
  Input::SetAxis("Vertical", -1);
  Step();
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), below->gameObject());
}

TEST_F(InteractionTest, HandlersMayDestroyWhatTheyAreGivenEventsAbout) {
  GameObject* go = Box("btn", {100, 100}, {80, 40});
  auto* btn = go->AddComponent<Button>();
  btn->onClick().AddListener([go] { Object::DestroyImmediate(go); });
  Record(go);
  ObjectRef<GameObject> watch(go);
  Step();
  Click({100, 100});
  Step(2);
  EXPECT_EQ(watch.Get(), nullptr);
  EXPECT_EQ(eventSystem->currentSelectedGameObject(), nullptr);
  // A disabled event system lets go of a press in progress.
  GameObject* other = Box("other", {300, 300}, {80, 40});
  Record(other);
  Step();
  Take();
  MouseTo({300, 300});
  Input::SetMouseButton(0, true);
  Step();
  eventSystem->SetEnabled(false);
  EXPECT_EQ(Take(), (Events{"other:Enter", "other:Down", "other:PotentialDrag", "other:Up", "other:Exit"}));
  Input::SetMouseButton(0, false);
  Step();
  EXPECT_EQ(Take(), (Events{}));
}

TEST_F(InteractionTest, WheelScrollsTheNearestScrollHandlerUnderTheMouse) {
  GameObject* list = Box("list", {400, 300}, {300, 300});
  GameObject* item = Box("item", {0, 0}, {100, 30}, list);
  Record(list);
  item->AddComponent<ClickOnly>()->log = &events;
  Step();
  MouseTo({400, 300});
  Step();
  Take();
  Input::AddMouseScrollDelta({0, 1});
  Step();
  EXPECT_EQ(Take(), (Events{"list:Scroll"}));
}

}  // namespace
}  // namespace uitest
