// Raycast over a screen of 2,000 images (20 panels of 100) against a linear
// scan of the same screen rectangles, for the same 64 pointer positions.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace {
using namespace engine;

struct Screenful {
  GraphicRaycaster* raycaster = nullptr;
  std::vector<Rect> rects;  // the same rectangles in drawing order
  std::vector<Vector2> points;

  Screenful() {
    Log::SetConsoleEnabled(false);
    Engine::Reset();
    Screen::SetResolution(1080, 1920, false);
    GameObject* root = GameObject::Create("Canvas");
    root->AddComponent<RectTransform>();
    root->AddComponent<Canvas>();
    raycaster = root->AddComponent<GraphicRaycaster>();
    for (int p = 0; p < 20; ++p) {
      GameObject* panel = GameObject::Create("panel", root);
      auto* prt = panel->AddComponent<RectTransform>();
      prt->SetAnchorMin({0, 0});
      prt->SetAnchorMax({0, 0});
      prt->SetPivot({0, 0});
      prt->SetAnchoredPosition({(p % 4) * 270.0f, (p / 4) * 384.0f});
      prt->SetSizeDelta({270, 384});
      for (int i = 0; i < 100; ++i) {
        GameObject* cell = GameObject::Create("cell", panel);
        auto* rt = cell->AddComponent<RectTransform>();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition({(i % 10) * 27.0f, (i / 10) * 38.4f});
        rt->SetSizeDelta({25, 36});
        cell->AddComponent<ui::Image>();
        rects.push_back(Rect((p % 4) * 270.0f + (i % 10) * 27.0f, (p / 4) * 384.0f + (i / 10) * 38.4f, 25, 36));
      }
    }
    Engine::Instance().Step(1.0f / 60);
    uint32_t seed = 12345;
    for (int i = 0; i < 64; ++i) {
      seed = seed * 1664525u + 1013904223u;
      float x = static_cast<float>(seed % 1080);
      seed = seed * 1664525u + 1013904223u;
      points.push_back({x, static_cast<float>(seed % 1920)});
    }
  }
};

Screenful& S() {
  static Screenful s;
  return s;
}

void RaycastBaseline(benchmark::State& state) {
  auto& s = S();
  std::vector<int> hits;
  hits.reserve(16);
  size_t k = 0;
  for (auto _ : state) {
    Vector2 p = s.points[k++ & 63];
    hits.clear();
    for (size_t i = s.rects.size(); i-- > 0;)
      if (s.rects[i].Contains(p)) hits.push_back(static_cast<int>(i));
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["limit"] = 2.0;
}

void RaycastHearth(benchmark::State& state) {
  auto& s = S();
  PointerEventData data(nullptr);
  std::vector<RaycastResult> hits;
  hits.reserve(16);
  size_t k = 0;
  for (auto _ : state) {
    data.position = s.points[k++ & 63];
    hits.clear();
    s.raycaster->Raycast(data, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(RaycastBaseline)->Name("UiRaycast2k/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(RaycastHearth)->Name("UiRaycast2k/hearth")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
