// Rectangle and layout-group geometry against hand-computed rectangles.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    Engine::Reset();
    root = GameObject::Create("Root")->AddComponent<RectTransform>();
    root->SetRootSize({800, 600});
    root->SetAnchorMin({0, 0});
    root->SetAnchorMax({1, 1});
    root->SetSizeDelta({0, 0});
  }
  void TearDown() override { Engine::Reset(); }

  RectTransform* Child(RectTransform* parent, const char* name) {
    auto* rt = GameObject::Create(name, parent->gameObject())->AddComponent<RectTransform>();
    return rt;
  }
  // The child's rect in its parent's space: (xMin, yMin, width, height).
  static Rect InParent(const RectTransform* rt) {
    Rect r = rt->rect();
    Vector3 p = rt->localPosition();
    return Rect(r.x + p.x, r.y + p.y, r.width, r.height);
  }
  RectTransform* root = nullptr;
};

#define EXPECT_RECT(actual, ex, ey, ew, eh)      \
  do {                                           \
    Rect r_ = (actual);                          \
    EXPECT_NEAR(r_.x, (ex), 1e-3) << #actual;      \
    EXPECT_NEAR(r_.y, (ey), 1e-3) << #actual;      \
    EXPECT_NEAR(r_.width, (ew), 1e-3) << #actual;  \
    EXPECT_NEAR(r_.height, (eh), 1e-3) << #actual; \
  } while (0)

TEST_F(LayoutTest, AnchorsPivotsAndSizesGiveRectangles) {
  struct Case {
    Vector2 amin, amax, pivot, sizeDelta, pos;
    Rect rect;
    Vector2 local;
  } cases[] = {
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {10, 20}, {-50, -25, 100, 50}, {10, 20}},
      {{0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0}, {-390, -280, 780, 560}, {0, 0}},
      {{1, 1}, {1, 1}, {1, 1}, {100, 100}, {-10, -10}, {-100, -100, 100, 100}, {390, 290}},
      {{0, 0}, {1, 0}, {0.5f, 0}, {0, 80}, {0, 5}, {-400, 0, 800, 80}, {0, -295}},
      {{0.25f, 0.25f}, {0.75f, 0.75f}, {0, 0}, {0, 0}, {0, 0}, {0, 0, 400, 300}, {-200, -150}},
      {{0, 1}, {0, 1}, {0, 1}, {120, 40}, {8, -8}, {0, -40, 120, 40}, {-392, 292}},
  };
  for (const Case& c : cases) {
    RectTransform* rt = Child(root, "C");
    rt->SetAnchorMin(c.amin);
    rt->SetAnchorMax(c.amax);
    rt->SetPivot(c.pivot);
    rt->SetSizeDelta(c.sizeDelta);
    rt->SetAnchoredPosition(c.pos);
    EXPECT_RECT(rt->rect(), c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    EXPECT_NEAR(rt->localPosition().x, c.local.x, 1e-3);
    EXPECT_NEAR(rt->localPosition().y, c.local.y, 1e-3);
    Vector3 w[4];
    rt->GetWorldCorners(w);
    EXPECT_NEAR(w[0].x, c.local.x + c.rect.x, 1e-3);
    EXPECT_NEAR(w[2].y, c.local.y + c.rect.y + c.rect.height, 1e-3);
  }
}

