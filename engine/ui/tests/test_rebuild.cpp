// The canvas rebuild's shortcuts give what the general paths give: batched
// vertices against world corners (moved, rotated and scaled elements), quad
// meshes against OnPopulateMesh, children of resized groups placed once the
// layout pass ends, cached child sizes with reversed arrangement, and no
// allocation once a screen has been rebuilt before.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/GfxDevice.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"

using namespace engine;

// Counts allocations (not under the address sanitizer, which owns operator new).
#if !defined(__SANITIZE_ADDRESS__)
#define HEARTH_COUNT_NEWS 1
namespace {
std::atomic<long> g_news{0};
}
void* operator new(size_t n) {
  ++g_news;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    Engine::Reset();
    Screen::SetResolution(800, 600, false);
    auto* go = GameObject::Create("Canvas");
    go->AddComponent<RectTransform>();
    canvas = go->AddComponent<Canvas>();
  }
  void TearDown() override { Engine::Reset(); }

  RectTransform* Child(GameObject* parent, const char* name) {
    return GameObject::Create(name, parent)->AddComponent<RectTransform>();
  }
  ui::Image* ImageOn(RectTransform* rt, Color c = Color::white()) {
    auto* img = rt->gameObject()->AddComponent<ui::Image>();
    img->SetColor(c);
    return img;
  }
  // The canvas's batched vertices, 4 per drawn quad.
  std::vector<gfx::Vertex> Batched() {
    Canvas::ForceUpdateCanvases();
    size_t n = 0;
    const gfx::Vertex* v = CanvasUpdate::BatchedVertices(canvas, &n);
    return v ? std::vector<gfx::Vertex>(v, v + n) : std::vector<gfx::Vertex>();
  }
  // The 4 batched vertices starting at `first` sit on the rect's world corners.
  static void ExpectOnCorners(const std::vector<gfx::Vertex>& v, size_t first, const RectTransform* rt) {
    ASSERT_GE(v.size(), first + 4);
    Vector3 c[4];
    rt->GetWorldCorners(c);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(v[first + k].x, c[k].x, 1e-3) << rt->gameObject()->name() << " corner " << k;
      EXPECT_NEAR(v[first + k].y, c[k].y, 1e-3) << rt->gameObject()->name() << " corner " << k;
      EXPECT_NEAR(v[first + k].z, c[k].z, 1e-3) << rt->gameObject()->name() << " corner " << k;
    }
  }
  Canvas* canvas = nullptr;
};

TEST_F(RebuildTest, BatchedVerticesFollowMovedRotatedAndScaledElements) {
  GameObject* root = canvas->gameObject();
  auto* moved = Child(root, "Moved");
  moved->SetAnchoredPosition({30, -40});
  ImageOn(moved);
  auto* rotated = Child(root, "Rotated");
  rotated->SetLocalEulerAngles({0, 0, 30});
  auto* inner = Child(rotated->gameObject(), "InnerOfRotated");  // translated only, under a rotation
  inner->SetAnchoredPosition({50, 10});
  inner->SetSizeDelta({20, 30});
  ImageOn(inner);
  auto* scaled = Child(root, "Scaled");
  scaled->SetLocalScale({2, 0.5f, 1});
  scaled->SetAnchoredPosition({-100, 0});
  ImageOn(scaled);
  std::vector<gfx::Vertex> v = Batched();
  ASSERT_EQ(v.size(), 12u);
  ExpectOnCorners(v, 0, moved);
  ExpectOnCorners(v, 4, inner);
  ExpectOnCorners(v, 8, scaled);
  // Moving an ancestor moves what is drawn under it on the next update.
  rotated->SetAnchoredPosition({5, 5});
  v = Batched();
  ExpectOnCorners(v, 4, inner);
  // The graphics' screen rectangles are the same corners' bounds.
  for (const CanvasGraphicEntry& e : canvas->graphicsInOrder()) {
    Rect want = RectTransformUtility::ScreenRect(e.graphic->rectTransform(), nullptr);
    EXPECT_NEAR(e.screenRect.x, want.x, 1e-3);
    EXPECT_NEAR(e.screenRect.y, want.y, 1e-3);
    EXPECT_NEAR(e.screenRect.width, want.width, 1e-3);
    EXPECT_NEAR(e.screenRect.height, want.height, 1e-3);
  }
}

