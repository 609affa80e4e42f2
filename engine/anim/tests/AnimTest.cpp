// Legacy animation: curves, clips from JSON, wrap modes, events, cross-fades,
// templates and the animator switch.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/anim/Animation.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"

using namespace engine;

namespace {

// A file that cannot be opened yields an empty string, which FromJson then rejects as invalid
// JSON. The path is relative to the working directory of the test run.
std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Objects and logging live in global engine state, so it is reset on both sides of a test. The log
// listener captures the fixture and must not outlive it.
class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    Engine::Reset();
    m_listener = Log::AddListener([this](std::string_view t, std::string_view, LogType) { logs.emplace_back(t); });
  }
  void TearDown() override {
    Engine::Reset();
    Log::Reset();
  }
  // Runs whole engine frames, so the components advance through their own Update and not through a
  // direct call to Animation::Step.
  void Step(int frames, float dt) {
    for (int i = 0; i < frames; ++i) Engine::Instance().Step(dt);
  }
  // An object "Rig" with a child "Arm" carrying a camera, and an Animation with the bounce clip.
  Animation* MakeRig(WrapMode mode = WrapMode::Default) {
    rig = GameObject::Create("Rig");
    arm = GameObject::Create("Arm", rig);
    arm->AddComponent<Camera>();
    std::string error;
    clip = AnimationClip::FromJson(ReadFile("tests/data/bounce.json"), &error);
    EXPECT_TRUE(clip) << error;
    // Default keeps the mode stored in the clip file, which is Loop. Another mode is set on the
    // clip itself, leaving the state and the component at their defaults.
    if (mode != WrapMode::Default) clip->SetWrapMode(mode);
    auto* anim = rig->AddComponent<Animation>();
    // Automatic play is turned off so that each test decides when time starts to run.
    anim->SetPlayAutomatically(false);
    anim->AddClip(clip);
    anim->SetEventListener([this](const AnimationEvent& e, AnimationState&) {
      fired.push_back(e.stringParameter);
    });
    return anim;
  }
  float Y() const { return rig->transform()->localPosition().y; }

  GameObject* rig = nullptr;
  GameObject* arm = nullptr;
  std::shared_ptr<AnimationClip> clip;
  std::vector<std::string> fired;
  std::vector<std::string> logs;
  int m_listener = 0;
};

// A separate double-precision form of the curve formula for expected values. The tangents must
// already be multiplied by the segment length: a slope of 2 over 2 seconds is passed as 4.
double Hermite(double p0, double m0, double p1, double m1, double s) {
  double s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * p1 + (s3 - s2) * m1;
}

// One curve holds all three modes, so each segment also shows that the mode comes from its first
// key. At 2.5 the linear segment is halfway from 3 to 5, giving 4; at 3.5 the constant key still
// holds 5, though the next key is 9.
TEST_F(AnimTest, CurvesInterpolateByKeyMode) {
  AnimationCurve c({{0, 1, 0, 2, KeyInterpolation::Hermite},
                    {2, 3, -1, 0, KeyInterpolation::Linear},
                    {3, 5, 0, 0, KeyInterpolation::Constant},
                    {4, 9, 0, 0, KeyInterpolation::Hermite}});
  struct Case {
    float t;
    double expected;
  } cases[] = {
      {-1, 1},                                    // before the first key
      {0.5f, Hermite(1, 2 * 2, 3, -1 * 2, 0.25)},  // tangents scale with the segment's length
      {1.5f, Hermite(1, 4, 3, -2, 0.75)},
      {2.5f, 4},   // linear
      {3.5f, 5},   // constant holds
      {4, 9},      // the last key
      {10, 9},     // after it
  };
  for (auto& k : cases) EXPECT_NEAR(c.Evaluate(k.t), k.expected, 1e-5) << "t=" << k.t;
  EXPECT_EQ(AnimationCurve().Evaluate(1), 0);
}

