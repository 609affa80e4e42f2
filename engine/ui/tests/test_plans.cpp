// Flat layout and draw plans give exactly what the general passes give. Two
// twin screens are built alike; the second carries components that keep it
// off the plans without changing what it lays out or draws (a LayoutElement
// with nothing set beside its root group, a CanvasGroup at alpha 1 on its
// canvas). After each change, applied to both, every rectangle, local
// position, batched vertex and graphic entry must match bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/GfxDevice.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutPlan.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

namespace {

struct Twin {
  Canvas* canvas = nullptr;
  RectTransform* column = nullptr;
  std::vector<RectTransform*> rows;
};

// A graphic of one triangle per 100 units of its width: its mesh grows with
// its rect, which shifts the batched indices of everything drawn after it.
class TeethGraphic : public Graphic {
 public:
  const char* TypeName() const override { return "TeethGraphic"; }
  void OnPopulateMesh(VertexHelper& vh) override {
    const Rect r = GetPixelAdjustedRect();
    const int n = std::max(1, static_cast<int>(r.width / 100));
    const float w = r.width / n;
    for (int i = 0; i < n; ++i) {
      const int first = vh.currentVertCount();
      vh.AddVert({r.x + i * w, r.y, 0}, Color32(color()), {0, 0});
      vh.AddVert({r.x + (i + 0.5f) * w, r.y + r.height, 0}, Color32(color()), {0.5f, 1});
      vh.AddVert({r.x + (i + 1) * w, r.y, 0}, Color32(color()), {1, 0});
      vh.AddTriangle(first, first + 1, first + 2);
    }
  }
};

RectTransform* Child(GameObject* parent, const std::string& name) {
  return GameObject::Create(name, parent)->AddComponent<RectTransform>();
}

ui::Image* Cell(RectTransform* row, int r, int c) {
  auto* rt = Child(row->gameObject(), "Cell" + std::to_string(c));
  rt->SetSizeDelta({10.0f + c, 8.0f + r});
  rt->SetPivot({0.1f * c, 0.3f});
  auto* img = rt->gameObject()->AddComponent<ui::Image>();
  img->SetColor({c / 8.0f, r / 4.0f, 0.5f, 1});
  return img;
}

// `teeth`: with a TeethGraphic drawn before the column.
Twin Build(bool general, bool teeth) {
  Twin t;
  auto* go = GameObject::Create(general ? "General" : "Planned");
  go->AddComponent<RectTransform>();
  t.canvas = go->AddComponent<Canvas>();
  if (general) go->AddComponent<CanvasGroup>();
  if (teeth) {  // drawn first, outside the laid-out column
    auto* rt = Child(go, "Teeth");
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 0});
    rt->SetSizeDelta({0, 12});
    rt->gameObject()->AddComponent<TeethGraphic>();
  }
  t.column = Child(go, "Column");
  t.column->SetAnchorMin({0, 0});
  t.column->SetAnchorMax({1, 1});
  t.column->SetSizeDelta({-20, -10});
  auto* v = t.column->gameObject()->AddComponent<VerticalLayoutGroup>();
  v->SetPadding({3, 5, 7, 2});
  v->SetSpacing(4);
  v->SetChildAlignment(TextAnchor::MiddleCenter);
  v->SetChildControlHeight(false);
  v->SetChildForceExpandHeight(false);
  if (general) t.column->gameObject()->AddComponent<LayoutElement>();
  for (int r = 0; r < 4; ++r) {
    auto* row = Child(t.column->gameObject(), "Row" + std::to_string(r));
    row->SetSizeDelta({100, 30.0f + r * 5});
    row->SetPivot({0.2f, 0.7f});
    auto* h = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
    t.rows.push_back(row);
    if (r == 1) {
      h->SetChildControlWidth(false);
      h->SetChildForceExpandWidth(false);
      h->SetChildAlignment(TextAnchor::UpperRight);
      h->SetReverseArrangement(true);
    } else if (r == 2) {
      h->SetChildScaleWidth(true);
      h->SetSpacing(-2);
      h->SetPadding({1, 2, 3, 4});
      h->SetChildControlHeight(false);
    }
    for (int c = 0; c < 5; ++c) Cell(row, r, c);
    if (r == 2) row->GetChild(1)->SetLocalScale({2, 1, 1});
    if (r == 3) {  // a nested column of images and an empty rect, and an inactive cell
      auto* inner = Child(row->gameObject(), "Inner");
      auto* iv = inner->gameObject()->AddComponent<VerticalLayoutGroup>();
      iv->SetSpacing(1);
      iv->SetChildAlignment(TextAnchor::LowerRight);
      Cell(inner, 9, 0);
      Child(inner->gameObject(), "Empty")->SetSizeDelta({7, 3});
      Cell(inner, 9, 1);
      Cell(row, r, 7)->gameObject()->SetActive(false);
    }
  }
  return t;
}