// Draws like Image::OnPopulateMesh but is not an Image, so it takes the general path.
class PlainQuad : public ui::Image {};

TEST_F(RebuildTest, QuadMeshesEqualTheGeneralMeshAndAreFilledOnDemand) {
  GameObject* root = canvas->gameObject();
  auto* a = Child(root, "A");
  a->SetSizeDelta({40, 20});
  a->SetPivot({0, 1});
  auto* quad = ImageOn(a, {1, 0.5f, 0.25f, 1});
  auto* b = Child(root, "B");
  b->SetSizeDelta({40, 20});
  b->SetPivot({0, 1});
  auto* general = b->gameObject()->AddComponent<PlainQuad>();
  general->SetColor({1, 0.5f, 0.25f, 1});
  Canvas::ForceUpdateCanvases();
  ASSERT_NE(quad->cachedQuad(), nullptr);
  EXPECT_EQ(general->cachedQuad(), nullptr);
  const auto& qv = quad->cachedVertices();
  const auto& gv = general->cachedVertices();
  ASSERT_EQ(qv.size(), gv.size());
  for (size_t i = 0; i < qv.size(); ++i) {
    EXPECT_EQ(qv[i].position.x, gv[i].position.x) << i;
    EXPECT_EQ(qv[i].position.y, gv[i].position.y) << i;
    EXPECT_EQ(qv[i].uv0.x, gv[i].uv0.x) << i;
    EXPECT_EQ(qv[i].uv0.y, gv[i].uv0.y) << i;
    EXPECT_EQ(qv[i].color, gv[i].color) << i;
  }
  EXPECT_EQ(quad->cachedIndices(), general->cachedIndices());
  // Resized: the quad follows, and so does the mesh read from it.
  a->SetSizeDelta({80, 20});
  Canvas::ForceUpdateCanvases();
  EXPECT_NEAR(quad->cachedVertices()[2].position.x, 80, 1e-4);
  // Tinting applies to quads as to any mesh.
  quad->CrossFadeColor({0, 0, 0, 1}, 0, true, true);
  std::vector<gfx::Vertex> v = Batched();
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0].r, 0);
  EXPECT_EQ(v[4].r, 255);
}

TEST_F(RebuildTest, ChildrenOfResizedGroupsArePlacedWhenTheLayoutPassEnds) {
  // A row sets its cells' widths; each cell holds a stretched child and a
  // corner-anchored one that no group lays out.
  GameObject* root = canvas->gameObject();
  auto* row = Child(root, "Row");
  row->SetAnchorMin({0, 0});
  row->SetAnchorMax({1, 1});
  row->SetSizeDelta({0, 0});
  row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  RectTransform* fill[2];
  RectTransform* corner[2];
  for (int i = 0; i < 2; ++i) {
    auto* cell = Child(row->gameObject(), "Cell");
    fill[i] = Child(cell->gameObject(), "Fill");
    fill[i]->SetAnchorMin({0, 0});
    fill[i]->SetAnchorMax({1, 1});
    fill[i]->SetSizeDelta({-10, -10});
    corner[i] = Child(cell->gameObject(), "Corner");
    corner[i]->SetAnchorMin({1, 1});
    corner[i]->SetAnchorMax({1, 1});
    corner[i]->SetSizeDelta({8, 8});
    // The corner of a cell is drawn where its parent's top-right corner is.
    ImageOn(corner[i]);
  }
  for (int width : {800, 640}) {
    Screen::SetResolution(width, 600, false);
    std::vector<gfx::Vertex> v = Batched();
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(fill[i]->rect().width, width / 2.0f - 10, 1e-3) << width;
      EXPECT_NEAR(fill[i]->rect().height, 590, 1e-3) << width;
      // Local positions are current too: the cell's right edge is at width / 2 * (i + 1).
      Vector3 c[4];
      corner[i]->GetWorldCorners(c);
      EXPECT_NEAR(c[2].x, width / 2.0f * (i + 1) + 4, 1e-3) << width;
      EXPECT_NEAR(c[2].y, 600 + 4, 1e-3) << width;
      ExpectOnCorners(v, static_cast<size_t>(i) * 4, corner[i]);
    }
  }
}