// Each message is matched as a substring, so extra text such as the list of valid wrap modes does
// not break a case. The index in the message is part of what is checked.
TEST_F(AnimTest, ClipJsonErrorsNameTheFault) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"[1]", "clip: must be an object"},
      {"{\"curves\": [{\"property\": \"localPosition.q\", \"keys\": [{\"time\": 0, \"value\": 1}]}]}",
       "curve 0: unknown transform property \"localPosition.q\""},
      {"{\"curves\": [{\"property\": \"localPosition.x\", \"keys\": []}]}", "curve 0: \"keys\" must be a non-empty array"},
      {"{\"curves\": [{\"property\": \"localPosition.x\", \"keys\": [{\"time\": \"a\", \"value\": 1}]}]}",
       "curve 0 key 0: \"time\" must be a number"},
      {"{\"wrapMode\": \"Sometimes\"}", "clip: unknown \"wrapMode\""},
      {"{\"events\": [{\"time\": 1}]}", "event 0: missing \"functionName\""},
      {"{not json", "clip: not valid JSON"},
      // Members of the wrong type are errors too, never a throw.
      {"{\"curves\": [{\"property\": \"localPosition.x\", \"keys\": [{\"time\": 0, \"value\": 1, \"interpolation\": 0.5}]}]}",
       "curve 0 key 0: \"interpolation\" must be a string"},
      {"{\"curves\": [{\"path\": 3, \"property\": \"localPosition.x\", \"keys\": [{\"time\": 0, \"value\": 1}]}]}",
       "curve 0: \"path\" must be a string"},
      {"{\"events\": [{\"time\": 1, \"functionName\": \"A\", \"stringParameter\": {}}]}",
       "event 0: \"stringParameter\" must be a string"},
      {"{\"events\": [{\"time\": 1, \"functionName\": \"A\", \"intParameter\": 99999999999}]}",
       "event 0: \"intParameter\" must be a 32-bit integer"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_EQ(AnimationClip::FromJson(std::string_view(c.json), &error), nullptr) << c.json;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(AnimTest, ClipRoundTripsThroughJson) {
  auto* anim = MakeRig();
  (void)anim;
  // Goes through the JSON value directly, so this covers ToJson and FromJsonValue but not text
  // parsing.
  auto again = AnimationClip::FromJsonValue(clip->ToJson());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetName(), "bounce");
  EXPECT_FLOAT_EQ(again->length(), 1);
  EXPECT_EQ(again->curves().size(), 3u);
  EXPECT_EQ(again->events().size(), 2u);
  EXPECT_EQ(again->events()[1].intParameter, 2);
  EXPECT_EQ(again->wrapMode(), WrapMode::Loop);
}

// The bounce clip drives the rig's height, the scale of its child Arm and a field of the Arm's
// camera, so one play covers transforms, child paths and component fields. Playing an unknown name
// must return false and log the clip and object names.
TEST_F(AnimTest, PlaysOnTransformsAndComponentFields) {
  auto* anim = MakeRig();
  ASSERT_TRUE(anim->Play("bounce"));
  Step(1, 0.25f);
  EXPECT_NEAR(Y(), 1, 1e-5);
  EXPECT_NEAR(arm->transform()->localScale().x, Hermite(1, 2, 3, 0, 0.25), 1e-5);
  EXPECT_FLOAT_EQ(arm->GetComponent<Camera>()->orthographicSize(), 5);
  Step(1, 0.25f);
  // The camera size reads 5 at 0.25 seconds and 8 at 0.5, so the second frame shows that the
  // component field follows the clip.
  EXPECT_FLOAT_EQ(arm->GetComponent<Camera>()->orthographicSize(), 8);
  EXPECT_FALSE(anim->Play("nothing"));
  EXPECT_FALSE(logs.empty());
  EXPECT_NE(logs.back().find("[Animation] no clip 'nothing' on Rig"), std::string::npos);
}

// With a clip of length 1, a step to 1.25 samples 0.25 when looping and 0.75 on the way back in
// ping-pong. Once and ClampForever both clamp to the end value 3, and differ only in whether the
// animation still counts as playing.
TEST_F(AnimTest, WrapModesAtChosenTimes) {
  // The arm's scale curve is not symmetric, so ping-pong's way back shows.
  struct Case {
    WrapMode mode;
    float time;
    double scale;
    bool playing;
  } cases[] = {
      {WrapMode::Loop, 1.25f, Hermite(1, 2, 3, 0, 0.25), true},
      {WrapMode::PingPong, 1.25f, Hermite(1, 2, 3, 0, 0.75), true},
      {WrapMode::ClampForever, 1.25f, 3, true},
      {WrapMode::Once, 0.75f, Hermite(1, 2, 3, 0, 0.75), true},
      {WrapMode::Once, 1.25f, 3, false},  // shows the last frame, then stops
  };
  for (auto& c : cases) {
    // Each case builds a new rig, so the previous one is cleared first, and the recorded events
    // with it.
    Engine::Reset();
    fired.clear();
    auto* anim = MakeRig(c.mode);
    anim->Play("bounce");
    Step(1, c.time);
    EXPECT_NEAR(arm->transform()->localScale().x, c.scale, 1e-5) << static_cast<int>(c.mode) << " at " << c.time;
    EXPECT_EQ(anim->isPlaying(), c.playing) << static_cast<int>(c.mode);
  }
}

