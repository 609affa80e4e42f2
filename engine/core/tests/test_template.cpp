/*
 * Tests building game objects from JSON trees, writing them back, copying live objects, and
 * setting or reading single fields by name. TestSettings describes its fields to the component
 * registry, and the fixture repeats that registration before each test, so that a type string in
 * the JSON can create the component. The tests build a small tree, then check the objects, the
 * error text or the logged warnings. A fault in the tree's structure is expected to fail the whole
 * load, while a bad field value costs just that field and a warning.
 */
#include <fstream>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/core/Template.h"
#include "TestSupport.h"

using namespace engine;
using nlohmann::json;

namespace {

// JSON carries the registered names "Slow" and "Fast" rather than the numbers.
enum class Mode { Slow = 0, Fast = 1 };

// A component with one field of each kind the templates carry.
class TestSettings : public Behaviour {
 public:
  // The defaults matter: a rejected JSON value must leave 1, 0 and Slow in place, and
  // WrongFieldTypeWarnsAndTheRestLoads checks for them.
  float speed = 1;
  int count = 0;
  bool flag = false;
  std::string label;
  Mode mode = Mode::Slow;
  Color tint = Color::white();
  Vector3 offset;
  std::vector<Vector3> points;
  // In JSON a reference is a path string, also when it points to a component: "B" in peer means
  // the TestSettings on object B.
  ObjectRef<GameObject> target;
  ObjectRef<TestSettings> peer;
  std::vector<ObjectRef<Transform>> stack;
  std::vector<std::pair<std::string, std::string>> pairs;
  // Starts at -1, which differs from the default count of 0, so a test can tell "Awake has not
  // run" from "Awake ran before the fields were set". It is not registered, so neither templates
  // nor copies carry it.
  int awakeSeenCount = -1;  // the field values Awake saw
  void Awake() override { awakeSeenCount = count; }

  // The string given to each call is the key used in JSON. Naming Behaviour as the base is what
  // makes inherited fields such as "enabled" reachable through this type.
  static void Register() {
    ComponentRegistry::Register<TestSettings>("TestSettings")
        .Base("Behaviour")
        .Field("speed", &TestSettings::speed)
        .Field("count", &TestSettings::count)
        .Field("flag", &TestSettings::flag)
        .Field("label", &TestSettings::label)
        .Enum("mode", &TestSettings::mode, {{"Slow", Mode::Slow}, {"Fast", Mode::Fast}})
        .Field("tint", &TestSettings::tint)
        .Field("offset", &TestSettings::offset)
        .Field("points", &TestSettings::points)
        .Field("target", &TestSettings::target)
        .Field("peer", &TestSettings::peer)
        .Field("stack", &TestSettings::stack)
        .Custom(
            "pairs",
            [](TestSettings& s, const json& j, const FieldContext&) {
              // Returning false tells the caller that the value has the wrong shape. The entries
              // go into a local list first, so a bad third entry can't leave s.pairs half filled.
              if (!j.is_array()) return false;
              std::vector<std::pair<std::string, std::string>> out;
              for (auto& e : j) {
                if (!e.is_object() || !e.contains("Key") || !e["Key"].is_string() || !e.contains("Value") ||
                    !e["Value"].is_string())
                  return false;
                out.emplace_back(e["Key"], e["Value"]);
              }
              s.pairs = std::move(out);
              return true;
            },
            [](const TestSettings& s, const FieldContext&) {
              // Starts from an explicit array so that an empty list is written as [] and not as
              // null, which the reader above would reject.
              json a = json::array();
              for (auto& [k, v] : s.pairs) a.push_back({{"Key", k}, {"Value", v}});
              return a;
            });
  }
};

class Unregistered : public Behaviour {};

class TemplateTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TestSettings::Register();
  }
  // Failed loads are checked against 0 here: a half-built tree left in the scene would show up as
  // a root.
  int Roots() { return SceneManager::GetActiveScene()->rootCount(); }
};

