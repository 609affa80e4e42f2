// Tween library: eases, timing, loops, sequences, paths, effects, control and safe mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "lib/tween/Shortcuts.h"
#include "lib/tween/Tweens.h"

using namespace tween;
using engine::Vector3;

namespace {

class TweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    Tweens::KillAll();
    TweenManager::Instance().Compact();
  }
  void TearDown() override {
    Tweens::KillAll();
    engine::Engine::Reset();
  }
  void Step(int frames, float dt) {
    for (int i = 0; i < frames; ++i) engine::Engine::Instance().Step(dt);
  }
};

constexpr double kPi = 3.14159265358979323846;

struct EaseCase {
  Ease ease;
  double t;  // fraction of the duration
  double expected;
};

// Values computed from the textbook formulas, in double precision.
double Bounce(double t) {
  if (t < 1 / 2.75) return 7.5625 * t * t;
  if (t < 2 / 2.75) return (t -= 1.5 / 2.75, 7.5625 * t * t + 0.75);
  if (t < 2.5 / 2.75) return (t -= 2.25 / 2.75, 7.5625 * t * t + 0.9375);
  return (t -= 2.625 / 2.75, 7.5625 * t * t + 0.984375);
}
const double s = 1.70158;
const EaseCase kEaseCases[] = {
    {Ease::Linear, 0.3, 0.3},
    {Ease::InSine, 0.3, 1 - std::cos(0.3 * kPi / 2)},
    {Ease::OutSine, 0.3, std::sin(0.3 * kPi / 2)},
    {Ease::InOutSine, 0.3, -0.5 * (std::cos(kPi * 0.3) - 1)},
    {Ease::InQuad, 0.3, 0.09},
    {Ease::OutQuad, 0.3, 1 - 0.7 * 0.7},
    {Ease::InOutQuad, 0.3, 2 * 0.09},
    {Ease::InOutQuad, 0.8, 1 - std::pow(-2 * 0.8 + 2, 2) / 2},
    {Ease::InCubic, 0.5, 0.125},
    {Ease::OutCubic, 0.5, 1 - 0.125},
    {Ease::InOutCubic, 0.25, 4 * std::pow(0.25, 3)},
    {Ease::InQuart, 0.5, 0.0625},
    {Ease::OutQuart, 0.5, 1 - 0.0625},
    {Ease::InOutQuart, 0.75, 1 - std::pow(-2 * 0.75 + 2, 4) / 2},
    {Ease::InQuint, 0.5, 0.03125},
    {Ease::OutQuint, 0.5, 1 - 0.03125},
    {Ease::InOutQuint, 0.25, 16 * std::pow(0.25, 5)},
    {Ease::InExpo, 0.5, std::pow(2, 10 * 0.5 - 10)},
    {Ease::OutExpo, 0.5, 1 - std::pow(2, -10 * 0.5)},
    {Ease::InOutExpo, 0.25, std::pow(2, 20 * 0.25 - 10) / 2},
    {Ease::InCirc, 0.5, 1 - std::sqrt(1 - 0.25)},
    {Ease::OutCirc, 0.5, std::sqrt(1 - 0.25)},
    {Ease::InOutCirc, 0.25, (1 - std::sqrt(1 - std::pow(0.5, 2))) / 2},
    {Ease::InBack, 0.5, 0.125 * (s + 1) - 0.25 * s},
    {Ease::OutBack, 0.5, 1 + (s + 1) * std::pow(-0.5, 3) + s * 0.25},
    {Ease::InOutBack, 0.25, (std::pow(0.5, 2) * ((s * 1.525 + 1) * 0.5 - s * 1.525)) / 2},
    {Ease::OutBounce, 0.3, Bounce(0.3)},
    {Ease::OutBounce, 0.8, Bounce(0.8)},
    {Ease::InBounce, 0.3, 1 - Bounce(0.7)},
    {Ease::InOutBounce, 0.75, (1 + Bounce(0.5)) / 2},
    {Ease::OutElastic, 0.5, std::pow(2, -5) * std::sin((0.5 - 0.075) * (2 * kPi) / 0.3) + 1},
    {Ease::InElastic, 0.5, -(std::pow(2, -5) * std::sin((-0.5 - 0.075) * (2 * kPi) / 0.3))},
    {Ease::Unset, 0.3, 1 - 0.7 * 0.7},
    {Ease::InOutElastic, 0.0, 0.0},
    {Ease::InOutElastic, 1.0, 1.0},
};

