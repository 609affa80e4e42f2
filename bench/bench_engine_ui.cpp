// A screen of 2,000 UI elements (a column of 40 rows, each a row group of 49
// images) rebuilt after the screen width changed: layout, meshes and the
// canvas's batched vertices.
//
// The baseline is a plain loop over flat arrays (no objects, no virtual calls)
// holding the inputs the screen holds: per element anchorMin/anchorMax, pivot,
// anchoredPosition, sizeDelta and parent index (elements in parent-first
// order, children of one parent contiguous); per layout group its kind
// (horizontal or vertical), padding, spacing, child alignment and the
// child-control / force-expand flags; per image its colour. Each iteration it
//  1. sizes the root to the screen (the canvas's anchors, pivot placement);
//  2. per axis, horizontal then vertical: gathers every group's total min /
//     preferred / flexible size children first (a controlled child reports its
//     own group's totals, an image 0 / 0 / unset; an uncontrolled child its
//     sizeDelta), then, parents first, computes each group's rect size from its
//     anchors and lays out its children with the horizontal / vertical group
//     algorithm (surplus, flexible share, alignment, min-preferred lerp),
//     writing their anchors, anchoredPosition and sizeDelta along that axis as
//     inset-from-edge layout does;
//  3. computes every rect (anchor math against the parent's size) and its
//     canvas position (the parent's plus the local position from the anchor
//     reference point; the screen has unit scale and no rotation);
//  4. writes 4 vertices per image (corners bottom-left, top-left, top-right,
//     bottom-right; its colour; uv 0..1) into one array.
// Set-up checks that the baseline's vertices equal the canvas's batched ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/GfxDevice.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"

namespace {

constexpr int kRows = 40, kCols = 49;
constexpr float kRowHeight = 40, kSpacing = 4, kHeight = 1920;

engine::Color CellColor(int r, int c) { return {c / 49.0f, r / 40.0f, 0.5f, 1}; }

struct Screen2k {
  engine::Canvas* canvas = nullptr;
  Screen2k() {
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    engine::Screen::SetResolution(1080, 1920, false);
    auto* go = engine::GameObject::Create("Canvas");
    go->AddComponent<engine::RectTransform>();
    canvas = go->AddComponent<engine::Canvas>();
    auto* column = engine::GameObject::Create("Column", go);
    auto* crt = column->AddComponent<engine::RectTransform>();
    crt->SetAnchorMin({0, 0});
    crt->SetAnchorMax({1, 1});
    crt->SetSizeDelta({0, 0});
    auto* v = column->AddComponent<engine::VerticalLayoutGroup>();
    v->SetChildForceExpandHeight(false);
    v->SetChildControlHeight(false);
    v->SetSpacing(kSpacing);
    for (int r = 0; r < kRows; ++r) {
      auto* row = engine::GameObject::Create("Row", column);
      auto* rrt = row->AddComponent<engine::RectTransform>();
      rrt->SetSizeDelta({100, kRowHeight});
      auto* h = row->AddComponent<engine::HorizontalLayoutGroup>();
      h->SetSpacing(kSpacing);
      for (int c = 0; c < kCols; ++c) {
        auto* cell = engine::GameObject::Create("Cell", row);
        cell->AddComponent<engine::RectTransform>();
        cell->AddComponent<engine::ui::Image>()->SetColor(CellColor(r, c));
      }
    }
    engine::Canvas::ForceUpdateCanvases();
  }
};

Screen2k& TheScreen() {
  static Screen2k screen;
  return screen;
}

// --- the plain loop ---

struct V2 {
  float x, y;
};
enum : uint8_t { kNoGroup = 0, kHorizontal = 1, kVertical = 2 };

struct FlatScreen {
  // Per element, parent-first.
  std::vector<V2> anchorMin, anchorMax, pivot, anchoredPos, sizeDelta, size, pos;
  std::vector<int> parent, firstChild, childCount, group, image;  // group / image: index or -1
  // Per group.
  std::vector<uint8_t> kind, alignment, control[2], expand[2];
  std::vector<int> padLeft, padRight, padTop, padBottom;
  std::vector<float> spacing, totalMin[2], totalPref[2], totalFlex[2];
  // Per image.
  std::vector<engine::Color32> color;
  std::vector<engine::gfx::Vertex> out;

