// Script side of the interaction classes: a screen built from Lua, events
// reaching Lua listeners from stepped pointer input, and 2D physics queries.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/render/Renderer.h"

#include <filesystem>
#include "lib/luabind/tests/Fixture.h"

namespace luabind::test {
namespace {

class InteractionBindingTest : public LuaTest {
 protected:
  void SetUp() override {
    engine::Log::Reset();
    engine::Log::SetConsoleEnabled(false);
    engine::Log::AddListener([this](std::string_view t, std::string_view, engine::LogType) { logs.emplace_back(t); });
    engine::Engine::Reset();
    engine::Physics2D::Reset();
    engine::Screen::SetResolution(400, 300, false);
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::Reset();
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) engine::Engine::Instance().Step(1.0f / 60);
  }
  void Tap(float x, float y) {
    engine::Input::TouchDown(0, {x, y});
    Step();
    engine::Input::TouchUp(0, {x, y});
    Step();
  }
  std::vector<std::string> logs;
};

constexpr const char* kScreen = R"(
  local E, UI = CS.Engine, CS.Engine.UI
  local function node(name, parent, x, y, w, h)
    local go = E.GameObject(name)
    local rt = go:AddComponent("RectTransform")
    go.transform:SetParent(parent.transform, false)
    rt.anchorMin = E.Vector2(0, 0); rt.anchorMax = E.Vector2(0, 0)
    rt.anchoredPosition = E.Vector2(x, y); rt.sizeDelta = E.Vector2(w, h)
    go:AddComponent("Image")
    return go
  end
  local canvasGo = E.GameObject("Canvas")
  canvasGo:AddComponent("RectTransform")
  canvasGo:AddComponent("Canvas")
  canvasGo:AddComponent("GraphicRaycaster")
  E.GameObject("EventSystem"):AddComponent("EventSystem")
  log = {}
  btn = node("Ok", canvasGo, 100, 100, 80, 40):AddComponent("Button")
  onOk = function() log[#log + 1] = "ok" end
  btn.onClick:AddListener(onOk)
  btn.onClick:AddListener(function() log[#log + 1] = "second" end)
  toggle = node("Music", canvasGo, 300, 100, 40, 40):AddComponent("Toggle")
  toggle.onValueChanged:AddListener(function(on) log[#log + 1] = "music " .. tostring(on) end)
)";

TEST_F(InteractionBindingTest, ScriptListenersHearClicksAndToggles) {
  Run(kScreen);
  Step();
  Tap(100, 100);
  Tap(300, 100);
  Tap(300, 100);
  Run(R"(assert(table.concat(log, ",") == "ok,second,music true,music false", table.concat(log, ",")))");
  Run(R"(
    assert(btn.onClick.listenerCount == 2)
    assert(btn.onClick:RemoveListener(onOk))
    assert(not btn.onClick:RemoveListener(onOk))
    btn.onClick:Invoke()
    assert(log[#log] == "second")
    btn.interactable = false
    log = {}
  )");
  Tap(100, 100);
  Run(R"(
    assert(#log == 0)
    assert(btn.currentSelectionState == CS.Engine.UI.Selectable.SelectionState.Disabled)
    local es = CS.Engine.UI.EventSystem.current
    assert(es.pixelDragThreshold == 10)
    local hits = es:RaycastAll(CS.Engine.Vector2(300, 100))
    assert(#hits == 1 and hits[1].gameObject.name == "Music", #hits)
  )");
}

TEST_F(InteractionBindingTest, FailingListenersAreLoggedAndDestroyedOwnersRaise) {
  Run(kScreen);
  Run(R"(btn.onClick:AddListener(function() error("boom") end))");
  Step();
  Tap(100, 100);
  Run(R"(assert(log[1] == "ok" and log[2] == "second"))");
  bool logged = false;
  for (auto& l : logs) logged |= l.find("[UIEvent] listener of Button.onClick failed") != std::string::npos && l.find("boom") != std::string::npos;
  EXPECT_TRUE(logged);
  Run(R"(ev = btn.onClick; CS.Engine.Object.DestroyImmediate(btn.gameObject))");
  EXPECT_NE(ErrorOf("ev:AddListener(function() end)").find("destroyed"), std::string::npos);
}

TEST_F(InteractionBindingTest, ScriptsQueryTwoDimensionalColliders) {
  Run(R"(
    local E = CS.Engine
    local go = E.GameObject("Table")
    local box = go:AddComponent("BoxCollider2D")
    box.size = E.Vector2(2, 1)
    local c = E.GameObject("Ball"):AddComponent("CircleCollider2D")
    c.transform.position = E.Vector3(5, 0, 0)
    c.radius = 0.5
    assert(E.Physics2D.OverlapPoint(E.Vector2(0.9, 0.4)).gameObject.name == "Table")
    assert(E.Physics2D.OverlapPoint(E.Vector2(0.9, 0.6)) == nil)
    assert(#E.Physics2D.OverlapCircleAll(E.Vector2(2.5, 0), 2.1) == 2)
    local hit = E.Physics2D.Raycast(E.Vector2(-5, 0), E.Vector2(1, 0))
    assert(hit and hit.collider.gameObject.name == "Table" and math.abs(hit.distance - 4) < 1e-4)
    assert(E.Physics2D.Raycast(E.Vector2(-5, 3), E.Vector2(1, 0)) == nil)
    local all = E.Physics2D.RaycastAll(E.Vector2(-5, 0), E.Vector2(1, 0))
    assert(#all == 2 and all[2].collider.gameObject.name == "Ball")
    go.layer = E.LayerMask.NameToLayer("UI")
    assert(E.Physics2D.OverlapPoint(E.Vector2(0, 0), E.LayerMask.GetMask({"Default"})) == nil)
    assert(E.Physics2D.OverlapPoint(E.Vector2(0, 0), E.LayerMask.GetMask({"UI"})) ~= nil)
    local poly = E.GameObject("L"):AddComponent("PolygonCollider2D")
    poly.points = {E.Vector2(0, 0), E.Vector2(2, 0), E.Vector2(2, 1), E.Vector2(1, 1), E.Vector2(1, 2), E.Vector2(0, 2)}
    poly.transform.position = E.Vector3(10, 10, 0)
    assert(E.Physics2D.OverlapPoint(E.Vector2(11.5, 11.5)) == nil)
    assert(E.Physics2D.OverlapPoint(E.Vector2(10.5, 11.5)).gameObject.name == "L")
  )");
}

// The example: the demo screen answering the scripted taps and fling of its input file.
TEST_F(InteractionBindingTest, DemoScreenExampleReportsItsEvents) {
  namespace fs = std::filesystem;
  fs::path here = fs::current_path();
  fs::current_path(HEARTH_SOURCE_DIR);  // the example names its files from the repository root
  engine::Screen::SetResolution(1080, 1920, false);
  engine::RenderAssets::SetRoot("content/builtin");
  Run(R"(printed = {}; print = function(...) printed[#printed + 1] = table.concat({...}, " ") end)");
  std::string error;
  bool loaded = lua.DoFile("content/examples/ui_events.lua", &error);
  bool input = engine::Input::LoadScriptFile("content/examples/ui_events_input.json", &error);
  fs::current_path(here);
  ASSERT_TRUE(loaded && input) << error;
  Step(240);
  Run(R"(
    local all = table.concat(printed, "\n")
    for _, want in ipairs({"frame 5: Button0 clicked", "frame 9: Toggle1 on", "list at 0.90", "list at 0.03", "list at 1.07"}) do
      assert(all:find(want, 1, true), want .. " missing in:\n" .. all)
    end
    assert(not all:find("Button1", 1, true))
  )");
  engine::RenderAssets::SetRoot("");
}

}  // namespace
}  // namespace luabind::test