TEST_F(TweenTest, EasesMatchTheirFormulas) {
  for (const auto& c : kEaseCases) {
    // Duration 2 seconds: the curves must depend on the fraction only.
    bool elastic = c.ease == Ease::InElastic || c.ease == Ease::OutElastic || c.ease == Ease::InOutElastic;
    float v = Evaluate(c.ease, static_cast<float>(c.t * 2), 2.0f, elastic ? 1.0f : kDefaultOvershoot);
    EXPECT_NEAR(v, c.expected, 1e-5) << EaseName(c.ease) << " at " << c.t;
  }
}

TEST_F(TweenTest, EveryEaseStartsAtZeroAndEndsAtOne) {
  for (int e = 1; e < static_cast<int>(Ease::Flash); ++e) {
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 0, 1), 0, 1e-6) << EaseName(static_cast<Ease>(e));
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 1, 1), 1, 1e-6) << EaseName(static_cast<Ease>(e));
  }
  // Flashes: an odd count ends at the end value, an even count back at the start.
  EXPECT_NEAR(Evaluate(Ease::Flash, 1, 1, 3, 0), 1, 1e-6);
  EXPECT_NEAR(Evaluate(Ease::Flash, 1, 1, 2, 0), 0, 1e-6);
  EXPECT_NEAR(Evaluate(Ease::Flash, 1.0f / 6, 1, 3, 0), 0.5, 1e-5);  // half way up the first swing
  EXPECT_NEAR(Evaluate(Ease::OutFlash, 1, 1, 3, 0), 1, 1e-6);
  EXPECT_EQ(EaseFromName("InOutBounce"), Ease::InOutBounce);
  EXPECT_EQ(static_cast<int>(Ease::InOutFlash), 35);
}

TEST_F(TweenTest, FloatTweenSteppedFrameByFrame) {
  float v = 0;
  int updates = 0, completes = 0, starts = 0;
  Tweens::To(&v, 10.0f, 1.0f).SetEase(Ease::Linear).OnStart([&] { ++starts; }).OnUpdate([&] { ++updates; })
      .OnComplete([&] { ++completes; });
  Step(1, 0.25f);
  EXPECT_FLOAT_EQ(v, 2.5f);
  Step(2, 0.25f);
  EXPECT_FLOAT_EQ(v, 7.5f);
  Step(1, 0.5f);  // overshoots the end: clamps and completes once
  EXPECT_FLOAT_EQ(v, 10.0f);
  Step(2, 0.25f);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(updates, 4);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(Tweens::TotalActive(), 0);  // auto-killed
}

TEST_F(TweenTest, DelayFromRelativeAndSpeedBased) {
  float a = 1, b = 5, c = 2, d = 0;
  Tweens::To(&a, 3.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.5f);
  Tweens::To(&b, 0.0f, 1.0f).From().SetEase(Ease::Linear);  // jumps to 0 now, runs back to 5
  Tweens::To(&c, 4.0f, 1.0f).SetEase(Ease::Linear).SetRelative();
  Tweens::To(&d, 10.0f, 5.0f).SetEase(Ease::Linear).SetSpeedBased();  // 5 units/s: 2 seconds
  EXPECT_FLOAT_EQ(b, 0.0f);
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(a, 1.0f);
  EXPECT_FLOAT_EQ(b, 2.5f);
  EXPECT_FLOAT_EQ(c, 4.0f);
  EXPECT_FLOAT_EQ(d, 2.5f);
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(a, 2.0f);
  EXPECT_FLOAT_EQ(b, 5.0f);
  EXPECT_FLOAT_EQ(c, 6.0f);
  Step(2, 0.5f);
  EXPECT_FLOAT_EQ(d, 10.0f);
}