TEST_F(TemplateTest, LoadsFileWithTransformsFieldsAndReferences) {
  std::string error;
  GameObject* rig = Template::LoadFile("tests/data/rig.json", nullptr, &error);
  ASSERT_NE(rig, nullptr) << error;
  EXPECT_EQ(rig->name(), "CameraRig");
  EXPECT_TRUE(rig->transform()->position() == Vector3(0, 1, -10));
  EXPECT_TRUE(rig->transform()->localRotation() == Quaternion::Euler(0, 90, 0));
  GameObject* cam = GameObject::FindWithTag("MainCamera");
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(cam->layer(), 5);
  // Find walks a slash-separated path of child names, and it has to reach Pivot even though that
  // object is inactive.
  Transform* pivot = rig->transform()->Find("Main Camera/Pivot");
  ASSERT_NE(pivot, nullptr);
  EXPECT_FALSE(pivot->gameObject()->activeSelf());
  auto* s = rig->GetComponent<TestSettings>();
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->speed, 2.5f);
  EXPECT_EQ(s->label, "rig");
  EXPECT_EQ(s->mode, Mode::Fast);
  EXPECT_EQ(s->target.Get(), pivot->gameObject());
  ASSERT_EQ(s->points.size(), 2u);
  EXPECT_TRUE(s->points[1] == Vector3(1, 2, 3));
  EXPECT_EQ(s->pairs, (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
  // A clean load must not log anything, so an unknown or mistyped field in the data file would
  // fail here.
  EXPECT_TRUE(logs.empty());
}

TEST_F(TemplateTest, FieldsAreSetBeforeAwake) {
  // A brace list of key and value pairs becomes a JSON object; the extra braces around it make the
  // one-element components array.
  json t = {{"name", "A"}, {"components", {{{"type", "TestSettings"}, {"fields", {{"count", 7}}}}}}};
  GameObject* go = Template::Instantiate(t);
  ASSERT_NE(go, nullptr);
  // A 0 here would mean Awake ran before the fields were filled in, and -1 that it did not run.
  EXPECT_EQ(go->GetComponent<TestSettings>()->awakeSeenCount, 7);
}

TEST_F(TemplateTest, ReferencesToComponentsListsAndTheRoot) {
  // The root's component names A and B, which are listed after it, so references can be resolved
  // only once the whole tree exists. The path "." means the root itself and an empty path means no
  // object.
  json t = json::parse(R"({
    "name": "Root",
    "components": [{"type": "TestSettings", "fields": {"peer": "B", "target": ".", "stack": ["A", "B", ""]}}],
    "children": [{"name": "A"}, {"name": "B", "components": [{"type": "TestSettings"}]}]
  })");
  GameObject* root = Template::Instantiate(t);
  ASSERT_NE(root, nullptr);
  auto* s = root->GetComponent<TestSettings>();
  GameObject* b = root->transform()->Find("B")->gameObject();
  EXPECT_EQ(s->peer.Get(), b->GetComponent<TestSettings>());
  EXPECT_EQ(s->target.Get(), root);
  ASSERT_EQ(s->stack.size(), 3u);
  EXPECT_EQ(s->stack[0].Get(), root->transform()->Find("A"));
  EXPECT_EQ(s->stack[2].Get(), nullptr);
}

TEST_F(TemplateTest, BadStructureFailsWholeLoadNamingThePath) {
  struct Case {
    const char* name;
    const char* tree;
    // Matched as a substring, so a case may give just the telling part of the message. An element
    // that isn't an object has no name to show, hence "R/children[1]" with its index, whereas a
    // named child appears as "R/Kid".
    const char* error;
  } cases[] = {
      {"not an object", R"([1])", "(root): expected an object"},
      {"unknown type", R"({"name":"R","children":[{"name":"Kid","components":[{"type":"Nope"}]}]})",
       "R/Kid: component 0: unknown component type 'Nope'"},
      {"children not array", R"({"name":"R","children":{}})", "R: \"children\" must be an array"},
      {"bad child", R"({"name":"R","children":[{"name":"A"}, 5]})", "R/children[1]: expected an object"},
      {"name type", R"({"name":"R","children":[{"name":3}]})", "\"name\" must be a string"},
      {"fields type", R"({"name":"R","components":[{"type":"TestSettings","fields":[]}]})",
       "R: component 0 (TestSettings): \"fields\" must be an object"},
      {"transform as component", R"({"name":"R","components":[{"type":"Transform"}]})", "is a transform"},
      {"layer", R"({"name":"R","layer":99})", "\"layer\" must be an integer from 0 to 31"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Template::Instantiate(json::parse(c.tree), nullptr, &error), nullptr);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Checked within the loop, so a tree left behind by one case is reported under that case's
    // trace name.
    EXPECT_EQ(Roots(), 0);
  }
}

