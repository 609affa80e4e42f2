// Class binding: every member kind, overloads, argument checks, exceptions,
// object lifetimes and conversions, driven from Lua.
#include <gtest/gtest.h>

#include "lib/luabind/tests/Fixture.h"
#include "lib/luabind/tests/TestTypes.h"

namespace luabind::test {
namespace {

TEST_F(LuaTest, ValueTypesConstructCopyAndUseMetamethods) {
  RunFile("vec.lua");
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, MethodsStaticsFieldsAndProperties) {
  Run(R"(
    local C = CS.Test.Calc
    local c = C()
    assert(c:Twice(1.25) == 2.5)
    assert(c:Describe(1) == 'total 1')
    assert(C.Square(9) == 81)
    assert(C.Sum(1, 2) == 103)
    c.total = 10
    assert(c.total == 10 and c:Describe(0) == 'total 10')
    assert(c.id == 5)
    c.text = 'hi'
    assert(c.text == 'hi')
    assert(C.count == 7)
    C.count = 8
    assert(C.fixed == 42)
    assert(c.nothing == nil)
  )");
  EXPECT_EQ(Calc::s_count, 8);
  Calc::s_count = 7;
  EXPECT_EQ(ErrorOf("local c = CS.Test.Calc(); c.id = 1"), "property 'Test.Calc.id' is read-only");
  EXPECT_EQ(ErrorOf("CS.Test.Calc.fixed = 1"), "property 'Test.Calc.fixed' is read-only");
  EXPECT_EQ(ErrorOf("local c = CS.Test.Calc(); c.nope = 1"), "cannot set 'nope': Test.Calc has no such member");
  EXPECT_EQ(ErrorOf("CS.Test.Service()"), "Test.Service has no constructor");
  // Scripts may hang their own helpers on a class table.
  Run("CS.Test.Calc.Helper = function() return 'mine' end; assert(CS.Test.Calc.Helper() == 'mine')");
}

TEST_F(LuaTest, OverloadsChooseByCountAndType) {
  Run(R"(
    local c = CS.Test.Calc()
    assert(c:Add(1) == 1)
    assert(c:Add(2, 3) == 6)
    assert(c:Add('ab') == 'ab')
    assert(c:Add('cd') == 'abcd')
    assert(c:Add(1.0) == 7)      -- a whole float still fits an int
  )");
  EXPECT_EQ(ErrorOf("CS.Test.Calc():Add(1, 2, 3)"),
            "no overload of 'Test.Calc.Add' matches the arguments (number, number, number); candidates: "
            "(integer) (integer, integer) (string)");
  EXPECT_EQ(ErrorOf("CS.Test.Calc():Add({})"),
            "no overload of 'Test.Calc.Add' matches the arguments (table); candidates: (integer) (integer, integer) "
            "(string)");
}

TEST_F(LuaTest, ArgumentErrorsNameArgumentExpectationAndValue) {
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"CS.Test.Service.Instance:UnloadModule(nil)",
       "bad argument #2 to 'Test.Service.UnloadModule' (string expected, got nil)"},
      {"CS.Test.Service.Instance:UnloadModule()",
       "bad argument #2 to 'Test.Service.UnloadModule' (string expected, got no value)"},
      {"CS.Test.Service.Instance.UnloadModule(42, 'x')",
       "bad argument #1 to 'Test.Service.UnloadModule' (Test.Service expected, got number)"},
      {"CS.Test.Calc.Square('nine')", "bad argument #1 to 'Test.Calc.Square' (number expected, got string)"},
      {"CS.Test.Calc.Square(1.5)",
       "bad argument #1 to 'Test.Calc.Square' (integer expected, got number with no integer representation)"},
      {"CS.Test.Echo.UInt8(300)", "bad argument #1 to 'Test.Echo.UInt8' (integer expected, got number out of range for integer)"},
      {"CS.Test.Echo.Int32(2^40 // 1)", "bad argument #1 to 'Test.Echo.Int32' (integer expected, got number out of range for integer)"},
      {"CS.Test.Echo.Bool(0)", "bad argument #1 to 'Test.Echo.Bool' (boolean expected, got number)"},
      {"CS.Test.Echo.VecLen(CS.Test.Calc())", "bad argument #1 to 'Test.Echo.VecLen' (Test.Vec expected, got Test.Calc)"},
      {"CS.Test.Echo.List({1, 'x'})",
       "bad argument #1 to 'Test.Echo.List' (table of integer expected, got table with string at [2])"},
      {"CS.Test.Echo.Map({a = 1, [3] = 2})",
       "bad argument #1 to 'Test.Echo.Map' (table with string keys expected, got table with number key)"},
      {"CS.Test.Echo.Table(5)", "bad argument #1 to 'Test.Echo.Table' (table expected, got number)"},
      {"CS.Test.Echo.CallFn(nil, 1)", "bad argument #1 to 'Test.Echo.CallFn' (function expected, got nil)"},
      {"local v = CS.Test.Vec(); v.x = 'text'", "bad value for property 'Test.Vec.x' (number expected, got string)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.code), c.message) << c.code;
  }
  EXPECT_EQ(ErrorOf("CS.Test.Vec('a', 2)"),
            "no overload of 'Test.Vec' matches the arguments (string, number); candidates: () (number, number)");
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, ExceptionsBecomeLuaErrorsAndReleaseTemporaries) {
  int live = Tracked::live;
  EXPECT_EQ(ErrorOf("CS.Test.Service.Instance:Throw('disk full')"),
            "C++ exception in 'Test.Service.Throw': disk full");
  EXPECT_EQ(ErrorOf("CS.Test.Service.Instance:ThrowBinding()"), "binding error text");
  // A by-value argument already converted when a later argument fails.
  EXPECT_NE(ErrorOf("CS.Test.Echo.Tracked(CS.Test.Tracked(), 'x')").find("bad argument #2"), std::string::npos);
  lua.FullGC();
  EXPECT_EQ(Tracked::live, live);
  // Errors raised through many nested pcalls keep the state usable.
  Run("for i = 1, 100 do pcall(CS.Test.Service.Instance.Throw, CS.Test.Service.Instance, 'x') end");
  lua.FullGC();
  EXPECT_EQ(Tracked::live, live);
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, SingletonIsBorrowedNotCopied) {
  Service::Instance()->unloaded.clear();
  Run("local s = CS.Test.Service.Instance; s:UnloadModule('UI.Login'); assert(CS.Test.Service.Instance:Count() == 1)");
  Run("assert(CS.Test.Service.Instance == CS.Test.Service.Instance)");
  EXPECT_EQ(Service::Instance()->unloaded, std::vector<std::string>{"UI.Login"});
}

TEST_F(LuaTest, EngineObjectsReadAsNullAfterDestruction) {
  Globals::nodes.clear();
  Run(R"(
    node = CS.Test.Node.Make(false)
    assert(not node:IsNull())
    assert(node.value == 1)
    node.value = 5
    assert(node.raw == 5)
    assert(CS.Test.Node.ValueOf(node) == 5)
    same = CS.Test.Node.Ref(node)
    assert(same == node)
  )");
  Globals::nodes.front()->MarkDestroyedForTest();
  Run("assert(node:IsNull() and same:IsNull())");
  EXPECT_EQ(ErrorOf("node:Kind()"), "attempt to use a destroyed Node");
  EXPECT_EQ(ErrorOf("return node.value"), "attempt to use a destroyed Node");
  EXPECT_EQ(ErrorOf("node.value = 3"), "attempt to use a destroyed Node");
  EXPECT_EQ(ErrorOf("return node.anything"), "attempt to use a destroyed Node");
  // Where a pointer is accepted, a destroyed object arrives as null.
  Run("assert(CS.Test.Node.ValueOf(node) == -1)");
  EXPECT_EQ(ErrorOf("CS.Test.Node.Ref(node)"),
            "bad argument #1 to 'Test.Node.Ref' (Test.Node expected, got destroyed Node)");
  // The memory itself going away is fine too: the handle holds only the life token.
  Globals::nodes.clear();
  Run("assert(node:IsNull()); assert(tostring(node) == 'Test.Node: null')");
}

TEST_F(LuaTest, PointersPresentTheMostDerivedClass) {
  Globals::nodes.clear();
  Run(R"(
    local leaf = CS.Test.Node.Make(true)
    assert(leaf:Kind() == 'leaf')
    assert(leaf:LeafOnly() == 99)      -- Leaf's own method on a Node* result
    assert(leaf.value == 1)            -- inherited property
    assert(CS.Test.Node.ValueOf(leaf) == 1)
    assert(not leaf:IsNull())
    assert(CS.Test.Node.Make(false).LeafOnly == nil)
  )");
  Globals::nodes.clear();
}

TEST_F(LuaTest, SharedObjectsLiveWhileScriptsHoldThem) {
  Run("shape = CS.Test.Circle(2); assert(shape:Area() == 12); assert(shape.radius == 2)");
  lua.FullGC();
  EXPECT_FALSE(Globals::lastShape.expired());
  Run("shape = nil");
  lua.FullGC();
  EXPECT_TRUE(Globals::lastShape.expired());
}

TEST_F(LuaTest, NamespacesNestedClassesAndEnums) {
  Run(R"(
    assert(CS.Quonvale.SDK.PlatformManager.Name() == 'platform')
    assert(CS.Game.Define.CDN == 'cdn.example')
    local v = CS.Game.Define.VersionInfo()
    assert(v.version == '1.2.3')
    assert(CS.Test.Color.Blue == 40 and math.type(CS.Test.Color.Red) == 'integer')
    assert(CS.Test.Echo.Color(CS.Test.Color.Green) == 2)
  )");
}

TEST_F(LuaTest, ConversionsRoundTrip) {
  RunFile("conversions.lua");
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, FunctionParametersWrapScriptFunctions) {
  Globals::stored = nullptr;
  Run("assert(CS.Test.Echo.CallFn(function(x) return x + 1 end, 41) == 42)");
  Run("CS.Test.Echo.Store(function(x) return x * 3 end)");
  EXPECT_EQ(Globals::stored(5), 15);
  Run("CS.Test.Echo.Store(function(x) error('nope') end)");
  EXPECT_EQ(Globals::stored(5), 0);  // the error is logged, the result is the default
  Run("CS.Test.Echo.Store(nil)");
  EXPECT_FALSE(Globals::stored);
}

TEST_F(LuaTest, NativeObjectsAsValues) {
  Globals::nodes.clear();
  Globals::nodes.push_back(std::make_unique<Leaf>());
  Run("function kind(o) return o:Kind() end; function id(...) return ... end");
  CallResult r = lua.GetGlobalFunction("kind").CallWithResults(Value::Object(Globals::nodes[0].get()));
  ASSERT_TRUE(r.ok) << r.Text();
  EXPECT_EQ(r.values.at(0).AsString(), "leaf");
  r = lua.GetGlobalFunction("id").CallWithResults(Value::Copy(Vec(3, 4)), Value::Object(std::make_shared<Circle>(1.0)));
  ASSERT_TRUE(r.ok) << r.Text();
  ASSERT_NE(r.values.at(0).AsObject<Vec>(), nullptr);
  EXPECT_DOUBLE_EQ(r.values.at(0).AsObject<Vec>()->Length2(), 25);
  EXPECT_EQ(r.values.at(0).AsObject<Calc>(), nullptr);
  EXPECT_NE(r.values.at(1).AsObject<Shape>(), nullptr);
  // Plain native arguments of a bound class go through the same path.
  r = lua.GetGlobalFunction("kind").CallWithResults(static_cast<Node*>(Globals::nodes[0].get()));
  EXPECT_EQ(r.values.at(0).AsString(), "leaf");
  Value held = lua.GetGlobalFunction("id").CallWithResults(Globals::nodes[0].get()).values.at(0);
  EXPECT_NE(held.AsObject<Node>(), nullptr);
  Globals::nodes.clear();
  EXPECT_EQ(held.AsObject<Node>(), nullptr);
  // A type that is not bound is an error, not a crash.
  struct Unbound {};
  Unbound u;
  r = lua.GetGlobalFunction("id").Call(&u);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("not bound"), std::string::npos);
  EXPECT_EQ(StackTop(), 0);
}

}  // namespace
}  // namespace luabind::test
