// The CS.Engine.UI bindings: a screen built and laid out from a script,
// drawn on a headless device, with enum checks on writes.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/Graphics.h"
#include "lib/luabind/tests/Fixture.h"

namespace luabind::test {
namespace {

class UIBindingTest : public LuaTest {
 protected:
  void SetUp() override { StartHeadlessGraphics(200, 100); }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::Reset();
  }
};

TEST_F(UIBindingTest, ScriptBuildsLaysOutAndQueriesAScreen) {
  Run(R"(
    local E, UI = CS.Engine, CS.Engine.UI
    local canvasGo = E.GameObject("Canvas")
    canvasGo:AddComponent("RectTransform")
    local canvas = canvasGo:AddComponent("Canvas")
    local row = E.GameObject("Row")
    local rt = row:AddComponent("RectTransform")
    row.transform:SetParent(canvasGo.transform, false)
    rt.sizeDelta = E.Vector2(120, 40)
    local h = row:AddComponent("HorizontalLayoutGroup")
    h.spacing = 10
    h.padding = {5, 5, 0, 0}
    h.childAlignment = UI.TextAnchor.MiddleCenter
    local images = {}
    for i = 1, 2 do
      local go = E.GameObject("Cell" .. i)
      go:AddComponent("RectTransform")
      go.transform:SetParent(row.transform, false)
      local img = go:AddComponent("Image")
      img.color = E.Color(1, 0, 0, 1)
      images[i] = img
    end
    images[2].type = UI.Image.Type.Filled
    images[2].fillMethod = UI.Image.FillMethod.Horizontal
    images[2].fillAmount = 2  -- clamped
    assert(images[2].fillAmount == 1)
    E.Canvas.ForceUpdateCanvases()
    -- (120 - 10 padding - 10 spacing) / 2 = 50 each
    local r1 = images[1].rectTransform.rect
    assert(math.abs(r1.width - 50) < 1e-3, tostring(r1.width))
    assert(images[2].depth == 1 and images[1].canvas == canvas)
    local corners = images[1].rectTransform:GetWorldCorners()
    assert(#corners == 4 and math.abs(corners[1].x - 45) < 1e-3, tostring(corners[1].x))
    local ok, p = E.RectTransformUtility.ScreenPointToLocalPointInRectangle(images[1].rectTransform, E.Vector2(70, 50))
    assert(ok and math.abs(p.x) < 1e-3 and math.abs(p.y) < 1e-3, tostring(p))
    assert(E.RectTransformUtility.RectangleContainsScreenPoint(images[2].rectTransform, E.Vector2(130, 50)))
    assert(images[1]:Raycast(E.Vector2(70, 50), nil))
    local group = row:AddComponent("CanvasGroup")
    group.blocksRaycasts = false
    assert(not images[1]:Raycast(E.Vector2(70, 50), nil))
    assert(UI.LayoutUtility.GetPreferredWidth(rt) == 20)
  )");
  EXPECT_EQ(ErrorOf("CS.Engine.GameObject('x'):AddComponent('Image').type = 9"),
            "bad value for property 'Engine.UI.Image.type' (Type expected, got integer 9)");
  EXPECT_EQ(ErrorOf("CS.Engine.GameObject('x'):AddComponent('VerticalLayoutGroup').padding = {1, 2}"),
            "bad value for property 'Engine.UI.LayoutGroup.padding' (table of 4 integers expected, got 2 values)");
}

}  // namespace
}  // namespace luabind::test