TEST_F(LayoutTest, ParentResizeCascadesAndOffsetsRoundTrip) {
  RectTransform* panel = Child(root, "Panel");
  panel->SetAnchorMin({0, 0});
  panel->SetAnchorMax({1, 1});
  panel->SetSizeDelta({-100, -100});
  RectTransform* leaf = Child(panel, "Leaf");
  leaf->SetAnchorMin({0, 0});
  leaf->SetAnchorMax({1, 0});
  leaf->SetPivot({0.5f, 0});
  leaf->SetSizeDelta({0, 50});
  EXPECT_RECT(leaf->rect(), -350, 0, 700, 50);
  uint32_t v = leaf->rectVersion();
  root->SetRootSize({1000, 600});  // the screen grew
  EXPECT_RECT(leaf->rect(), -450, 0, 900, 50);
  EXPECT_NEAR(leaf->localPosition().y, -250, 1e-3);
  EXPECT_GT(leaf->rectVersion(), v);
  // Unchanged values change nothing.
  v = leaf->rectVersion();
  leaf->SetSizeDelta({0, 50});
  EXPECT_EQ(leaf->rectVersion(), v);

  leaf->SetOffsetMin({10, 20});
  leaf->SetOffsetMax({-10, 90});
  EXPECT_TRUE(leaf->offsetMin() == Vector2(10, 20));
  EXPECT_TRUE(leaf->offsetMax() == Vector2(-10, 90));
  EXPECT_RECT(leaf->rect(), -440, 0, 880, 70);

  leaf->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 30, 60);
  EXPECT_RECT(InParent(leaf), -440, 250 - 30 - 60, 880, 60);
  leaf->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Right, 5, 100);
  EXPECT_RECT(InParent(leaf), 450 - 5 - 100, 160, 100, 60);
}

TEST_F(LayoutTest, ScreenPointsMapIntoRectangles) {
  // The root stands for an overlay canvas: world units are screen pixels.
  root->SetPosition({400, 300, 0});
  RectTransform* b = Child(root, "Button");
  b->SetSizeDelta({200, 100});
  b->SetAnchoredPosition({100, 0});
  Vector2 local;
  ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(b, {500, 300}, nullptr, &local));
  EXPECT_NEAR(local.x, 0, 1e-3);
  EXPECT_NEAR(local.y, 0, 1e-3);
  struct Hit {
    Vector2 p;
    Vector4 pad;
    bool in;
  } hits[] = {{{401, 251}, {}, true},   {{399, 300}, {}, false}, {{600, 350}, {}, true},
              {{601, 300}, {}, false},  {{405, 300}, {10, 0, 0, 0}, false}, {{395, 300}, {-10, 0, 0, 0}, true}};
  for (const Hit& h : hits)
    EXPECT_EQ(RectTransformUtility::RectangleContainsScreenPoint(b, h.p, nullptr, h.pad), h.in) << h.p.x << "," << h.p.y;
  b->SetLocalScale({2, 2, 1});
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(b, {699, 300}, nullptr));
  Rect sr = RectTransformUtility::ScreenRect(b, nullptr);
  EXPECT_RECT(sr, 300, 200, 400, 200);
}

// A group child with a hand-given preferred size.
RectTransform* Item(RectTransform* parent, float w, float h, float flexW = -1) {
  auto* rt = GameObject::Create("Item", parent->gameObject())->AddComponent<RectTransform>();
  auto* le = rt->gameObject()->AddComponent<LayoutElement>();
  le->SetPreferredWidth(w);
  le->SetPreferredHeight(h);
  le->SetFlexibleWidth(flexW);
  return rt;
}

