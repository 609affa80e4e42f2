// Tweens and legacy animation clips against plain loops doing the same work:
// 10,000 float tweens vs computing the eased values, 10,000 transform moves vs
// writing the same positions, 1,000 clips of 20 curves vs evaluating the curves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "lib/tween/Shortcuts.h"
#include "lib/tween/Tweens.h"

#ifndef BENCH_TWEENS
#define BENCH_TWEENS 10000
#endif

namespace {

constexpr int kTweens = BENCH_TWEENS;
constexpr float kDt = 0.016f;
constexpr float kDuration = 1.0f;

void Fresh() {
  engine::Log::SetConsoleEnabled(false);
  engine::Engine::Reset();
  tween::Tweens::KillAll();
  tween::TweenManager::Instance().Compact();
}

// The same per-value work a tween does, over the least state that work
// needs: advance, wrap the loop, ease, write.
struct PlainTween {
  float start, change, duration, elapsed;
  tween::Ease ease;
  float* out;
};

void FloatTweensBaseline(benchmark::State& state) {
  std::vector<float> values(kTweens);
  std::vector<PlainTween> plain(kTweens);
  for (int i = 0; i < kTweens; ++i) plain[i] = {0, 10, kDuration, 0, tween::Ease::OutQuad, &values[i]};
  for (auto _ : state) {
    for (auto& p : plain) {
      p.elapsed += kDt;
      if (p.elapsed >= p.duration) p.elapsed -= p.duration;
      *p.out = p.start + p.change * tween::Evaluate(p.ease, p.elapsed, p.duration);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
}

void FloatTweensHearth(benchmark::State& state) {
  Fresh();
  std::vector<float> values(kTweens);
  for (int i = 0; i < kTweens; ++i)
    tween::Tweens::To(&values[i], 10.0f, kDuration).SetEase(tween::Ease::OutQuad).SetLoops(-1);
  auto& manager = tween::TweenManager::Instance();
  for (auto _ : state) {
    manager.Update(kDt, kDt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
  state.counters["limit"] = 1.5;
  Fresh();
}

std::vector<engine::Transform*> MakeTransforms() {
  Fresh();
  std::vector<engine::Transform*> out;
  out.reserve(kTweens);
  for (int i = 0; i < kTweens; ++i) out.push_back(engine::GameObject::Create("Mover")->transform());
  return out;
}

void TransformMovesBaseline(benchmark::State& state) {
  auto transforms = MakeTransforms();
  std::vector<float> elapsed(kTweens);
  const engine::Vector3 start{0, 0, 0}, change{5, 3, 0};
  for (auto _ : state) {
    for (int i = 0; i < kTweens; ++i) {
      elapsed[i] += kDt;
      if (elapsed[i] >= kDuration) elapsed[i] -= kDuration;
      float f = tween::Evaluate(tween::Ease::OutQuad, elapsed[i], kDuration);
      transforms[i]->SetLocalPosition(start + change * f);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
  Fresh();
}

void TransformMovesHearth(benchmark::State& state) {
  auto transforms = MakeTransforms();
  for (auto* t : transforms) tween::LocalMove(t, {5, 3, 0}, kDuration).SetEase(tween::Ease::OutQuad).SetLoops(-1);
  auto& manager = tween::TweenManager::Instance();
  for (auto _ : state) {
    manager.Update(kDt, kDt);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
  state.counters["limit"] = 2.0;
  Fresh();
}

constexpr int kClips = 1000;
constexpr int kCurves = 20;
constexpr int kKeys = 6;

std::vector<std::shared_ptr<engine::AnimationClip>> MakeClips() {
  std::vector<std::shared_ptr<engine::AnimationClip>> clips;
  for (int c = 0; c < kClips; ++c) {
    auto clip = std::make_shared<engine::AnimationClip>();
    for (int k = 0; k < kCurves; ++k) {
      std::vector<engine::Keyframe> keys;
      for (int j = 0; j < kKeys; ++j)
        keys.push_back({j * 0.2f, std::sin(static_cast<float>(c + k + j)), 0.5f, -0.5f, engine::KeyInterpolation::Hermite});
      clip->SetCurve("", engine::CurveProperty::LocalPositionX, engine::AnimationCurve(keys));
    }
    clip->SetWrapMode(engine::WrapMode::Loop);
    clips.push_back(clip);
  }
  return clips;
}

// A hand-written Hermite evaluation over the same keys: search, then the cubic.
inline float PlainCurve(const std::vector<engine::Keyframe>& keys, float t) {
  size_t hi = 1;
  while (hi < keys.size() - 1 && keys[hi].time <= t) ++hi;
  const auto& a = keys[hi - 1];
  const auto& b = keys[hi];
  float dt = b.time - a.time, s = (t - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * a.outTangent * dt + (-2 * s3 + 3 * s2) * b.value +
         (s3 - s2) * b.inTangent * dt;
}

void ClipSamplingBaseline(benchmark::State& state) {
  auto clips = MakeClips();
  std::vector<float> out(kCurves);
  float time = 0;
  for (auto _ : state) {
    time += kDt;
    float t = std::fmod(time, 1.0f);
    for (auto& clip : clips)
      for (int k = 0; k < kCurves; ++k) out[k] = PlainCurve(clip->curves()[k].curve.keys(), t);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kClips);
}

void ClipSamplingHearth(benchmark::State& state) {
  auto clips = MakeClips();
  std::vector<float> out(kCurves);
  float time = 0;
  for (auto _ : state) {
    time += kDt;
    for (auto& clip : clips) clip->EvaluateCurves(engine::WrapTime(time, clip->length(), clip->wrapMode()), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kClips);
  state.counters["limit"] = 2.0;
}

BENCHMARK(FloatTweensBaseline)->Name("FloatTweens10k/baseline");
BENCHMARK(FloatTweensHearth)->Name("FloatTweens10k/hearth");
BENCHMARK(TransformMovesBaseline)->Name("TransformMoves10k/baseline");
BENCHMARK(TransformMovesHearth)->Name("TransformMoves10k/hearth");
BENCHMARK(ClipSamplingBaseline)->Name("ClipSampling1k/baseline");
BENCHMARK(ClipSamplingHearth)->Name("ClipSampling1k/hearth");

}  // namespace

BENCHMARK_MAIN();