// Every rect transform under `a` against its twin under `b`.
void ExpectSameTree(const Transform* a, const Transform* b, const std::string& step) {
  ASSERT_EQ(a->childCount(), b->childCount()) << step << " " << a->gameObject()->name();
  auto* ra = RectTransform::Of(a);
  auto* rb = RectTransform::Of(b);
  ASSERT_EQ(ra == nullptr, rb == nullptr) << step << " " << a->gameObject()->name();
  if (!ra) return;  // a plain transform: nothing laid out
  const Rect x = ra->rect(), y = rb->rect();
  const std::string where = step + " " + a->gameObject()->name();
  EXPECT_EQ(x.x, y.x) << where;
  EXPECT_EQ(x.y, y.y) << where;
  EXPECT_EQ(x.width, y.width) << where;
  EXPECT_EQ(x.height, y.height) << where;
  EXPECT_EQ(ra->localPosition().x, rb->localPosition().x) << where;
  EXPECT_EQ(ra->localPosition().y, rb->localPosition().y) << where;
  EXPECT_EQ(ra->anchoredPosition().x, rb->anchoredPosition().x) << where;
  EXPECT_EQ(ra->anchoredPosition().y, rb->anchoredPosition().y) << where;
  EXPECT_EQ(ra->sizeDelta().x, rb->sizeDelta().x) << where;
  EXPECT_EQ(ra->sizeDelta().y, rb->sizeDelta().y) << where;
  EXPECT_EQ(ra->position().x, rb->position().x) << where;
  EXPECT_EQ(ra->position().y, rb->position().y) << where;
  for (int i = 0; i < a->childCount(); ++i) ExpectSameTree(a->GetChild(i), b->GetChild(i), step);
}

void ExpectSameDrawing(const Twin& a, const Twin& b, const std::string& step) {
  size_t na = 0, nb = 0;
  const gfx::Vertex* va = CanvasUpdate::BatchedVertices(a.canvas, &na);
  const gfx::Vertex* vb = CanvasUpdate::BatchedVertices(b.canvas, &nb);
  ASSERT_EQ(na, nb) << step;
  for (size_t i = 0; i < na; ++i) {
    EXPECT_EQ(va[i].x, vb[i].x) << step << " vertex " << i;
    EXPECT_EQ(va[i].y, vb[i].y) << step << " vertex " << i;
    EXPECT_EQ(va[i].r, vb[i].r) << step << " vertex " << i;
    EXPECT_EQ(va[i].g, vb[i].g) << step << " vertex " << i;
    EXPECT_EQ(va[i].u, vb[i].u) << step << " vertex " << i;
  }
  size_t ia = 0, ib = 0;
  const uint32_t* xa = CanvasUpdate::BatchedIndices(a.canvas, &ia);
  const uint32_t* xb = CanvasUpdate::BatchedIndices(b.canvas, &ib);
  ASSERT_EQ(ia, ib) << step;
  for (size_t i = 0; i < ia; ++i) EXPECT_EQ(xa[i], xb[i]) << step << " index " << i;
  const auto& ea = a.canvas->graphicsInOrder();
  const auto& eb = b.canvas->graphicsInOrder();
  ASSERT_EQ(ea.size(), eb.size()) << step;
  for (size_t i = 0; i < ea.size(); ++i) {
    EXPECT_EQ(ea[i].graphic->gameObject()->name(), eb[i].graphic->gameObject()->name()) << step << " entry " << i;
    EXPECT_EQ(ea[i].graphic->depth(), eb[i].graphic->depth()) << step << " entry " << i;
    EXPECT_EQ(ea[i].screenRect.x, eb[i].screenRect.x) << step << " entry " << i;
    EXPECT_EQ(ea[i].screenRect.width, eb[i].screenRect.width) << step << " entry " << i;
    EXPECT_EQ(ea[i].screenRect.y, eb[i].screenRect.y) << step << " entry " << i;
  }
}

