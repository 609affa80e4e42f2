// The CS.Engine bindings over the engine's own types.
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "lib/luabind/tests/Fixture.h"

namespace luabind::test {
namespace {

TEST_F(LuaTest, EngineGameObjectsTransformsAndDestruction) {
  Run(R"(
    local E = CS.Engine
    local go = E.GameObject("hero")
    assert(go.name == "hero" and not go:IsNull())
    local child = E.GameObject("hat")
    child.transform:SetParent(go.transform)
    assert(go.transform.childCount == 1 and go.transform:GetChild(0) == child.transform)
    assert(go.transform:Find("hat").gameObject == child)
    go.transform.localPosition = E.Vector3(1, 2, 3)
    local p = child.transform.position
    assert(p.x == 1 and p.y == 2 and p.z == 3, tostring(p))
    go:SetActive(false)
    assert(not child.activeInHierarchy)
    hero = go
    hat = child
  )");
  Run("CS.Engine.Object.DestroyImmediate(hero)");
  Run("assert(hero:IsNull())");
  EXPECT_EQ(ErrorOf("return hero.transform"), "attempt to use a destroyed GameObject");
}

TEST_F(LuaTest, EngineMathAndServices) {
  std::vector<std::string> logged;
  int id = engine::Log::AddListener([&](std::string_view text, std::string_view, engine::LogType) {
    logged.emplace_back(text);
  });
  Run(R"(
    local V = CS.Engine.Vector3
    local a = V(1, 2, 3) + V.one * 2
    assert(a == V(3, 4, 5))
    assert((-a).x == -3)
    assert(V.Dot(V.right, V.up) == 0)
    assert(V.Cross(V.right, V.up) == V.forward)
    assert(math.abs(V(3, 4, 0).magnitude - 5) < 1e-6)
    assert(CS.Engine.Vector2(1, 1) * 3 == CS.Engine.Vector2(3, 3))
    assert(CS.Engine.LogType.Error == 0)
    assert(type(CS.Engine.Application.version) == "string")
    assert(CS.Engine.Time.timeScale >= 0)
    CS.Engine.Debug.Log("hello")
    CS.Engine.Debug.LogError(42)
  )");
  engine::Log::RemoveListener(id);
  EXPECT_EQ(logged, (std::vector<std::string>{"hello", "42"}));
}

}  // namespace
}  // namespace luabind::test