  int Add(int parentIndex) {
    const int i = static_cast<int>(parent.size());
    anchorMin.push_back({0.5f, 0.5f}), anchorMax.push_back({0.5f, 0.5f}), pivot.push_back({0.5f, 0.5f});
    anchoredPos.push_back({0, 0}), sizeDelta.push_back({100, 100}), size.push_back({0, 0}), pos.push_back({0, 0});
    parent.push_back(parentIndex), firstChild.push_back(-1), childCount.push_back(0);
    group.push_back(-1), image.push_back(-1);
    if (parentIndex >= 0) {
      if (firstChild[parentIndex] < 0) firstChild[parentIndex] = i;
      ++childCount[parentIndex];
    }
    return i;
  }
  int AddGroup(int element, uint8_t k, float space, bool controlW, bool controlH, bool expandW, bool expandH) {
    const int g = static_cast<int>(kind.size());
    kind.push_back(k), alignment.push_back(0), spacing.push_back(space);
    control[0].push_back(controlW), control[1].push_back(controlH);
    expand[0].push_back(expandW), expand[1].push_back(expandH);
    padLeft.push_back(0), padRight.push_back(0), padTop.push_back(0), padBottom.push_back(0);
    for (int a = 0; a < 2; ++a) totalMin[a].push_back(0), totalPref[a].push_back(0), totalFlex[a].push_back(0);
    group[element] = g;
    return g;
  }
  void AddImage(int element, engine::Color32 c) {
    image[element] = static_cast<int>(color.size());
    color.push_back(c);
  }
};

// Axes are template arguments: each pass is compiled for its axis, as a hand-written loop would be.
template <int axis>
float& At(V2& v) {
  if constexpr (axis == 0) return v.x; else return v.y;
}
template <int axis>
float At(const V2& v) {
  if constexpr (axis == 0) return v.x; else return v.y;
}

FlatScreen MakeFlat() {
  FlatScreen f;
  const int root = f.Add(-1);
  const int column = f.Add(root);
  f.anchorMin[column] = {0, 0}, f.anchorMax[column] = {1, 1}, f.sizeDelta[column] = {0, 0};
  f.AddGroup(column, kVertical, kSpacing, true, false, true, false);
  for (int r = 0; r < kRows; ++r) {
    const int row = f.Add(column);
    f.sizeDelta[row] = {100, kRowHeight};
    f.AddGroup(row, kHorizontal, kSpacing, true, true, true, true);
  }
  // Cells after their rows keep each row's children contiguous.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) f.AddImage(f.Add(2 + r), engine::Color32(CellColor(r, c)));
  f.out.resize(f.color.size() * 4);
  return f;
}

// The sizes one child reports to its group along an axis.
template <int axis>
void ChildSizes(const FlatScreen& f, int child, int g, float* mn, float* pr, float* fl) {
  if (!f.control[axis][g]) {
    *mn = *pr = At<axis>(f.sizeDelta[child]), *fl = 0;
  } else if (const int cg = f.group[child]; cg >= 0) {
    *mn = f.totalMin[axis][cg], *pr = std::max(f.totalPref[axis][cg], *mn), *fl = f.totalFlex[axis][cg];
  } else {
    *mn = 0, *pr = 0, *fl = 0;  // an image without a sprite prefers nothing, flexible unset
  }
  if (f.expand[axis][g]) *fl = std::max(*fl, 1.0f);
}

template <int axis>
void CalcGroup(FlatScreen& f, int e) {
  const int g = f.group[e];
  const bool along = (f.kind[g] == kVertical) == (axis == 1);
  const float pad = axis == 0 ? f.padLeft[g] + f.padRight[g] : f.padTop[g] + f.padBottom[g];
  float tmin = pad, tpref = pad, tflex = 0;
  for (int c = f.firstChild[e], end = c + f.childCount[e]; c < end; ++c) {
    float mn, pr, fl;
    ChildSizes<axis>(f, c, g, &mn, &pr, &fl);
    if (along) {
      tmin += mn + f.spacing[g], tpref += pr + f.spacing[g], tflex += fl;
    } else {
      tmin = std::max(mn + pad, tmin), tpref = std::max(pr + pad, tpref), tflex = std::max(fl, tflex);
    }
  }
  if (along && f.childCount[e] > 0) tmin -= f.spacing[g], tpref -= f.spacing[g];
  f.totalMin[axis][g] = tmin, f.totalPref[axis][g] = std::max(tmin, tpref), f.totalFlex[axis][g] = tflex;
}

// Inset from the left (axis 0) or top (axis 1) edge of the parent, as layout groups place children.
template <int axis>
void PlaceChild(FlatScreen& f, int c, float inset, float sz) {
  const float anchor = axis == 0 ? 0.0f : 1.0f;
  At<axis>(f.anchorMin[c]) = anchor, At<axis>(f.anchorMax[c]) = anchor, At<axis>(f.sizeDelta[c]) = sz;
  const float pv = At<axis>(f.pivot[c]);
  At<axis>(f.anchoredPos[c]) = axis == 0 ? inset + sz * pv : -inset - sz * (1.0f - pv);
}

template <int axis>
void SetGroup(FlatScreen& f, int e) {
  const int g = f.group[e];
  const float size = At<axis>(f.size[e]);
  const bool control = f.control[axis][g];
  const float pad = axis == 0 ? f.padLeft[g] + f.padRight[g] : f.padTop[g] + f.padBottom[g];
  const float padStart = axis == 0 ? f.padLeft[g] : f.padTop[g];
  const float align = axis == 0 ? (f.alignment[g] % 3) * 0.5f : (f.alignment[g] / 3) * 0.5f;
  auto startOffset = [&](float required) { return padStart + (size - (required + pad)) * align; };
  const int first = f.firstChild[e], end = first + f.childCount[e];
  if ((f.kind[g] == kVertical) != (axis == 1)) {
    for (int c = first; c < end; ++c) {
      float mn, pr, fl;
      ChildSizes<axis>(f, c, g, &mn, &pr, &fl);
      const float required = std::clamp(size - pad, mn, fl > 0 ? std::max(size, mn) : std::max(pr, mn));
      const float start = startOffset(required);
      if (control)
        PlaceChild<axis>(f, c, start, required);
      else
        PlaceChild<axis>(f, c, start + (required - At<axis>(f.sizeDelta[c])) * align, At<axis>(f.sizeDelta[c]));
    }
    return;
  }
  const float tmin = f.totalMin[axis][g], tpref = f.totalPref[axis][g], tflex = f.totalFlex[axis][g];
  float p = padStart, flexMul = 0;
  if (size - tpref > 0) {
    if (tflex == 0)
      p = startOffset(tpref - pad);
    else if (tflex > 0)
      flexMul = (size - tpref) / tflex;
  }
  const float lerp = tmin != tpref ? std::clamp((size - tmin) / (tpref - tmin), 0.0f, 1.0f) : 0.0f;
  for (int c = first; c < end; ++c) {
    float mn, pr, fl;
    ChildSizes<axis>(f, c, g, &mn, &pr, &fl);
    const float childSize = mn + (pr - mn) * lerp + fl * flexMul;
    if (control)
      PlaceChild<axis>(f, c, p, childSize);
    else
      PlaceChild<axis>(f, c, p + (childSize - At<axis>(f.sizeDelta[c])) * align, At<axis>(f.sizeDelta[c]));
    p += childSize + f.spacing[g];
  }
}

template <int axis>
float SizeAlong(const FlatScreen& f, int e) {
  const float ps = At<axis>(f.size[f.parent[e]]);
  return ps * (At<axis>(f.anchorMax[e]) - At<axis>(f.anchorMin[e])) + At<axis>(f.sizeDelta[e]);
}

template <int axis>
void LayoutAxis(FlatScreen& f, int n) {
  for (int e = n - 1; e >= 1; --e)
    if (f.group[e] >= 0) CalcGroup<axis>(f, e);
  for (int e = 1; e < n; ++e) {
    At<axis>(f.size[e]) = SizeAlong<axis>(f, e);
    if (f.group[e] >= 0) SetGroup<axis>(f, e);
  }
}

void FlatRebuild(FlatScreen& f, float width, float height) {
  const int n = static_cast<int>(f.parent.size());
  // The root canvas: screen-sized, its pivot placed at the screen's pivot point.
  f.sizeDelta[0] = {width, height}, f.size[0] = {width, height};
  f.pos[0] = {width * f.pivot[0].x, height * f.pivot[0].y};
  LayoutAxis<0>(f, n);
  LayoutAxis<1>(f, n);
  engine::gfx::Vertex* v = f.out.data();
  for (int e = 1; e < n; ++e) {
    const int p = f.parent[e];
    const V2 ps = f.size[p], amin = f.anchorMin[e], amax = f.anchorMax[e], pv = f.pivot[e], ppv = f.pivot[p];
    const V2 sz{ps.x * (amax.x - amin.x) + f.sizeDelta[e].x, ps.y * (amax.y - amin.y) + f.sizeDelta[e].y};
    f.size[e] = sz;
    f.pos[e] = {f.pos[p].x + (ps.x * (amin.x + (amax.x - amin.x) * pv.x - ppv.x) + f.anchoredPos[e].x),
                f.pos[p].y + (ps.y * (amin.y + (amax.y - amin.y) * pv.y - ppv.y) + f.anchoredPos[e].y)};
    if (f.image[e] < 0) continue;
    const float x0 = -pv.x * sz.x, y0 = -pv.y * sz.y;
    const float l = x0 + f.pos[e].x, b = y0 + f.pos[e].y, r = x0 + sz.x + f.pos[e].x, t = y0 + sz.y + f.pos[e].y;
    const engine::Color32 c = f.color[f.image[e]];
    *v++ = {l, b, 0, c.r, c.g, c.b, c.a, 0, 0};
    *v++ = {l, t, 0, c.r, c.g, c.b, c.a, 0, 1};
    *v++ = {r, t, 0, c.r, c.g, c.b, c.a, 1, 1};
    *v++ = {r, b, 0, c.r, c.g, c.b, c.a, 1, 0};
  }
}

// The canvas's batched vertices against the plain loop's, at one width.
bool SameVertices(FlatScreen& f, int width) {
  engine::Screen::SetResolution(width, static_cast<int>(kHeight), false);
  engine::Canvas::ForceUpdateCanvases();
  FlatRebuild(f, static_cast<float>(width), kHeight);
  size_t count = 0;
  const engine::gfx::Vertex* got = engine::CanvasUpdate::BatchedVertices(TheScreen().canvas, &count);
  if (count != f.out.size()) {
    std::fprintf(stderr, "vertex count %zu, expected %zu\n", count, f.out.size());
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    const engine::gfx::Vertex &a = got[i], &b = f.out[i];
    if (std::fabs(a.x - b.x) > 1e-3f || std::fabs(a.y - b.y) > 1e-3f || a.z != b.z || a.r != b.r || a.g != b.g ||
        a.b != b.b || a.a != b.a || a.u != b.u || a.v != b.v) {
      std::fprintf(stderr, "vertex %zu: (%g, %g) rgba %d %d %d %d uv %g %g, expected (%g, %g) %d %d %d %d %g %g\n", i,
                   a.x, a.y, a.r, a.g, a.b, a.a, a.u, a.v, b.x, b.y, b.r, b.g, b.b, b.a, b.u, b.v);
      return false;
    }
  }
  return true;
}

void UiHearth(benchmark::State& state) {
  TheScreen();
  int width = 1080;
  for (auto _ : state) {
    width = width == 1080 ? 1081 : 1080;  // every rectangle and vertex changes
    engine::Screen::SetResolution(width, 1920, false);
    engine::Canvas::ForceUpdateCanvases();
  }
  state.counters["elements"] = kRows * kCols + kRows;
  state.counters["limit"] = 2.0;
}

void UiBaseline(benchmark::State& state) {
  TheScreen();
  static FlatScreen flat = MakeFlat();
  if (!SameVertices(flat, 1080) || !SameVertices(flat, 1081) || !SameVertices(flat, 1080)) {
    state.SkipWithError("the plain loop's vertices differ from the canvas's");
    return;
  }
  int width = 1080;
  for (auto _ : state) {
    width = width == 1080 ? 1081 : 1080;
    FlatRebuild(flat, static_cast<float>(width), kHeight);
    benchmark::DoNotOptimize(flat.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["elements"] = kRows * kCols + kRows;
  state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(UiBaseline)->Name("UiRebuild2k/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(UiHearth)->Name("UiRebuild2k/hearth")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