ui::Image* ImageAt(Twin& t, int row, int cell) {
  return t.rows[static_cast<size_t>(row)]->GetChild(cell)->gameObject()->GetComponent<ui::Image>();
}

// A graphic's own mesh cache answers with its current mesh, also when the
// canvas drew it from kept values.
void ExpectSameMesh(const Graphic* a, const Graphic* b, const std::string& step) {
  const auto& va = a->cachedVertices();
  const auto& vb = b->cachedVertices();
  ASSERT_EQ(va.size(), vb.size()) << step;
  for (size_t i = 0; i < va.size(); ++i) {
    EXPECT_EQ(va[i].position.x, vb[i].position.x) << step << " vertex " << i;
    EXPECT_EQ(va[i].position.y, vb[i].position.y) << step << " vertex " << i;
    EXPECT_EQ(va[i].color.r, vb[i].color.r) << step << " vertex " << i;
  }
}

class PlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    Engine::Reset();
    Screen::SetResolution(800, 600, false);
  }
  void TearDown() override { Engine::Reset(); }
};

// Without the teeth every graphic is a quad, and frames drawn from kept
// values keep the batched indices of the frame before; with them, they are
// written anew.
class PlanTwinTest : public PlanTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Teeth, PlanTwinTest, ::testing::Bool());

