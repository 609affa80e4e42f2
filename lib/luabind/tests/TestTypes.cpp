#include "lib/luabind/tests/TestTypes.h"

#include "lib/luabind/Class.h"

namespace luabind::test {

LUABIND_REGISTER(TestVec) {
  Class<Vec>("Test.Vec")
      .Constructor<>()
      .Constructor<double, double>()
      .Field<&Vec::x>("x")
      .Field<&Vec::y>("y")
      .Method<&Vec::Length2>("Length2")
      .Meta("__add", +[](const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y); })
      .Meta("__mul", +[](const Vec& a, double k) { return Vec(a.x * k, a.y * k); })
      .Meta("__mul", +[](double k, const Vec& a) { return Vec(a.x * k, a.y * k); })
      .Meta("__eq", +[](const Vec& a, const Vec& b) { return a.x == b.x && a.y == b.y; })
      .Meta("__tostring", +[](const Vec& a) { return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ")"; });
}

LUABIND_REGISTER(TestCalc) {
  Class<Calc>("Test.Calc")
      .Constructor<>()
      .Method<static_cast<int (Calc::*)(int)>(&Calc::Add)>("Add")
      .Method<static_cast<int (Calc::*)(int, int)>(&Calc::Add)>("Add")
      .Method<static_cast<std::string (Calc::*)(const std::string&)>(&Calc::Add)>("Add")
      .Method<&Calc::Twice>("Twice")
      .Method("Describe", +[](const Calc& c, int extra) { return "total " + std::to_string(c.m_total + extra); })
      .StaticMethod<&Calc::Square>("Square")
      .StaticMethod("Sum", [base = 100](int a, int b) { return base + a + b; })
      .StaticField<&Calc::s_count>("count")
      .StaticField<&Calc::s_fixed>("fixed")
      .Field<&Calc::m_total>("total")
      .Field<&Calc::m_id>("id")
      .Property("text", [](const Calc& c) { return c.m_text; }, [](Calc& c, std::string s) { c.m_text = std::move(s); });
}

LUABIND_REGISTER(TestService) {
  Class<Service>("Test.Service")
      .ByReference()
      .StaticProperty<&Service::Instance>("Instance")
      .Method<&Service::UnloadModule>("UnloadModule")
      .Method<&Service::Throw>("Throw")
      .Method<&Service::ThrowBinding>("ThrowBinding")
      .Method("Count", +[](const Service& s) { return static_cast<int>(s.unloaded.size()); });
}

LUABIND_REGISTER(TestTracked) { Class<Tracked>("Test.Tracked").Constructor<>(); }

LUABIND_REGISTER(TestNodes) {
  Class<Node>("Test.Node")
      .Property<&Node::Value, &Node::SetValue>("value")
      .Field<&Node::m_value>("raw")
      .Method<&Node::Kind>("Kind")
      .Method<&Node::Kill>("Kill")
      .Method("GetInstanceID", +[](const Node& n) { return n.GetInstanceID(); })
      .StaticMethod("Make", +[](bool leaf) -> Node* {
        Globals::nodes.push_back(leaf ? std::make_unique<Leaf>() : std::make_unique<Node>());
        return Globals::nodes.back().get();
      })
      .StaticMethod("ValueOf", +[](Node* n) { return n ? n->Value() : -1; })
      .StaticMethod("Ref", +[](Node& n) -> Node& { return n; });
  Class<Leaf>("Test.Leaf").Base<Node>().Method<&Leaf::LeafOnly>("LeafOnly");
}

LUABIND_REGISTER(TestShapes) {
  Class<Shape>("Test.Shape").Method<&Shape::Area>("Area");
  Class<Circle>("Test.Circle")
      .Base<Shape>()
      .Field<&Circle::radius>("radius")
      .Constructor(+[](double r) -> std::shared_ptr<Shape> {
        auto c = std::make_shared<Circle>(r);
        Globals::lastShape = c;
        return c;
      });
}

LUABIND_REGISTER(TestNesting) {
  // The nested class is declared first: placement must not depend on order.
  Class<VersionInfo>("Game.Define.VersionInfo").Constructor<>().Field<&VersionInfo::version>("version");
  Class<GameDefine>("Game.Define").StaticProperty<&GameDefine::Cdn>("CDN");
  Class<PlatformManager>("Quonvale.SDK.PlatformManager").StaticMethod<&PlatformManager::Name>("Name");
  Enum<Color>("Test.Color").Value("Red", Color::Red).Value("Green", Color::Green).Value("Blue", Color::Blue);
}

// Conversions: every function echoes what it gets.
struct Echo {};
LUABIND_REGISTER(TestEcho) {
  Class<Echo>("Test.Echo")
      .StaticMethod("Int64", +[](int64_t v) { return v; })
      .StaticMethod("UInt64", +[](uint64_t v) { return v; })
      .StaticMethod("Int32", +[](int32_t v) { return v; })
      .StaticMethod("UInt8", +[](uint8_t v) { return v; })
      .StaticMethod("Float", +[](float v) { return v; })
      .StaticMethod("Bool", +[](bool v) { return v; })
      .StaticMethod("Bytes", +[](std::vector<uint8_t> v) { return v; })
      .StaticMethod("Size", +[](const std::vector<uint8_t>& v) { return v.size(); })
      .StaticMethod("View", +[](std::string_view v) { return std::string(v); })
      .StaticMethod("CStr", +[](const char* v) { return std::string(v); })
      .StaticMethod("List", +[](std::vector<int> v) { return v; })
      .StaticMethod("Map", +[](std::map<std::string, int> v) { return v; })
      .StaticMethod("Opt", +[](std::optional<int> v) { return v; })
      .StaticMethod("Any", +[](Value v) { return v; })
      .StaticMethod("Color", +[](Color c) { return c; })
      .StaticMethod("Pair", +[](int a) { return std::make_pair(a, std::string("two")); })
      .StaticMethod("Tuple", +[]() { return std::make_tuple(1, 2.5, std::string("three")); })
      .StaticMethod("Table", +[](TableRef t) { return static_cast<int64_t>(t.Length()); })
      .StaticMethod("CallFn", +[](FunctionRef f, int x) { return f.Invoke<int>(x).value_or(-1); })
      .StaticMethod("Store", +[](std::function<int(int)> f) { Globals::stored = std::move(f); })
      .StaticMethod("StoreRef", +[](FunctionRef f) { Globals::storedRef = std::move(f); })
      .StaticMethod("VecLen", +[](const Vec& v) { return v.Length2(); })
      .StaticMethod("Tracked", +[](Tracked, int n) { return n; });
}

}  // namespace luabind::test

#include "lib/luabind/ScriptObject.h"

namespace luabind::test {
struct Reflect {};
LUABIND_REGISTER(TestReflect) {
  Class<Reflect>("Test.Reflect").StaticMethod("Call", +[](TableRef t, std::string name) { ScriptObject(t).Call(name); });
}
}  // namespace luabind::test
