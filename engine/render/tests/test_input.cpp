// Scripted input: timed events, touch phases, axes from keys.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Input.h"

using namespace engine;

namespace {
struct ScriptedInput : ::testing::Test {
  void TearDown() override { Engine::Reset(); }
  void Step() { Engine::Instance().Step(0.1f); }
};
}  // namespace

TEST_F(ScriptedInput, EventsApplyOnTheirFrameAndDownLastsOneFrame) {
  std::string err;
  ASSERT_TRUE(Input::LoadScript(R"([
    {"frame": 2, "key": "Space", "down": true},
    {"frame": 4, "key": "space", "down": false},
    {"frame": 2, "mouse": [10, 20]},
    {"frame": 3, "mouseButton": 1, "down": true},
    {"time": 0.45, "wheel": [0, 2]}
  ])", &err)) << err;
  EXPECT_EQ(Input::pendingScriptEvents(), 5);
  Step();  // frame 1
  EXPECT_FALSE(Input::GetKey("space"));
  Step();  // frame 2
  EXPECT_TRUE(Input::GetKeyDown("space"));
  EXPECT_EQ(Input::mousePosition().y, 20.0f);
  Step();  // frame 3
  EXPECT_TRUE(Input::GetKey("space"));
  EXPECT_FALSE(Input::GetKeyDown("space"));
  EXPECT_TRUE(Input::GetMouseButtonDown(1));
  Step();  // frame 4: time 0.4
  EXPECT_TRUE(Input::GetKeyUp("space"));
  EXPECT_EQ(Input::mouseScrollDelta().y, 0.0f);
  Step();  // frame 5: time 0.5, the wheel shows for this frame only
  EXPECT_EQ(Input::mouseScrollDelta().y, 2.0f);
  Step();
  EXPECT_EQ(Input::mouseScrollDelta().y, 0.0f);
  EXPECT_EQ(Input::pendingScriptEvents(), 0);
}

TEST_F(ScriptedInput, TouchPhasesFollowTheEvents) {
  std::string err;
  ASSERT_TRUE(Input::LoadScript(R"([
    {"frame": 1, "touch": 3, "phase": "down", "position": [5, 5]},
    {"frame": 3, "touch": 3, "phase": "move", "position": [9, 6]},
    {"frame": 4, "touch": 3, "phase": "up", "position": [9, 6]}
  ])", &err)) << err;
  std::vector<TouchPhase> phases;
  for (int i = 0; i < 5; ++i) {
    Step();
    phases.push_back(Input::touchCount() ? Input::GetTouch(0).phase : TouchPhase::Canceled);
    if (i == 2) {
      EXPECT_EQ(Input::GetTouch(0).deltaPosition.x, 4.0f);
      EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
    }
  }
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Stationary, TouchPhase::Moved,
                                             TouchPhase::Ended, TouchPhase::Canceled /* gone */}));
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(ScriptedInput, AxesComeFromKeysUnlessSet) {
  Input::SetKey("left", true);
  Input::SetKey("w", true);
  Step();
  EXPECT_EQ(Input::GetAxis("Horizontal"), -1.0f);
  EXPECT_EQ(Input::GetAxis("Vertical"), 1.0f);
  Input::SetKey("right", true);  // both directions cancel
  Input::SetAxis("Vertical", 0.25f);
  Step();
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.25f);
  EXPECT_EQ(Input::GetAxis("Unknown"), 0.0f);
}

TEST_F(ScriptedInput, BadScriptsNameTheEventAndQueueNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "not a JSON array"},
      {"[{\"key\": \"a\", \"down\": true}]", "event 0: needs \"frame\" or \"time\""},
      {"[{\"frame\": 1, \"key\": \"a\", \"down\": true}, {\"frame\": -1, \"key\": \"a\", \"down\": true}]",
       "event 1: \"frame\" must be"},
      {"[{\"frame\": 1, \"key\": \"a\"}]", "needs \"down\""},
      {"[{\"frame\": 1, \"mouseButton\": 9, \"down\": true}]", "0..7"},
      {"[{\"frame\": 1, \"touch\": 0, \"phase\": \"hover\", \"position\": [0, 0]}]", "\"phase\" must be"},
      {"[{\"frame\": 1, \"mouse\": [1]}]", "\"mouse\" must be [x, y]"},
      {"[{\"frame\": 1}]", "no action"},
  };
  for (auto& [json, why] : cases) {
    std::string err;
    EXPECT_FALSE(Input::LoadScript(json, &err)) << json;
    EXPECT_NE(err.find(why), std::string::npos) << json << " -> " << err;
  }
  EXPECT_EQ(Input::pendingScriptEvents(), 0);
  std::string err;
  EXPECT_FALSE(Input::LoadScriptFile("tests/data/no-such-input.json", &err));
  EXPECT_NE(err.find("cannot read"), std::string::npos);
}
