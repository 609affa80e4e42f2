// Animation state: mixing checked frame by frame, queueing, listeners.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/skeleton/AnimationState.h"
#include "lib/skeleton/Skeleton.h"
#include "lib/skeleton/tests/TestSupport.h"

namespace skeleton::test {
namespace {

struct Rig {
  Rig() : data(LoadFixture("timelines.json")), skeleton(*data), stateData(*data), state(stateData) {
    state.AddListener([this](AnimationState&, EventType t, TrackEntry& e, const Event* ev) {
      std::string line = std::string(EventTypeName(t)) + " " + e.animation->Name();
      if (ev) line += " " + ev->data->name + "@" + std::to_string(ev->time).substr(0, 4);
      log.push_back(line);
    });
  }
  void Frame(float dt) {
    state.Update(dt);
    state.Apply(skeleton);
    skeleton.UpdateWorldTransform();
  }
  std::unique_ptr<SkeletonData> data;
  Skeleton skeleton;
  AnimationStateData stateData;
  AnimationState state;
  std::vector<std::string> log;
};

TEST(AnimationState, MixesBetweenTwoAnimationsFrameByFrame) {
  Rig r;
  r.stateData.SetMix("still", "turn", 0.5f);
  r.state.SetAnimation(0, "still", true);
  r.Frame(0);
  Bone& bone = *r.skeleton.FindBone("bone");
  EXPECT_NEAR(bone.rotation, 10, 1e-4);
  r.state.SetAnimation(0, "turn", true);
  // "turn" keys +90; the mix moves rotation from 10 to 100 linearly over 0.5 s.
  for (int frame = 1; frame <= 6; ++frame) {
    r.Frame(0.1f);
    const float mixed = std::min(1.f, frame * 0.1f / 0.5f);
    EXPECT_NEAR(bone.rotation, 10 + 90 * mixed, 1e-3) << "frame " << frame;
  }
  // The entry mixed from has ended and been disposed.
  EXPECT_EQ(r.state.GetCurrent(0)->mixingFrom, nullptr);
  const std::vector<std::string> expect = {"start still", "interrupt still", "start turn", "end still", "dispose still"};
  std::vector<std::string> got;
  for (auto& l : r.log)
    if (l.rfind("complete", 0) != 0) got.push_back(l);
  EXPECT_EQ(got, expect);
}

TEST(AnimationState, EventsAndCompletionsFollowTrackTime) {
  Rig r;
  r.state.SetAnimation(0, "beat", true);  // event at 0.5, duration 1
  for (int i = 0; i < 9; ++i) r.Frame(0.25f);
  const std::vector<std::string> expect = {"start beat",  "event beat hit@0.50", "complete beat",
                                           "event beat hit@0.50", "complete beat"};
  EXPECT_EQ(r.log, expect);
}

TEST(AnimationState, QueuedAnimationStartsWhenThePreviousEnds) {
  Rig r;
  r.state.SetAnimation(0, "beat", false);
  TrackEntry* next = r.state.AddAnimation(0, "turn", false, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_FLOAT_EQ(next->delay, 1);
  r.Frame(0);
  for (int i = 0; i < 3; ++i) r.Frame(0.3f);  // 0.9 s
  EXPECT_EQ(r.state.GetCurrent(0)->animation->Name(), "beat");
  // The switch happens on the update after the applied track time passed the
  // delay; the time past it carries over, so 1.5 s in "turn" has played 0.5 s.
  r.Frame(0.3f);
  r.Frame(0.3f);
  ASSERT_EQ(r.state.GetCurrent(0)->animation->Name(), "turn");
  EXPECT_NEAR(r.state.GetCurrent(0)->trackTime, 0.5f, 1e-4);
  EXPECT_NEAR(r.skeleton.FindBone("bone")->rotation, 100, 1e-3);
}

TEST(AnimationState, EmptyAnimationMixesBackToSetupAndEndsTheTrack) {
  Rig r;
  r.state.SetAnimation(0, "turn", true);
  r.Frame(0);
  r.state.SetEmptyAnimation(0, 0.4f);
  Bone& bone = *r.skeleton.FindBone("bone");
  r.Frame(0.2f);
  // Track 0 applies with "first" blending, so the mixed-out pose is halfway back.
  EXPECT_NEAR(bone.rotation, 55, 1e-3);
  r.Frame(0.2f);
  r.Frame(0.2f);
  EXPECT_NEAR(bone.rotation, 10, 1e-3);
  r.Frame(0.2f);
  EXPECT_EQ(r.state.GetCurrent(0), nullptr);
}

TEST(AnimationState, ReplacingAnEntryNeverAppliedDoesNotMixFromIt) {
  Rig r;
  r.stateData.defaultMix = 0.5f;
  r.state.SetAnimation(0, "still", true);
  r.state.SetAnimation(0, "turn", true);
  TrackEntry* e = r.state.GetCurrent(0);
  EXPECT_EQ(e->mixingFrom, nullptr);
  r.Frame(0.1f);
  EXPECT_NEAR(r.skeleton.FindBone("bone")->rotation, 100, 1e-3);
}

TEST(AnimationState, TrackEntryListenerAndClearTrack) {
  Rig r;
  std::vector<std::string> own;
  TrackEntry* e = r.state.SetAnimation(1, "beat", true);
  e->listener = [&](AnimationState&, EventType t, TrackEntry&, const Event*) { own.push_back(EventTypeName(t)); };
  r.Frame(0.6f);
  r.state.ClearTrack(1);
  EXPECT_EQ(own, (std::vector<std::string>{"event", "end", "dispose"}));
  EXPECT_EQ(r.state.GetCurrent(1), nullptr);
  EXPECT_EQ(r.state.SetAnimation(0, "nope", true), nullptr);
}

TEST(AnimationState, HigherTrackLayersOverTheLowerOne) {
  Rig r;
  r.state.SetAnimation(0, "still", true);
  TrackEntry* top = r.state.SetAnimation(1, "turn", true);
  top->alpha = 0.5f;
  r.Frame(0.1f);
  EXPECT_NEAR(r.skeleton.FindBone("bone")->rotation, 55, 1e-3);
}


TEST(AnimationState, InterruptingAMixPartwayDoesNotJump) {
  Rig r;
  r.stateData.defaultMix = 0.5f;
  r.state.SetAnimation(0, "still", true);
  r.Frame(0);
  r.state.SetAnimation(0, "turn", true);
  Bone& bone = *r.skeleton.FindBone("bone");
  float last = bone.rotation;
  for (int frame = 1; frame <= 20; ++frame) {
    if (frame == 3) r.state.SetAnimation(0, "still", true);  // back while still mixing in "turn"
    r.Frame(0.05f);
    // 90 degrees over a 0.5 s mix is at most 9 degrees per 0.05 s frame.
    EXPECT_LE(std::fabs(bone.rotation - last), 9.01f) << "frame " << frame;
    last = bone.rotation;
  }
  EXPECT_NEAR(bone.rotation, 10, 1e-3);  // settled back on "still"
}

}  // namespace
}  // namespace skeleton::test