// The clip has an early event "left" and a later one "right". The last step runs from 1.3 to 4.3:
// it passes "right" of the second loop, both events of the third and fourth, and "left" of the
// fifth, six in all.
TEST_F(AnimTest, EventsFireAcrossLoopsAndLargeDeltas) {
  auto* anim = MakeRig(WrapMode::Loop);
  anim->Play("bounce");
  Step(4, 0.2f);  // 0.8: both events once
  EXPECT_EQ(fired, (std::vector<std::string>{"left", "right"}));
  fired.clear();
  Step(1, 0.5f);  // 1.3: wraps, "left" of the second loop
  EXPECT_EQ(fired, (std::vector<std::string>{"left"}));
  fired.clear();
  Step(1, 3.0f);  // 4.3: right, then three loops' worth
  EXPECT_EQ(fired, (std::vector<std::string>{"right", "left", "right", "left", "right", "left"}));
}

// The single step goes forward over the whole clip and then back to local time 0.1. Both events
// are passed twice, the second time in reverse order.
TEST_F(AnimTest, PingPongEventsRunBackwardsOnTheWayBack) {
  auto* anim = MakeRig(WrapMode::PingPong);
  anim->Play("bounce");
  Step(1, 1.9f);
  EXPECT_EQ(fired, (std::vector<std::string>{"left", "right", "right", "left"}));
}

TEST_F(AnimTest, PlayFromATimeSpeedAndSampling) {
  auto* anim = MakeRig(WrapMode::Loop);
  anim->PlayFrom("bounce", 0.5f);
  // A step of zero samples the start time without advancing, so the height is the value at 0.5
  // exactly.
  Step(1, 0.0f);
  EXPECT_NEAR(Y(), 2, 1e-5);
  anim->GetState("bounce")->SetSpeed(-1);
  // At speed -1 the time runs from 0.5 back to 0.25, so events on that stretch fire even though
  // play is reversed.
  Step(1, 0.25f);
  EXPECT_NEAR(Y(), 1, 1e-5);
  EXPECT_EQ(fired, (std::vector<std::string>{"left"}));  // passed backwards
  anim->GetState("bounce")->SetTime(0.75f);
  // SetTime changes only the state's time; Sample is what writes the values to the object.
  anim->Sample();
  EXPECT_NEAR(Y(), 1, 1e-5);
}

// The old clip holds y at 0 and the new one holds 10, so the height shows the blend directly.
// Halfway through the one-second fade it is 5; at the end it is 10, and the old state must no
// longer be playing.
TEST_F(AnimTest, CrossFadeBlendsThenStopsTheOldClip) {
  auto* anim = MakeRig(WrapMode::ClampForever);
  auto high = AnimationClip::FromJson(std::string_view(
      R"({"name": "high", "wrapMode": "ClampForever",
          "curves": [{"property": "localPosition.y", "keys": [{"time": 0, "value": 10}, {"time": 1, "value": 10}]}]})"));
  ASSERT_TRUE(high);
  anim->AddClip(high);
  anim->PlayFrom("bounce", 2.0f);  // holds y = 0
  Step(1, 0.0f);
  ASSERT_TRUE(anim->CrossFade("high", 1.0f));
  Step(1, 0.5f);
  EXPECT_NEAR(Y(), 5, 1e-4);
  Step(1, 0.5f);
  EXPECT_NEAR(Y(), 10, 1e-4);
  EXPECT_FALSE(anim->IsPlaying("bounce"));
  EXPECT_TRUE(anim->IsPlaying("high"));
}

// A component receiving events, which stops the animation from inside one.
class StepCounter : public Behaviour, public AnimationEventReceiver {
 public:
  void OnAnimationEvent(const AnimationEvent& e, AnimationState&) override {
    ++count;
    // Calls back into the player while it is still delivering events, which is the re-entrant case
    // the test below needs.
    if (stopOnFirst) GetComponent<Animation>()->Stop();
  }
  int count = 0;
  bool stopOnFirst = false;
};