TEST_F(LayoutTest, HorizontalAndVerticalGroups) {
  struct Case {
    bool vertical;
    TextAnchor align;
    bool expandWidth;
    Rect expected[3];
  } cases[] = {
      // 300x100 panel, padding 10/10/5/5, spacing 10, items 50, 80, 60 wide and 40 high.
      {false, TextAnchor::UpperLeft, false, {{-140, 5, 50, 40}, {-80, 5, 80, 40}, {10, 5, 60, 40}}},
      {false, TextAnchor::MiddleCenter, false, {{-105, -20, 50, 40}, {-45, -20, 80, 40}, {45, -20, 60, 40}}},
      {false, TextAnchor::LowerRight, false, {{-70, -45, 50, 40}, {-10, -45, 80, 40}, {80, -45, 60, 40}}},
      // Expanding shares the 70 spare units equally.
      {false, TextAnchor::UpperLeft, true,
       {{-140, 5, 50 + 70 / 3.0f, 40}, {-140 + 50 + 70 / 3.0f + 10, 5, 80 + 70 / 3.0f, 40},
        {-140 + 130 + 140 / 3.0f + 20, 5, 60 + 70 / 3.0f, 40}}},
  };
  for (const Case& c : cases) {
    RectTransform* panel = Child(root, "Panel");
    panel->SetSizeDelta({300, 100});
    auto* g = panel->gameObject()->AddComponent<HorizontalLayoutGroup>();
    g->SetPadding({10, 10, 5, 5});
    g->SetSpacing(10);
    g->SetChildAlignment(c.align);
    g->SetChildForceExpandWidth(c.expandWidth);
    g->SetChildForceExpandHeight(false);
    RectTransform* items[3] = {Item(panel, 50, 40), Item(panel, 80, 40), Item(panel, 60, 40)};
    LayoutRebuilder::RebuildDirty();
    for (int i = 0; i < 3; ++i)
      EXPECT_RECT(InParent(items[i]), c.expected[i].x, c.expected[i].y, c.expected[i].width, c.expected[i].height);
    EXPECT_NEAR(g->preferredWidth(), 230, 1e-3);
    EXPECT_NEAR(g->preferredHeight(), 50, 1e-3);
    Object::DestroyImmediate(panel->gameObject());
  }

  // A column that shrinks between min and preferred when too short.
  RectTransform* col = Child(root, "Column");
  col->SetSizeDelta({100, 100});
  auto* v = col->gameObject()->AddComponent<VerticalLayoutGroup>();
  v->SetChildForceExpandHeight(false);
  RectTransform* a = Item(col, 100, 80);
  RectTransform* b = Item(col, 100, 80);
  a->gameObject()->GetComponent<LayoutElement>()->SetMinHeight(20);
  b->gameObject()->GetComponent<LayoutElement>()->SetMinHeight(40);
  LayoutRebuilder::RebuildDirty();
  // min 60, preferred 160, size 100: 40% of the way from min to preferred.
  EXPECT_RECT(InParent(a), -50, 50 - 44, 100, 44);
  EXPECT_RECT(InParent(b), -50, 50 - 44 - 56, 100, 56);
  // An ignored or inactive child takes no space.
  a->gameObject()->GetComponent<LayoutElement>()->SetIgnoreLayout(true);
  LayoutRebuilder::RebuildDirty();
  EXPECT_RECT(InParent(b), -50, 50 - 80, 100, 80);
}

TEST_F(LayoutTest, GridPlacesCellsFromItsStartCorner) {
  struct Case {
    GridLayoutGroup::Corner corner;
    GridLayoutGroup::Axis axis;
    GridLayoutGroup::Constraint constraint;
    int count;
    Vector2 cell0, cell4;  // xMin, yMin of the first and fifth cells
  } cases[] = {
      // 330x230 panel, padding 5, cells 100x100, spacing 10: three columns.
      {GridLayoutGroup::Corner::UpperLeft, GridLayoutGroup::Axis::Horizontal, GridLayoutGroup::Constraint::Flexible, 2,
       {-160, 10}, {-50, -100}},
      {GridLayoutGroup::Corner::UpperRight, GridLayoutGroup::Axis::Horizontal, GridLayoutGroup::Constraint::Flexible, 2,
       {60, 10}, {-50, -100}},
      {GridLayoutGroup::Corner::LowerLeft, GridLayoutGroup::Axis::Horizontal, GridLayoutGroup::Constraint::Flexible, 2,
       {-160, -100}, {-50, 10}},
      {GridLayoutGroup::Corner::UpperLeft, GridLayoutGroup::Axis::Vertical, GridLayoutGroup::Constraint::Flexible, 2,
       {-160, 10}, {60, 10}},
      {GridLayoutGroup::Corner::UpperLeft, GridLayoutGroup::Axis::Horizontal,
       GridLayoutGroup::Constraint::FixedColumnCount, 2, {-160, 10}, {-160, -210}},
  };
  for (const Case& c : cases) {
    RectTransform* panel = Child(root, "Grid");
    panel->SetSizeDelta({330, 230});
    auto* g = panel->gameObject()->AddComponent<GridLayoutGroup>();
    g->SetPadding({5, 5, 5, 5});
    g->SetCellSize({100, 100});
    g->SetSpacing({10, 10});
    g->SetStartCorner(c.corner);
    g->SetStartAxis(c.axis);
    g->SetConstraint(c.constraint);
    g->SetConstraintCount(c.count);
    std::vector<RectTransform*> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(Child(panel, "Cell"));
    LayoutRebuilder::RebuildDirty();
    EXPECT_RECT(InParent(cells[0]), c.cell0.x, c.cell0.y, 100, 100);
    EXPECT_RECT(InParent(cells[4]), c.cell4.x, c.cell4.y, 100, 100);
    Object::DestroyImmediate(panel->gameObject());
  }
}

