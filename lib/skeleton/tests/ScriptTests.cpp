// The script side: a Lua file loads and plays a skeleton; frames are stepped here.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "lib/luabind/State.h"
#include "lib/skeleton/SkeletonAnimation.h"
#include "lib/skeleton/tests/TestSupport.h"

namespace skeleton::test {
namespace {

TEST(SkeletonScript, PlaysQueuesAndReportsEventsToTheScript) {
  engine::Log::SetConsoleEnabled(false);
  // Start from an empty engine, since Find below looks objects up by name.
  engine::Engine::Reset();
  {
    luabind::State lua;
    std::string error;
    // The wrapper turns the script's return value into the global "demo", which the checks chunk
    // reads later. A line comment ending the script without a newline would swallow the closing
    // "end)()".
    ASSERT_TRUE(lua.DoString("demo = (function() " + ReadText("tests/data/character.lua") + " end)()", "character", &error))
        << error;
    // Six steps make 1.5 s, enough for "beat" to finish and "turn" to take over.
    for (int i = 0; i < 6; ++i) engine::Engine::Instance().Step(0.25f);
    auto* go = engine::GameObject::Find("Character");
    ASSERT_NE(go, nullptr);
    auto* sa = go->GetComponent<SkeletonAnimation>();
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(sa->state()->GetCurrent(0)->animation->Name(), "turn");
    EXPECT_NEAR(sa->skeleton()->FindBone("bone")->rotation, 100, 1e-3);
    EXPECT_EQ(sa->mesh().VertexCount(), 8u);
    // The log must match in order from its first entry; anything after the seventh is not checked.
    // GetBoneWorld is passed to pcall as a plain function, so demo.sa is given explicitly as self.
    ASSERT_TRUE(lua.DoString(R"(
      local want = {"start beat", "event beat hit 7", "complete beat", "interrupt beat", "start turn", "end beat", "dispose beat"}
      for i, w in ipairs(want) do assert(demo.log[i] == w, tostring(i) .. ": " .. tostring(demo.log[i])) end
      assert(demo.sa:GetCurrentAnimation(0) == "turn")
      assert(demo.sa:GetCurrentAnimation(3) == nil)
      local x, y, r = demo.sa:GetBoneWorld("bone")
      assert(math.abs(x - 1) < 1e-4 and math.abs(y - 2) < 1e-4 and math.abs(r - 100) < 1e-3, x .. " " .. y .. " " .. r)
      local ok, err = pcall(demo.sa.GetBoneWorld, demo.sa, "ghost")
      assert(not ok and err:find("no bone 'ghost'"), err)
      assert(demo.loadError:find("cannot open"), demo.loadError)
      assert(demo.sa.vertexCount == 8 and demo.sa.batchCount == 1)
    )", "checks", &error))
        << error;
  }
  // Runs after the inner scope has destroyed the Lua state.
  engine::Engine::Reset();
}

}  // namespace
}  // namespace skeleton::test
