// The CS.Engine.UI.Text and InputField bindings: a text built from a script,
// its layout read back, link and character records, the script-side text
// filter and its failure handling, enum checks on writes.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/text/InputField.h"
#include "lib/luabind/tests/Fixture.h"

namespace luabind::test {
namespace {

class TextBindingTest : public LuaTest {
 protected:
  void SetUp() override {
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::Engine::Reset();
    listener = engine::Log::AddListener([this](std::string_view t, std::string_view, engine::LogType) { logs.emplace_back(t); });
  }
  int listener = 0;
  std::vector<std::string> logs;
  void TearDown() override {
    engine::InputField::SetTextFilter(nullptr);
    engine::Engine::Reset();
    engine::Log::Reset();
  }
};

TEST_F(TextBindingTest, ScriptReadsLayoutLinksAndCharacters) {
  Run(R"(
    local E, UI = CS.Engine, CS.Engine.UI
    local go = E.GameObject("Label")
    go:AddComponent("RectTransform").sizeDelta = E.Vector2(400, 100)
    local t = go:AddComponent("Text")
    t.text = "你好 <link=7><u>花园</u></link>"
    t.fontSize = 30
    assert(t.characterCount == 5, t.characterCount)
    assert(t.linkCount == 1)
    local link = t:GetLinkInfo(0)
    assert(link.linkID == "7" and link:GetLinkText() == "花园" and link.firstCharacterIndex == 3)
    local c = t:GetCharacterInfo(3)
    assert(c.character == 0x82B1 and c.linkIndex == 0 and c.isVisible and c.lineNumber == 0)
    assert(t:GetCharacterInfo(2).isVisible == false)
    t:SetCharacterColor(0, E.Color(0, 0, 0, 0))
    t:UpdateVertexData()
    t.overflowMode = UI.TextOverflowModes.Ellipsis
    assert(t.overflowMode == UI.TextOverflowModes.Ellipsis)
    ok_error = select(2, pcall(function() t:GetCharacterInfo(99) end))
    bad_enum = select(2, pcall(function() t.overflowMode = 9 end))
  )");
  EXPECT_NE(Eval("ok_error").AsString().find("character index 99 is outside 0..4"), std::string::npos)
      << Eval("ok_error").AsString();
  EXPECT_NE(Eval("bad_enum").AsString().find("TextOverflowModes expected, got integer 9"), std::string::npos)
      << Eval("bad_enum").AsString();
}

TEST_F(TextBindingTest, ScriptFilterAppliesToAssignedTextAndFailsOpen) {
  Run(R"(
    local E, UI = CS.Engine, CS.Engine.UI
    local go = E.GameObject("Field")
    go:AddComponent("RectTransform")
    local label = go:AddComponent("Text")
    field = go:AddComponent("InputField")
    field.textComponent = label
    seen = {}
    field:AddValueChangedListener(function(s) seen[#seen + 1] = s end)
    UI.InputField.SetTextFilter(function(s) return (s:gsub("bad", "***")) end)
    assert(UI.InputField.HasTextFilter())
    field.text = "a bad day"
    filtered = field.text
    field.ignoreCharacterFilter = true
    field.text = "bad kept"
    kept = field.text
    field.ignoreCharacterFilter = false
    UI.InputField.SetTextFilter(function(s) error("broken filter") end)
    field.text = "bad passes"
    passed = field.text
    UI.InputField.SetTextFilter(nil)
  )");
  EXPECT_EQ(Eval("filtered").AsString(), "a *** day");
  EXPECT_EQ(Eval("kept").AsString(), "bad kept");
  EXPECT_EQ(Eval("passed").AsString(), "bad passes");
  EXPECT_EQ(Eval("#seen").AsInteger(), 3);
  EXPECT_FALSE(engine::InputField::HasTextFilter());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("[InputField] the script text filter failed: ", 0), 0u) << logs[0];
}

}  // namespace
}  // namespace luabind::test