TEST_F(RebuildTest, ReversedRowsUseEachChildsOwnSizes) {
  GameObject* root = canvas->gameObject();
  auto* row = Child(root, "Row");
  row->SetAnchorMin({0, 0});
  row->SetAnchorMax({0, 0});
  row->SetPivot({0, 0});
  row->SetSizeDelta({300, 50});
  auto* h = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  h->SetChildForceExpandWidth(false);
  h->SetReverseArrangement(true);
  const float prefs[] = {50, 100, 30};
  RectTransform* cells[3];
  for (int i = 0; i < 3; ++i) {
    cells[i] = Child(row->gameObject(), "Cell");
    cells[i]->gameObject()->AddComponent<LayoutElement>()->SetPreferredWidth(prefs[i]);
  }
  Canvas::ForceUpdateCanvases();
  // Reversed: the last child first, each as wide as it prefers.
  EXPECT_NEAR(cells[2]->localPosition().x + cells[2]->rect().x, 0, 1e-3);
  EXPECT_NEAR(cells[2]->rect().width, 30, 1e-3);
  EXPECT_NEAR(cells[1]->localPosition().x + cells[1]->rect().x, 30, 1e-3);
  EXPECT_NEAR(cells[1]->rect().width, 100, 1e-3);
  EXPECT_NEAR(cells[0]->localPosition().x + cells[0]->rect().x, 130, 1e-3);
  EXPECT_NEAR(cells[0]->rect().width, 50, 1e-3);
  // Changed sizes are gathered again on the next pass.
  cells[1]->GetComponent<LayoutElement>()->SetPreferredWidth(10);
  Canvas::ForceUpdateCanvases();
  EXPECT_NEAR(cells[1]->rect().width, 10, 1e-3);
  EXPECT_NEAR(cells[0]->localPosition().x + cells[0]->rect().x, 40, 1e-3);
}

TEST_F(RebuildTest, RebuildingALaidOutScreenAllocatesNothing) {
#ifndef HEARTH_COUNT_NEWS
  GTEST_SKIP() << "allocations are not counted under the address sanitizer";
#else
  GameObject* root = canvas->gameObject();
  auto* column = Child(root, "Column");
  column->SetAnchorMin({0, 0});
  column->SetAnchorMax({1, 1});
  column->SetSizeDelta({0, 0});
  column->gameObject()->AddComponent<VerticalLayoutGroup>()->SetSpacing(2);
  for (int r = 0; r < 3; ++r) {
    auto* row = Child(column->gameObject(), "Row");
    row->gameObject()->AddComponent<HorizontalLayoutGroup>()->SetSpacing(2);
    for (int c = 0; c < 5; ++c) ImageOn(Child(row->gameObject(), "Cell"), {c / 5.0f, r / 3.0f, 0, 1});
  }
  // Warm up at both widths: buffers grow to their size once.
  for (int width : {800, 801, 800, 801}) {
    Screen::SetResolution(width, 600, false);
    Canvas::ForceUpdateCanvases();
  }
  long allocations = 0;
  for (int width : {800, 801, 800, 801}) {
    Screen::SetResolution(width, 600, false);
    const long before = g_news.load();
    Canvas::ForceUpdateCanvases();
    allocations += g_news.load() - before;
  }
  EXPECT_EQ(allocations, 0);
  size_t n = 0;
  CanvasUpdate::BatchedVertices(canvas, &n);
  EXPECT_EQ(n, 15u * 4);
#endif
}

}  // namespace
