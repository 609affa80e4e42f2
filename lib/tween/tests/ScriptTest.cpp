// The script side: a Lua file drives tweens and a clip; frames are stepped here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/anim/Animation.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "lib/luabind/State.h"
#include "lib/luabind/Value.h"
#include "lib/tween/Tweens.h"

namespace {

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    tween::Tweens::KillAll();
    m_listener = engine::Log::AddListener([this](std::string_view t, std::string_view, engine::LogType type) {
      if (type == engine::LogType::Exception) exceptions.emplace_back(t);
    });
  }
  void TearDown() override {
    tween::Tweens::KillAll();
    engine::Engine::Reset();
    engine::Log::Reset();
  }
  void Step(int frames, float dt) {
    for (int i = 0; i < frames; ++i) engine::Engine::Instance().Step(dt);
  }
  std::vector<std::string> exceptions;
  int m_listener = 0;
};

TEST_F(ScriptTest, DemoScriptDrivesTweensAndClips) {
  std::ifstream in("tests/data/motion_demo.lua");
  std::stringstream ss;
  ss << in.rdbuf();
  luabind::State lua;
  std::string error;
  ASSERT_TRUE(lua.DoString("demo = (function() " + ss.str() + " end)()", "motion_demo", &error)) << error;
  Step(1, 0.25f);
  auto* box = engine::GameObject::Find("Box");
  auto* rig = engine::GameObject::Find("Rig");
  ASSERT_TRUE(box && rig);
  EXPECT_NEAR(box->transform()->position().x, 1, 1e-5);
  EXPECT_NEAR(box->transform()->localScale().x, 1.5, 1e-5);
  EXPECT_NEAR(rig->transform()->localPosition().y, 0.5, 1e-5);
  Step(3, 0.25f);
  EXPECT_NEAR(box->transform()->position().x, 4, 1e-5);
  std::string out;
  ASSERT_TRUE(lua.DoString("assert(demo.done() == 1); assert(demo.peaks() == 1); assert(demo.seqMid);"
                           "assert(math.abs(demo.counter.v - 10) < 1e-5); assert(not demo.move:IsActive())",
                           "checks", &error))
      << error;
  // Control by text id and by target from the script.
  ASSERT_TRUE(lua.DoString("local h = CS.Tweens.Move(demo.box.transform, CS.Engine.Vector3(0, 0, 0), 1)"
                           "  :OnUpdate(function() error('boom') end)\n"
                           "assert(CS.Tweens.IsTweening(demo.box.transform))\n"
                           "demo.h = h",
                           "more", &error))
      << error;
  Step(1, 0.1f);
  EXPECT_EQ(exceptions.size(), 1u);  // the failing callback is logged, the tween goes on
  ASSERT_TRUE(lua.DoString("assert(demo.h:IsActive()); assert(CS.Tweens.Kill(demo.box.transform) == 1);"
                           "assert(not demo.h:IsActive()); demo.h:Kill(); demo.h:SetEase(CS.Tween.Ease.InBack)",
                           "kill", &error))
      << error;
  EXPECT_FALSE(lua.DoString("CS.Tweens.Move(demo.box.transform, CS.Engine.Vector3(0, 0, 0), 1):SetEase(99)", "bad", &error));
  EXPECT_NE(error.find("unknown ease code 99"), std::string::npos) << error;
  EXPECT_FALSE(lua.DoString("demo.rig:GetComponent('Animation'):AddClipJson('{\"wrapMode\": 3}')", "badclip", &error));
  EXPECT_NE(error.find("bad clip"), std::string::npos) << error;
}

TEST_F(ScriptTest, UiShortcutsReachScriptsAndIgnoreMissingTargets) {
  luabind::State lua;
  std::string error;
  ASSERT_TRUE(lua.DoString(R"(
    local go = CS.Engine.GameObject("panel")
    image = go:AddComponent("Image")
    group = go:AddComponent("CanvasGroup")
    label = CS.Engine.GameObject("label"):AddComponent("Text")
    label.text = "typed out"
    label.maxVisibleCharacters = 0
    CS.Tweens.Fade(image, 0, 1):SetEase(CS.Tween.Ease.Linear)
    CS.Tweens.Fade(group, 0.5, 1):SetEase(CS.Tween.Ease.Linear)
    CS.Tweens.MaxVisibleCharacters(label, 4, 1)
    assert(not CS.Tweens.Fade(nil, 0, 1):IsActive())
  )", "ui", &error)) << error;
  Step(2, 0.25f);
  ASSERT_TRUE(lua.DoString("assert(math.abs(image.color.a - 0.5) < 1e-4, image.color.a);"
                           "assert(math.abs(group.alpha - 0.75) < 1e-4, group.alpha);"
                           "assert(label.maxVisibleCharacters == 2, label.maxVisibleCharacters)",
                           "checks", &error))
      << "error: " << error;
}

}  // namespace