TEST_F(TweenTest, LoopTypes) {
  float restart = 0, yoyo = 0, inc = 0, endless = 0;
  int steps = 0;
  Tweens::To(&restart, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(2, LoopType::Restart).OnStepComplete([&] { ++steps; });
  Tweens::To(&yoyo, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo);
  Tweens::To(&inc, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(3, LoopType::Incremental);
  auto& e = Tweens::To(&endless, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
  TweenHandle endlessHandle(e);
  Step(1, 1.25f);  // crosses a loop boundary in one frame
  EXPECT_FLOAT_EQ(restart, 0.25f);
  EXPECT_FLOAT_EQ(yoyo, 0.75f);
  EXPECT_FLOAT_EQ(inc, 1.25f);
  EXPECT_EQ(steps, 1);
  Step(1, 1.0f);
  EXPECT_FLOAT_EQ(restart, 1.0f);
  EXPECT_FLOAT_EQ(yoyo, 0.0f);  // even yoyo count ends at the start
  EXPECT_FLOAT_EQ(inc, 2.25f);
  EXPECT_EQ(steps, 2);
  Step(1, 10.0f);
  EXPECT_FLOAT_EQ(inc, 3.0f);
  EXPECT_TRUE(endlessHandle.IsActive());
  EXPECT_NEAR(endless, 0.25f, 1e-4);  // 12.25 s: odd loop, going back
  endlessHandle->Complete();          // endless tweens cannot complete
  EXPECT_TRUE(endlessHandle.IsActive());
}

TEST_F(TweenTest, UnscaledTimeIgnoresTimeScale) {
  float scaled = 0, unscaled = 0;
  engine::Time::SetTimeScale(0.5f);
  Tweens::To(&scaled, 1.0f, 1.0f).SetEase(Ease::Linear);
  Tweens::To(&unscaled, 1.0f, 1.0f).SetEase(Ease::Linear).SetUpdate(true);
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(scaled, 0.25f);
  EXPECT_FLOAT_EQ(unscaled, 0.5f);
}

TEST_F(TweenTest, ControlByHandleTargetAndId) {
  float a = 0, b = 0;
  int killed = 0, completed = 0;
  TweenHandle h = Tweens::To(&a, 1.0f, 1.0f).SetEase(Ease::Linear).SetId(7).OnKill([&] { ++killed; });
  Tweens::To(&b, 1.0f, 2.0f).SetEase(Ease::Linear).SetId("b").OnComplete([&] { ++completed; });
  Step(1, 0.5f);
  EXPECT_EQ(Tweens::Pause(int64_t{7}), 1);
  Step(1, 0.25f);
  EXPECT_FLOAT_EQ(a, 0.5f);
  Tweens::Play(int64_t{7});
  Step(1, 0.25f);
  EXPECT_FLOAT_EQ(a, 0.75f);
  EXPECT_EQ(Tweens::Goto(std::string_view("b"), 0.2f), 1);
  EXPECT_FLOAT_EQ(b, 0.1f);
  EXPECT_EQ(Tweens::Restart(int64_t{7}), 1);
  EXPECT_FLOAT_EQ(a, 0.0f);
  EXPECT_EQ(Tweens::Complete(std::string_view("b")), 1);
  EXPECT_FLOAT_EQ(b, 1.0f);
  EXPECT_EQ(completed, 1);
  h->Kill();
  EXPECT_EQ(killed, 1);
  EXPECT_FALSE(h.IsActive());
  Step(1, 0.1f);
  // The pooled tween is reused: the old handle stays inactive.
  TweenHandle h2 = Tweens::To(&a, 2.0f, 1.0f);
  EXPECT_FALSE(h.IsActive());
  EXPECT_TRUE(h2.IsActive());
  EXPECT_EQ(Tweens::Kill(int64_t{7}), 0);
}

TEST_F(TweenTest, KillByTargetAndDestroyedTargets) {
  auto* go = engine::GameObject::Create("mover");
  auto* other = engine::GameObject::Create("other");
  Move(go->transform(), {10, 0, 0}, 1).SetEase(Ease::Linear);
  Scale(go->transform(), 2.0f, 1);
  auto& keep = Move(other->transform(), {0, 10, 0}, 1).SetEase(Ease::Linear);
  TweenHandle keepHandle(keep);
  int completes = 0;
  keep.OnComplete([&] { ++completes; });
  EXPECT_TRUE(Tweens::IsTweening(go->transform()));
  EXPECT_EQ(Tweens::Kill(go->transform()), 2);
  EXPECT_FALSE(Tweens::IsTweening(go->transform()));
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(go->transform()->position().x, 0.0f);
  // Safe mode: destroying the target kills its tween without touching it.
  engine::Object::DestroyImmediate(other);
  Step(2, 0.5f);
  EXPECT_FALSE(keepHandle.IsActive());
  EXPECT_EQ(completes, 0);
}

// Targets destroyed by another tween's callback in the middle of an update:
// moves before it in the list are looked at next frame, moves after it at once.
TEST_F(TweenTest, TargetsDestroyedDuringAnUpdateAreLookedAt) {
  auto* before = engine::GameObject::Create("before");
  auto* after = engine::GameObject::Create("after");
  TweenHandle first = LocalMove(before->transform(), {4, 0, 0}, 1.0f).SetEase(Ease::Linear).SetLoops(-1);
  float driver = 0;
  bool destroyed = false;
  Tweens::To(&driver, 1.0f, 10.0f).OnUpdate([&] {
    if (driver < 0.01f || destroyed) return;
    destroyed = true;
    engine::Object::DestroyImmediate(before);
    engine::Object::DestroyImmediate(after);
  });
  TweenHandle last = LocalMove(after->transform(), {0, 4, 0}, 1.0f).SetEase(Ease::Linear).SetLoops(-1);
  Step(5, 0.02f);  // all on the lane, targets alive and known so
  ASSERT_TRUE(destroyed);
  EXPECT_FALSE(last.IsActive());
  Step(1, 0.02f);
  EXPECT_FALSE(first.IsActive());
  EXPECT_EQ(Tweens::TotalActive(), 1);
}

TEST_F(TweenTest, LinkedGameObjectKillsOrPauses) {
  auto* link = engine::GameObject::Create("link");
  float a = 0, b = 0;
  TweenHandle ha = Tweens::To(&a, 1.0f, 1.0f).SetEase(Ease::Linear).SetLink(link);
  Tweens::To(&b, 1.0f, 1.0f).SetEase(Ease::Linear).SetLink(link, LinkBehaviour::PauseOnDisable);
  link->SetActive(false);
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(a, 0.5f);
  EXPECT_FLOAT_EQ(b, 0.0f);
  engine::Object::Destroy(link);
  Step(1, 0.1f);
  Step(1, 0.1f);
  EXPECT_FALSE(ha.IsActive());
  EXPECT_EQ(Tweens::TotalActive(), 0);
}

TEST_F(TweenTest, KillFromInsideOwnCallbackIsSafe) {
  float a = 0;
  TweenHandle h;
  h = Tweens::To(&a, 1.0f, 1.0f).OnUpdate([&] { h->Kill(); Tweens::KillAll(); });
  Step(3, 0.1f);
  EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, SequencesPlaceItemsInTime) {
  float a = 0, b = 0, c = 0;
  std::vector<std::string> calls;
  auto& seq = Tweens::MakeSequence();
  seq.Append(Tweens::To(&a, 1.0f, 1.0f).SetEase(Ease::Linear));
  seq.Join(Tweens::To(&b, 2.0f, 0.5f).SetEase(Ease::Linear));
  seq.AppendCallback([&] { calls.push_back("mid"); });
  seq.AppendInterval(0.5f);
  seq.Append(Tweens::To(&c, 3.0f, 1.0f).SetEase(Ease::Linear));
  seq.InsertCallback(0, [&] { calls.push_back("start"); });
  seq.OnComplete([&] { calls.push_back("done"); });
  EXPECT_FLOAT_EQ(seq.Duration(), 2.5f);
  Step(1, 0.25f);
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 1.0f);
  EXPECT_FLOAT_EQ(c, 0.0f);
  Step(1, 1.0f);  // 1.25: past the callback, inside the interval
  EXPECT_FLOAT_EQ(a, 1.0f);
  EXPECT_FLOAT_EQ(b, 2.0f);
  EXPECT_FLOAT_EQ(c, 0.0f);
  Step(1, 0.75f);  // 2.0
  EXPECT_FLOAT_EQ(c, 1.5f);
  Step(1, 1.0f);
  EXPECT_FLOAT_EQ(c, 3.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "mid", "done"}));
  EXPECT_EQ(Tweens::TotalActive(), 0);
}