TEST_P(PlanTwinTest, PlannedScreensMatchTheGeneralPassesThroughChanges) {
  Twin planned = Build(false, GetParam()), general = Build(true, GetParam());
  const std::pair<const char*, std::function<void(Twin&)>> steps[] = {
      {"first update", [](Twin&) {}},
      {"narrower screen", [](Twin&) { Screen::SetResolution(613, 577, false); }},
      // The planned canvas draws unchanged graphics from values kept from
      // an earlier frame; a colour or a tint changed since must show.
      {"colour changed", [](Twin& t) { ImageAt(t, 0, 1)->SetColor({0.9f, 0.1f, 0.3f, 0.8f}); }},
      // Values a script sets on laid-out cells are read at the next rebuild.
      {"cells edited by a script", [](Twin& t) {
         t.rows[1]->GetChild(2)->gameObject()->GetComponent<RectTransform>()->SetSizeDelta({21, 13});
         t.rows[0]->GetChild(4)->gameObject()->GetComponent<RectTransform>()->SetPivot({0.9f, 0.05f});
       }},
      {"narrower again", [](Twin&) { Screen::SetResolution(600, 577, false); }},
      {"tint faded", [](Twin& t) { ImageAt(t, 2, 0)->CrossFadeColor({0.5f, 0.25f, 1, 0.5f}, 0, true, true); }},
      {"cell turned", [](Twin& t) { t.rows[0]->GetChild(0)->SetLocalRotation(Quaternion::Euler(0, 0, 30)); }},
      {"wider again", [](Twin&) { Screen::SetResolution(613, 577, false); }},
      {"sibling moved", [](Twin& t) { t.rows[0]->GetChild(3)->SetSiblingIndex(0); }},
      {"row moved first", [](Twin& t) { t.rows[2]->SetAsFirstSibling(); }},
      {"empty rect hidden", [](Twin& t) { t.rows[3]->GetChild(5)->GetChild(1)->gameObject()->SetActive(false); }},
      {"inactive cell shown", [](Twin& t) { t.rows[3]->GetChild(6)->gameObject()->SetActive(true); }},
      {"cell added", [](Twin& t) { Cell(t.rows[1], 1, 6); }},
      {"cell destroyed", [](Twin& t) { Object::DestroyImmediate(t.rows[0]->GetChild(2)->gameObject()); }},
      {"image disabled", [](Twin& t) { t.rows[1]->GetChild(0)->gameObject()->GetComponent<ui::Image>()->SetEnabled(false); }},
      {"spacing and padding", [](Twin& t) {
         auto* h = t.rows[0]->gameObject()->GetComponent<HorizontalLayoutGroup>();
         h->SetSpacing(9);
         h->SetPadding({4, 0, 2, 1});
       }},
      {"cell reparented", [](Twin& t) { t.rows[1]->GetChild(1)->SetParent(t.rows[0], false); }},
      {"plain child added", [](Twin& t) { GameObject::Create("Plain", t.rows[0]->gameObject()); }},
      {"group disabled", [](Twin& t) {
         t.rows[3]->GetChild(5)->gameObject()->GetComponent<VerticalLayoutGroup>()->SetEnabled(false);
       }},
      {"group enabled", [](Twin& t) {
         t.rows[3]->GetChild(5)->gameObject()->GetComponent<VerticalLayoutGroup>()->SetEnabled(true);
       }},
      // Its cells keep their layout values while the column resizes: only the
      // recomputation the resize owes them moves them.
      {"inner column left-aligned", [](Twin& t) {
         auto* iv = t.rows[3]->GetChild(5)->gameObject()->GetComponent<VerticalLayoutGroup>();
         iv->SetChildControlWidth(false);
         iv->SetChildForceExpandWidth(false);
         iv->SetChildAlignment(TextAnchor::UpperLeft);
         t.rows[3]->GetChild(5)->GetChild(1)->gameObject()->SetActive(true);  // every child laid out again
       }},
      {"inner column widened", [](Twin&) { Screen::SetResolution(701, 577, false); }},
      {"row hidden", [](Twin& t) { t.rows[1]->gameObject()->SetActive(false); }},
      {"wider screen", [](Twin&) { Screen::SetResolution(1024, 640, false); }},
  };
  const long rebuildsBefore = LayoutPlan::PlannedRebuilds(), walksBefore = CanvasUpdate::PlannedWalks();
  const Graphic* meshPlanned = ImageAt(planned, 2, 0);
  const Graphic* meshGeneral = ImageAt(general, 2, 0);
  for (const auto& [name, change] : steps) {
    change(planned);
    change(general);
    Canvas::ForceUpdateCanvases();
    ExpectSameTree(planned.canvas->transform(), general.canvas->transform(), name);
    ExpectSameDrawing(planned, general, name);
    ExpectSameMesh(meshPlanned, meshGeneral, name);
  }
  // The planned twin took the plans wherever they apply: its layout on every
  // rebuild but the one with a disabled group (and none is due after a plain
  // transform is added), its drawing until that plain transform joined it.
  // The general twin never did.
  EXPECT_EQ(LayoutPlan::PlannedRebuilds() - rebuildsBefore, 18);
  EXPECT_EQ(CanvasUpdate::PlannedWalks() - walksBefore, 17);
}

// Alone (no other graphic rebuilds between frames), a planned screen marks
// its images dirty once and then leaves them: each still answers with the
// mesh of its current rect after frames drawn from kept values.
TEST_F(PlanTest, ImagesLeftDirtyStillAnswerWithTheirCurrentMesh) {
  Twin planned = Build(false, true);
  const int widths[] = {800, 640, 700, 655, 801};
  for (int w : widths) {
    Screen::SetResolution(w, 600, false);
    Canvas::ForceUpdateCanvases();
  }
  int checked = 0;
  for (const CanvasGraphicEntry& e : planned.canvas->graphicsInOrder()) {
    if (!dynamic_cast<const ui::Image*>(e.graphic)) continue;  // the teeth
    const Rect r = e.graphic->rectTransform()->rect();
    const auto& v = e.graphic->cachedVertices();
    ASSERT_EQ(v.size(), 4u) << e.graphic->gameObject()->name();
    EXPECT_EQ(v[0].position.x, r.x) << e.graphic->gameObject()->name();
    EXPECT_EQ(v[0].position.y, r.y) << e.graphic->gameObject()->name();
    EXPECT_EQ(v[2].position.x, r.x + r.width) << e.graphic->gameObject()->name();
    EXPECT_EQ(v[2].position.y, r.y + r.height) << e.graphic->gameObject()->name();
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