TEST_F(TemplateTest, DeepNestingIsRefusedNotOverflowed) {
  json t = {{"name", "n"}};
  // Points at the innermost object so far. Moving it down is sound because an outer level is not
  // changed again after its child has been added.
  json* at = &t;
  for (int i = 0; i < 1000; ++i) {
    (*at)["children"] = json::array({json{{"name", "n"}}});
    at = &(*at)["children"][0];
  }
  std::string error;
  EXPECT_EQ(Template::Instantiate(t, nullptr, &error), nullptr);
  // The load must stop at a depth limit with an error; recursing through 1000 levels could
  // otherwise exhaust the stack.
  EXPECT_NE(error.find("nested deeper"), std::string::npos);
  EXPECT_EQ(Roots(), 0);
}

TEST_F(TemplateTest, WrongFieldTypeWarnsAndTheRestLoads) {
  // Here speed is a string, count has a fraction, mode is an unregistered name, nope is no field
  // and target leads nowhere. Only label and tint are usable.
  json t = json::parse(R"({"name":"R","children":[{"name":"C","components":[{"type":"TestSettings",
      "fields":{"speed":"fast","count":2.5,"label":"ok","mode":"Sideways","tint":"#ff000080","nope":1,
                "target":"Missing/Path"}}]}]})");
  GameObject* root = Template::Instantiate(t);
  ASSERT_NE(root, nullptr);
  auto* s = root->GetComponentInChildren<TestSettings>();
  EXPECT_FLOAT_EQ(s->speed, 1.0f);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->label, "ok");
  EXPECT_EQ(s->mode, Mode::Slow);
  // The last two hex digits of the colour are alpha: 0x80 is 128, and 128 / 255 is about 0.502.
  EXPECT_NEAR(s->tint.a, 128 / 255.0f, 1e-6);
  // Each warning names the object's path, the component type and the field, so that the place in
  // the template can be found.
  for (const char* w : {"R/C: TestSettings.speed: expected float", "R/C: TestSettings.count: expected int",
                        "R/C: TestSettings.mode: expected enum", "R/C: TestSettings.nope: unknown field",
                        "R/C: TestSettings.target: expected ref"})
    EXPECT_TRUE(Logged(w, LogType::Warning)) << w;
}