TEST_F(TweenTest, LoopedAndNestedSequences) {
  float a = 0, b = 0;
  int ticks = 0;
  auto& inner = Tweens::MakeSequence();
  inner.Append(Tweens::To(&b, 1.0f, 0.5f).SetEase(Ease::Linear));
  auto& seq = Tweens::MakeSequence();
  seq.Append(Tweens::To(&a, 1.0f, 1.0f).SetEase(Ease::Linear));
  seq.AppendCallback([&] { ++ticks; });
  seq.Append(inner);
  seq.SetLoops(2, LoopType::Restart);
  Step(1, 1.25f);
  EXPECT_FLOAT_EQ(a, 1.0f);
  EXPECT_FLOAT_EQ(b, 0.5f);
  Step(1, 0.5f);  // 1.75 = second loop at 0.25
  EXPECT_EQ(ticks, 1);
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.0f);  // rewound with the loop
  Step(1, 5.0f);
  EXPECT_EQ(ticks, 2);
  EXPECT_FLOAT_EQ(b, 1.0f);

  float y = 0;
  auto& yo = Tweens::MakeSequence();
  yo.Append(Tweens::To(&y, 1.0f, 1.0f).SetEase(Ease::Linear)).SetLoops(2, LoopType::Yoyo);
  Step(1, 1.5f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  Step(1, 1.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST_F(TweenTest, KillAllFromANestedCallbackOutsideTheFrame) {
  float a = 0, b = 5;
  auto& seq = Tweens::MakeSequence();
  seq.Append(Tweens::To(&a, 1.0f, 1.0f).SetEase(Ease::Linear).OnComplete([] { Tweens::KillAll(); }));
  seq.Append(Tweens::To(&b, 0.0f, 1.0f).From().SetEase(Ease::Linear));  // from-tweens nest too
  EXPECT_EQ(seq.ItemCount(), 2);
  TweenHandle h(seq);
  h->Goto(1.5f);  // not in the frame loop: the kill must wait until the move is over
  EXPECT_FALSE(h.IsActive());
  EXPECT_FLOAT_EQ(a, 1.0f);
  Step(2, 0.5f);
  EXPECT_EQ(Tweens::TotalActive(), 0);
}

TEST_F(TweenTest, PathAtConstantSpeed) {
  auto* go = engine::GameObject::Create("walker");
  // Segments of length 3 and 4 (total 7): constant speed covers 7 units/second.
  std::vector<int> reached;
  MovePath(go->transform(), {{3, 0, 0}, {3, 4, 0}}, 1.0f).SetEase(Ease::Linear);
  static_cast<PathTweener&>(*TweenManager::Instance().Active().back()).OnWaypointChange([&](int i) {
    reached.push_back(i);
  });
  Step(1, 2.0f / 7);
  EXPECT_NEAR(go->transform()->position().x, 2, 1e-4);
  Step(1, 2.0f / 7);
  EXPECT_NEAR(go->transform()->position().x, 3, 1e-4);
  EXPECT_NEAR(go->transform()->position().y, 1, 1e-4);
  Step(1, 1.0f);
  EXPECT_NEAR(go->transform()->position().y, 4, 1e-4);
  EXPECT_EQ(reached, (std::vector<int>{0, 1, 2}));

  // Catmull-Rom passes through its waypoints.
  auto* cr = engine::GameObject::Create("curve");
  auto& p = MovePath(cr->transform(), {{1, 1, 0}, {2, 0, 0}}, 1.0f, PathType::CatmullRom).SetConstantSpeed(false);
  p.SetEase(Ease::Linear);
  Step(1, 0.5f);
  EXPECT_NEAR(cr->transform()->position().x, 1, 1e-4);
  EXPECT_NEAR(cr->transform()->position().y, 1, 1e-4);
}

TEST_F(TweenTest, ShakesAndPunchesReturnToRest) {
  auto* go = engine::GameObject::Create("shaker");
  go->transform()->SetLocalPosition({1, 2, 3});
  SetRandomSeed(42);
  ShakePosition(go->transform(), 1.0f, {1, 1, 0});
  PunchScale(go->transform(), {0.5f, 0.5f, 0.5f}, 1.0f);
  float maxOff = 0;
  for (int i = 0; i < 9; ++i) {
    Step(1, 0.1f);
    Vector3 off = go->transform()->localPosition() - Vector3{1, 2, 3};
    maxOff = std::max(maxOff, off.magnitude());
    EXPECT_NEAR(off.z, 0, 1e-5);
    EXPECT_LE(off.magnitude(), std::sqrt(2.0f) + 1e-4);
  }
  EXPECT_GT(maxOff, 0.05f);
  Step(1, 0.5f);
  EXPECT_NEAR((go->transform()->localPosition() - Vector3{1, 2, 3}).magnitude(), 0, 1e-5);
  EXPECT_NEAR(go->transform()->localScale().x, 1, 1e-5);
}

TEST_F(TweenTest, TextRevealHonoursTags) {
  std::string shown;
  RevealText([&](const std::string& t) { shown = t; }, "<b>héllo</b>", 1.0f, true, "");
  Step(1, 0.4f);
  EXPECT_EQ(shown, "<b>hé</b>");
  Step(1, 0.6f);
  EXPECT_EQ(shown, "<b>héllo</b>");
  RevealText([&](const std::string& t) { shown = t; }, "abcd", 1.0f, false, TextTweener::Digits());
  Step(1, 0.5f);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown.substr(0, 2), "ab");
  EXPECT_TRUE(isdigit(shown[2]) && isdigit(shown[3]));
}

TEST_F(TweenTest, RotationModes) {
  auto* go = engine::GameObject::Create("spinner");
  Rotate(go->transform(), {0, 0, 270}, 1.0f).SetEase(Ease::Linear);  // the short way: -90
  Step(1, 0.5f);
  EXPECT_NEAR(go->transform()->eulerAngles().z, 315, 1e-3);
  Tweens::KillAll();
  go->transform()->SetRotation(engine::Quaternion::identity());
  float z = 0;
  Rotate(go->transform(), {0, 0, 720}, 1.0f, RotateMode::FastBeyond360).SetEase(Ease::Linear).OnUpdate([&] {
    z = go->transform()->eulerAngles().z;
  });
  Step(1, 0.125f);
  EXPECT_NEAR(z, 90, 1e-3);
  Step(1, 0.5f);
  EXPECT_NEAR(z, 90, 1e-3);  // 450 degrees
}

TEST_F(TweenTest, SteadyStateReusesPooledTweens) {
  float v = 0;
  for (int i = 0; i < 50; ++i) Tweens::To(&v, 1.0f, 0.1f);
  Step(2, 0.1f);
  size_t pooled = detail::Pool<Tweener<float>>::FreeCount();
  EXPECT_GE(pooled, 50u);
  for (int i = 0; i < 50; ++i) Tweens::To(&v, 1.0f, 0.1f);
  EXPECT_EQ(detail::Pool<Tweener<float>>::FreeCount(), pooled - 50);
}

}  // namespace