// A step of 5 seconds passes many events at once. The receiver stops the animation in the first,
// so a count of 1 shows that the rest of the step's events are dropped.
TEST_F(AnimTest, ReceiversGetEventsAndMayStopThePlayer) {
  auto* anim = MakeRig(WrapMode::Loop);
  auto* counter = rig->AddComponent<StepCounter>();
  counter->stopOnFirst = true;
  anim->Play("bounce");
  Step(1, 5.0f);
  EXPECT_EQ(counter->count, 1);
  EXPECT_FALSE(anim->isPlaying());
}

// The listener destroys the rig, and with it the Animation that is calling it. Several events lie
// within the 3-second step, so delivery has to end after the first; a second call would pass a
// pointer to a destroyed object. Reaching the end of the test is the check.
TEST_F(AnimTest, DestroyedInsideAnEventIsSafe) {
  auto* anim = MakeRig(WrapMode::Loop);
  anim->SetEventListener([this](const AnimationEvent&, AnimationState&) { Object::DestroyImmediate(rig); });
  anim->Play("bounce");
  Step(1, 3.0f);
  SUCCEED();
}

TEST_F(AnimTest, TemplatesCarryClipsAndPlayAutomatically) {
  nlohmann::json clipJson = nlohmann::json::parse(ReadFile("tests/data/bounce.json"));
  // The doubled braces matter: nlohmann turns a list of string-keyed pairs into an object and
  // other lists into arrays, and both "clips" and "states" have to be arrays.
  nlohmann::json tree = {
      {"name", "Dancer"},
      {"components",
       {{{"type", "Animation"}, {"fields", {{"clips", {clipJson}}, {"clip", "bounce"}, {"wrapMode", "Loop"}}}},
        {{"type", "Animator"},
         {"fields", {{"states", {{{"name", "idle"}, {"clip", clipJson}}}}, {"defaultState", "idle"}, {"speed", 2}}}}}}};
  std::string error;
  GameObject* go = Template::Instantiate(tree, nullptr, &error);
  ASSERT_TRUE(go) << error;
  auto* anim = go->GetComponent<Animation>();
  ASSERT_TRUE(anim);
  ASSERT_TRUE(anim->clip());
  EXPECT_EQ(anim->clip()->GetName(), "bounce");
  // Checked before a frame has run, so automatic play must start during instantiation, once the
  // clips and the default name have been read.
  EXPECT_TRUE(anim->isPlaying());
  auto* animator = go->GetComponent<Animator>();
  ASSERT_TRUE(animator);
  EXPECT_TRUE(animator->HasState("idle"));
  nlohmann::json fields;
  ASSERT_TRUE(ComponentRegistry::GetFieldJson(anim, "clips", fields));
  EXPECT_EQ(fields.size(), 1u);
  // Both components animate the same height, so the Animation is switched off to leave the
  // Animator as the only writer.
  anim->SetEnabled(false);
  Step(1, 0.125f);  // the animator starts at speed 2: local time 0.25
  EXPECT_EQ(animator->currentState(), "idle");
  EXPECT_NEAR(go->transform()->localPosition().y, 1, 1e-5);
}

TEST_F(AnimTest, AnimatorSwitchLeavesValuesAloneWhenDisabled) {
  GameObject* go = GameObject::Create("Switch");
  auto* animator = go->AddComponent<Animator>();
  animator->AddState("up", AnimationClip::FromJson(std::string_view(
                               R"({"name": "up", "curves": [{"property": "localPosition.x",
                                   "keys": [{"time": 0, "value": 0, "interpolation": "linear"}, {"time": 1, "value": 4}]}]})")));
  // Play writes the pose at once: half of a one-second line from 0 to 4 gives 2 with no frame in
  // between. The next quarter second brings it to 3.
  ASSERT_TRUE(animator->Play("up", 0.5f));
  EXPECT_NEAR(go->transform()->localPosition().x, 2, 1e-5);
  Step(1, 0.25f);
  EXPECT_NEAR(go->transform()->localPosition().x, 3, 1e-5);
  animator->SetEnabled(false);
  go->transform()->SetLocalPosition({-7, 0, 0});  // someone else (a tween) drives it now
  // Three frames pass with the animator disabled, and the hand-set -7 must survive them. After it
  // is enabled again, one frame is enough to overwrite it.
  Step(3, 0.25f);
  EXPECT_NEAR(go->transform()->localPosition().x, -7, 1e-5);
  animator->SetEnabled(true);
  Step(1, 0.25f);  // resumes; the state holds its last frame
  EXPECT_NEAR(go->transform()->localPosition().x, 4, 1e-5);
  EXPECT_FALSE(animator->Play("missing"));
}

}  // namespace
