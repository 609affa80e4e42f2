// Child lookup order, placing a child, and the restart routine's timing.
#include <gtest/gtest.h>

#include "client/helpers/ScriptHelper.h"
#include "client/script/LuaManager.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "lib/luabind/State.h"
#include "lib/luabind/Value.h"

namespace hearth::testing {
namespace {

using engine::GameObject;

class ScriptHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { m_env.Start("/nonexistent-data", ::testing::TempDir()); }
  void TearDown() override {
    LuaManager::luaCacheBytesDic().clear();
    m_env.Stop();
  }
  GameObject* Child(GameObject* parent, const char* name) {
    auto* go = GameObject::Create(name);
    go->transform()->SetParent(parent->transform(), false);
    return go;
  }
  static std::string Global(const char* name) {
    luabind::Value v = LuaManager::Instance()->LuaEnv()->GetGlobal(name);
    return v.GetType() == luabind::Value::Type::String ? v.AsString() : "nil";
  }
  ClientTestEnv m_env;
};

TEST_F(ScriptHelperTest, FindTheChildPrefersTheNearestMatchAndHonoursRecursion) {
  // root
  //   a            (direct child)
  //     target     (grandchild, under a)
  //   b
  //     c
  //       target   (deeper, under b/c)
  //   target       (direct child, last)
  auto* root = GameObject::Create("root");
  auto* a = Child(root, "a");
  auto* underA = Child(a, "target");
  auto* b = Child(root, "b");
  auto* c = Child(b, "c");
  auto* deep = Child(c, "target");
  auto* direct = Child(root, "target");

  struct Case {
    GameObject* parent;
    const char* name;
    bool recursively;
    GameObject* expected;
  } cases[] = {
      {root, "target", true, direct},     // a direct child wins over deeper ones listed first
      {root, "target", false, direct},
      {a, "target", false, underA},
      {b, "target", false, nullptr},      // a grandchild needs recursion
      {b, "target", true, deep},
      {root, "b/c/target", false, deep},  // paths go through the engine's lookup
      {root, "c", true, c},
      {root, "missing", true, nullptr},
      {nullptr, "target", true, nullptr},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ScriptHelper::FindTheChildGo(k.parent, k.name, k.recursively), k.expected)
        << (k.parent ? k.parent->name() : "(none)") << " / " << k.name << " recursive=" << k.recursively;
  }
  EXPECT_EQ(ScriptHelper::FindTheChild(root, "c"), c->transform());
}

TEST_F(ScriptHelperTest, AddChildToParentResetsLocalValuesUnlessTheWorldPlaceIsKept) {
  auto* parent = GameObject::Create("parent");
  parent->transform()->SetPosition({10, 0, 0});
  parent->transform()->SetLocalScale({2, 2, 2});
  auto* child = GameObject::Create("child");
  child->transform()->SetPosition({1, 2, 3});
  child->transform()->SetLocalEulerAngles({0, 0, 45});
  child->transform()->SetLocalScale({3, 3, 3});

  ScriptHelper::AddChildToParent(parent->transform(), child->transform());
  EXPECT_EQ(child->transform()->parent(), parent->transform());
  EXPECT_EQ(child->transform()->localPosition(), engine::Vector3::zero());
  EXPECT_EQ(child->transform()->localScale(), engine::Vector3::one());
  EXPECT_EQ(child->transform()->localRotation(), engine::Quaternion::identity());

  auto* other = GameObject::Create("other");
  other->transform()->SetPosition({4, 5, 6});
  ScriptHelper::AddChildToParent(parent->transform(), other->transform(), true);
  engine::Vector3 p = other->transform()->position();
  EXPECT_NEAR(p.x, 4, 1e-4);
  EXPECT_NEAR(p.y, 5, 1e-4);
  EXPECT_NEAR(p.z, 6, 1e-4);
  ScriptHelper::AddChildToParent(parent->transform(), nullptr);  // nothing to place: no effect
}

TEST_F(ScriptHelperTest, ReStartGameWaitsHalfASecondThenRestartsTheScriptWorld) {
  LuaManager::luaCacheBytesDic()["Main"] = "generation = (generation or 0) + 1; function Awake() end";
  auto* lua = LuaManager::Instance();
  lua->LoadMain();
  lua->SafeDoString("marker = 'old world'");
  ScriptHelper::ReStartGame();
  m_env.Step(0.2f, 2);  // 0.4 s: still the old world
  EXPECT_EQ(Global("marker"), "old world");
  m_env.Step(0.2f, 2);  // past 0.5 s, and the unload (no package: done at once)
  EXPECT_EQ(Global("marker"), "nil");
  EXPECT_EQ(m_env.Count("ReStartGame"), 0);  // no error on the way
}

}  // namespace
}  // namespace hearth::testing