namespace {
// Steady tweens run on the manager's compact fast lane; an update callback
// keeps a twin on the full per-tween path. Both must show the same values,
// counts and elapsed times frame after frame, across loop ends and control calls.
struct LaneCase {
  const char* name;
  Ease ease;
  int loops;
  LoopType type;
  float timeScale;
  bool unscaled;
};
}  // namespace

TEST_F(TweenTest, FastLaneMatchesFullPath) {
  const LaneCase cases[] = {
      {"restart endless", Ease::OutQuad, -1, LoopType::Restart, 1, false},
      {"yoyo finite", Ease::InOutCubic, 5, LoopType::Yoyo, 1, false},
      {"incremental", Ease::Linear, 4, LoopType::Incremental, 1, false},
      {"time scale elastic", Ease::OutElastic, -1, LoopType::Yoyo, 1.7f, false},
      {"unscaled back", Ease::InOutBack, 6, LoopType::Restart, 1, true},
      {"sine", Ease::InOutSine, 3, LoopType::Restart, 0.6f, false},
  };
  engine::Time::SetTimeScale(0.8f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float fast = 0, full = 0;
    auto make = [&](float* v) -> Tween& {
      return Tweens::To(v, 3.0f, 0.7f).SetEase(c.ease).SetLoops(c.loops, c.type).SetTimeScale(c.timeScale).SetUpdate(
          c.unscaled);
    };
    TweenHandle hf = make(&fast);
    TweenHandle hr = make(&full).OnUpdate([] {});
    for (int frame = 0; frame < 300; ++frame) {
      if (frame == 40) {
        hf->Pause();
        hr->Pause();
      }
      if (frame == 45) {
        hf->Play();
        hr->Play();
      }
      if (frame == 80) {
        hf->Goto(1.1f, true);
        hr->Goto(1.1f, true);
      }
      if (frame == 120) {
        hf->SetTimeScale(0.5f);
        hr->SetTimeScale(0.5f);
      }
      Step(1, frame % 7 == 0 ? 0.05f : 0.016f);
      ASSERT_EQ(fast, full) << "frame " << frame;
      ASSERT_EQ(hf.IsActive(), hr.IsActive()) << "frame " << frame;
      if (!hf.IsActive()) break;
      ASSERT_EQ(hf->CompletedLoops(), hr->CompletedLoops()) << "frame " << frame;
      ASSERT_EQ(hf->Elapsed(), hr->Elapsed()) << "frame " << frame;
    }
    Tweens::KillAll();
  }
  engine::Time::SetTimeScale(1);
}