TEST_F(LayoutTest, ContentSizeFitterFollowsItsGroupAndChildChanges) {
  RectTransform* list = Child(root, "List");
  list->SetAnchorMin({0, 1});
  list->SetAnchorMax({1, 1});
  list->SetPivot({0.5f, 1});
  list->SetSizeDelta({0, 0});
  auto* v = list->gameObject()->AddComponent<VerticalLayoutGroup>();
  v->SetSpacing(5);
  v->SetChildForceExpandHeight(false);
  auto* fit = list->gameObject()->AddComponent<ContentSizeFitter>();
  fit->SetVerticalFit(FitMode::PreferredSize);
  for (int i = 0; i < 3; ++i) Item(list, 10, 30);
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(list->rect().height, 100, 1e-3);
  EXPECT_NEAR(list->rect().width, 800, 1e-3);
  // A fourth row added later is picked up by the frame's child check.
  Item(list, 10, 30);
  for (LayoutGroup* g : LayoutGroup::all()) g->CheckChildrenChanged();
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(list->rect().height, 135, 1e-3);
  // Removing one shrinks it again.
  list->GetChild(0)->gameObject()->SetActive(false);
  for (LayoutGroup* g : LayoutGroup::all()) g->CheckChildrenChanged();
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(list->rect().height, 100, 1e-3);
}

// A group sizing its children from their preferred sizes follows an image
// whose type changes: a sliced image prefers its borders, a simple one its
// sprite.
TEST_F(LayoutTest, ImageTypeChangeRelaysItsGroup) {
  RectTransform* row = Child(root, "Row");
  row->SetSizeDelta({300, 100});
  auto* g = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  g->SetChildControlWidth(true);
  g->SetChildControlHeight(true);
  g->SetChildForceExpandWidth(false);
  g->SetChildForceExpandHeight(false);
  auto* image = Child(row, "Icon")->gameObject()->AddComponent<ui::Image>();
  image->SetSprite(Sprite::Create(std::make_shared<Texture2D>(16, 16), {0, 0, 16, 16}, {0.5f, 0.5f}, 100.0f,
                                  {4, 3, 2, 1}));
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(image->rectTransform()->rect().width, 16, 1e-3);
  EXPECT_NEAR(image->rectTransform()->rect().height, 16, 1e-3);
  image->SetType(ui::Image::Type::Sliced);
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(image->rectTransform()->rect().width, 6, 1e-3);   // left 4 + right 2
  EXPECT_NEAR(image->rectTransform()->rect().height, 4, 1e-3);  // bottom 3 + top 1
  image->SetType(ui::Image::Type::Simple);
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(image->rectTransform()->rect().width, 16, 1e-3);
}

TEST_F(LayoutTest, DegenerateGridCellsDoNotHang) {
  RectTransform* panel = Child(root, "Grid");
  panel->SetSizeDelta({100, 100});
  auto* g = panel->gameObject()->AddComponent<GridLayoutGroup>();
  g->SetCellSize({0, 0});
  for (int i = 0; i < 4; ++i) Child(panel, "Cell");
  LayoutRebuilder::RebuildDirty();
  EXPECT_NEAR(panel->GetChild(3)->localPosition().y, 50, 1e-3);
  g->SetConstraintCount(0);  // clamped to one
  EXPECT_EQ(g->constraintCount(), 1);
}

}  // namespace