TEST_F(TemplateTest, LoadFileErrors) {
  std::string error;
  EXPECT_EQ(Template::LoadFile("tests/data/missing.json", nullptr, &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  std::string bad = testing::TempDir() + "/hearth_bad_template.json";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before LoadFile opens it.
  std::ofstream(bad) << "{\"name\": ";
  EXPECT_EQ(Template::LoadFile(bad, nullptr, &error), nullptr);
  EXPECT_NE(error.find("not valid JSON"), std::string::npos);
  EXPECT_EQ(Template::LoadFile(bad), nullptr);  // without an error out: logged
  EXPECT_TRUE(Logged("not valid JSON", LogType::Error));
}

TEST_F(TemplateTest, InstantiateCopiesIndependentlyWithInnerAndOuterReferences) {
  GameObject* outside = GameObject::Create("Outside");
  GameObject* root = GameObject::Create("Root");
  GameObject::Create("Item", root);
  GameObject* second = GameObject::Create("Item", root);  // same name: copy must still pick this one
  auto* s = root->AddComponent<TestSettings>();
  s->target = second;
  s->peer = s;
  // One reference leads out of the copied tree and one stays inside it; the copy must treat the
  // two differently.
  s->stack = {outside->transform(), second->transform()};
  s->label = "original";
  s->pairs = {{"k", "v"}};
  second->transform()->SetLocalPosition({1, 2, 3});
  second->transform()->SetLocalRotation(Quaternion::Euler(10, 20, 30));
  // The registry doesn't know this type, so the copy is made without it and a warning is logged.
  root->AddComponent<Unregistered>();

  GameObject* copy = GameObject::Instantiate(root, outside->transform());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->transform()->parent(), outside->transform());
  auto* cs = copy->GetComponent<TestSettings>();
  ASSERT_NE(cs, nullptr);
  // Taken by index because both children are called "Item", so a lookup by name could return the
  // first one.
  GameObject* copySecond = copy->transform()->GetChild(1)->gameObject();
  EXPECT_EQ(cs->target.Get(), copySecond);
  // A reference from the component to itself must lead to the copied component, not back to the
  // source.
  EXPECT_EQ(cs->peer.Get(), cs);
  EXPECT_EQ(cs->stack[0].Get(), outside->transform());  // outside the tree: kept as is
  EXPECT_EQ(cs->stack[1].Get(), copySecond->transform());
  EXPECT_EQ(cs->pairs, s->pairs);
  EXPECT_TRUE(copySecond->transform()->localRotation() == second->transform()->localRotation());
  EXPECT_EQ(copy->GetComponent<Unregistered>(), nullptr);
  EXPECT_TRUE(Logged("unregistered type", LogType::Warning));
  // Independent: changing or destroying the copy leaves the original alone.
  cs->label = "copy";
  Object::DestroyImmediate(copy);
  EXPECT_EQ(s->label, "original");
  EXPECT_EQ(s->target.Get(), second);
  EXPECT_EQ(GameObject::Instantiate(nullptr), nullptr);
}

TEST_F(TemplateTest, InstantiateOfInactiveObjectStaysInactiveAndUnawoken) {
  GameObject* root = GameObject::Create("Root");
  root->AddComponent<TestSettings>()->count = 3;
  root->SetActive(false);
  GameObject* copy = GameObject::Instantiate(root);
  EXPECT_FALSE(copy->activeSelf());
  // The copy is inactive from the start, so Awake must wait. Activating it below runs Awake, which
  // then sees the copied count of 3.
  EXPECT_EQ(copy->GetComponent<TestSettings>()->awakeSeenCount, -1);
  copy->SetActive(true);
  EXPECT_EQ(copy->GetComponent<TestSettings>()->awakeSeenCount, 3);
}

TEST_F(TemplateTest, ScriptFieldAccess) {
  GameObject* root = GameObject::Create("Root");
  GameObject* child = GameObject::Create("Child", root);
  auto* s = child->AddComponent<TestSettings>();
  json v;
  // A whole number is accepted for a float field and reads back as 4.0.
  ASSERT_TRUE(SetFieldJson(s, "speed", 4));
  ASSERT_TRUE(GetFieldJson(s, "speed", v));
  EXPECT_EQ(v, 4.0);
  ASSERT_TRUE(SetFieldJson(s, "mode", "Fast"));
  ASSERT_TRUE(GetFieldJson(s, "mode", v));
  EXPECT_EQ(v, "Fast");
  ASSERT_TRUE(SetFieldJson(s, "target", "Child"));  // paths from the root object
  EXPECT_EQ(s->target.Get(), child);
  ASSERT_TRUE(GetFieldJson(s, "target", v));
  // Reading gives the same root-relative path that was written, so the value can be passed
  // straight back to SetFieldJson.
  EXPECT_EQ(v, "Child");
  ASSERT_TRUE(SetFieldJson(s, "enabled", false));  // inherited from Behaviour
  EXPECT_FALSE(s->enabled());
  EXPECT_FALSE(SetFieldJson(s, "speed", "x"));
  EXPECT_FALSE(SetFieldJson(s, "nope", 1));
  EXPECT_FALSE(GetFieldJson(s, "nope", v));
  // Even the inherited "enabled" can't be set here, because the component's own type has no
  // registry entry.
  EXPECT_FALSE(SetFieldJson(child->AddComponent<Unregistered>(), "enabled", true));
  ASSERT_TRUE(SetFieldJson(child->transform(), "localPosition", json::array({1, 2, 3})));
  // Root and Child have no other offset, so the local position is also the world position.
  EXPECT_TRUE(child->transform()->position() == Vector3(1, 2, 3));
}

TEST_F(TemplateTest, SerializeRoundTrip) {
  GameObject* root = Template::LoadFile("tests/data/rig.json");
  ASSERT_NE(root, nullptr);
  json once = Template::Serialize(root);
  GameObject* again = Template::Instantiate(once);
  ASSERT_NE(again, nullptr);
  json twice = Template::Serialize(again);
  // Compares two serialized forms rather than the file's text, so formatting and left-out defaults
  // in the file don't matter.
  EXPECT_EQ(once.dump(), twice.dump());
  // Both trees are in the scene with the same names; the reference must lead into the new one.
  EXPECT_EQ(again->GetComponent<TestSettings>()->target.Get(),
            again->transform()->Find("Main Camera/Pivot")->gameObject());
}

}  // namespace