TEST_F(TweenTest, FastLaneHandsEventsToTheFullPath) {
  // A step callback added mid-run fires at the next loop end, and may kill its tween.
  float v = 0;
  int steps = 0;
  TweenHandle h = Tweens::To(&v, 1.0f, 0.5f).SetEase(Ease::Linear).SetLoops(-1);
  Step(10, 0.02f);  // well inside the first loop, on the fast lane
  h->OnStepComplete([&] {
    if (++steps == 2) h->Kill();
  });
  Step(60, 0.02f);
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(h.IsActive());
  const float frozen = v;
  Step(5, 0.02f);
  EXPECT_EQ(v, frozen);

  // Goto without playing holds the tween where it was sent (it used to run on
  // to the end of that loop).
  float held = 0;
  TweenHandle g = Tweens::To(&held, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(-1);
  Step(10, 0.02f);
  g->Goto(0.5f);
  EXPECT_FLOAT_EQ(held, 0.5f);
  Step(60, 0.02f);
  EXPECT_FLOAT_EQ(held, 0.5f);
  EXPECT_FALSE(g->IsPlaying());

  // A transform destroyed while its move runs on the lane: killed, never touched.
  auto* go = engine::GameObject::Create("lane mover");
  int kills = 0;
  TweenHandle move = LocalMove(go->transform(), {4, 0, 0}, 1.0f).SetEase(Ease::Linear).SetLoops(-1).OnKill([&] {
    ++kills;
  });
  Step(10, 0.02f);
  EXPECT_NEAR(go->transform()->localPosition().x, 0.8f, 1e-5);
  engine::Object::DestroyImmediate(go);
  Step(2, 0.02f);
  EXPECT_FALSE(move.IsActive());
  EXPECT_EQ(kills, 1);
}
