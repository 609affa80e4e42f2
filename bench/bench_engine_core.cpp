// Per-frame Update dispatch: 10,000 behaviours stepped through the engine,
// against a plain loop of virtual calls over the same objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace {

using namespace engine;

constexpr int kCount = 10000;

class Spinner : public Behaviour {
 public:
  float angle = 0;
  void Update() override { angle += 0.5f; }
};

std::vector<Spinner*> MakeSpinners() {
  Log::SetConsoleEnabled(false);
  Engine::Reset();
  std::vector<Spinner*> out;
  out.reserve(kCount);
  for (int i = 0; i < kCount / 100; ++i) {
    GameObject* go = GameObject::Create("Group");
    for (int j = 0; j < 100; ++j) out.push_back(go->AddComponent<Spinner>());
  }
  Engine::Instance().Step(0.016f);  // runs Start once
  return out;
}

void ComponentUpdateBaseline(benchmark::State& state) {
  std::vector<Spinner*> spinners = MakeSpinners();
  std::vector<Behaviour*> list(spinners.begin(), spinners.end());
  for (auto _ : state) {
    for (Behaviour* b : list) b->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  Engine::Reset();
}

void ComponentUpdateHearth(benchmark::State& state) {
  std::vector<Spinner*> spinners = MakeSpinners();
  Engine& engine = Engine::Instance();
  for (auto _ : state) {
    engine.Step(0.016f);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.counters["limit"] = 2.0;  // at most twice the plain loop
  Engine::Reset();
}

BENCHMARK(ComponentUpdateBaseline)->Name("ComponentUpdate10k/baseline");
BENCHMARK(ComponentUpdateHearth)->Name("ComponentUpdate10k/hearth");

}  // namespace

BENCHMARK_MAIN();
