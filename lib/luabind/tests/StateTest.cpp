// The state, references, calls, loaders and script tables.
#include <gtest/gtest.h>

#include "lib/luabind/ScriptObject.h"
#include "lib/luabind/tests/Fixture.h"
#include "lib/luabind/tests/TestTypes.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace luabind::test {
namespace {

TEST_F(LuaTest, DoStringReportsMessageAndTraceback) {
  std::string error;
  EXPECT_FALSE(lua.DoString("local function inner() error('boom') end\ninner()", "chunk", &error));
  EXPECT_NE(error.find("[string \"chunk\"]:1: boom"), std::string::npos) << error;
  EXPECT_NE(error.find("stack traceback:"), std::string::npos) << error;
  EXPECT_NE(error.find("inner"), std::string::npos) << error;

  EXPECT_FALSE(lua.DoString("x = = 1", "syntax", &error));
  EXPECT_NE(error.find("syntax"), std::string::npos) << error;
  EXPECT_FALSE(lua.DoString("error({})", "=t", &error));
  EXPECT_NE(error.find("error object is a table value"), std::string::npos) << error;
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, DoFileRunsAndReportsMissingFiles) {
  RunFile("globals.lua");
  EXPECT_EQ(lua.GetGlobal("fromFile").AsInteger(), 42);
  std::string error;
  EXPECT_FALSE(lua.DoFile("tests/data/does_not_exist.lua", &error));
  EXPECT_NE(error.find("does_not_exist"), std::string::npos);
}

TEST_F(LuaTest, StateFromFindsOwnerAlsoInCoroutines) {
  EXPECT_EQ(State::From(lua.Handle()), &lua);
  lua_State* co = lua_newthread(lua.Handle());
  EXPECT_EQ(State::From(co), &lua);
  lua_pop(lua.Handle(), 1);
}

TEST_F(LuaTest, GlobalFunctionsAreTypedAndCallable) {
  Run("function add(a, b) return a + b, 'sum' end; notfn = 3");
  EXPECT_TRUE(lua.GetGlobalFunction("notfn").IsEmpty());
  EXPECT_TRUE(lua.GetGlobalFunction("missing").IsEmpty());
  FunctionRef add = lua.GetGlobalFunction("add");
  ASSERT_TRUE(add.IsValid());
  CallResult r = add.CallWithResults(2, 3.5);
  ASSERT_TRUE(r.ok) << r.Text();
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_DOUBLE_EQ(r.values[0].AsNumber(), 5.5);
  EXPECT_EQ(r.values[1].AsString(), "sum");
  EXPECT_EQ(add.Invoke<int>(20, 22), 42);

  std::vector<Value> args{Value(1), Value(2)};
  r = add.CallWithResults(args);
  EXPECT_EQ(r.values.at(0).AsInteger(), 3);
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, CallErrorsAreReturnedWithTraceback) {
  Run("function fail(x) error('bad ' .. tostring(x)) end");
  CallResult r = lua.GetGlobalFunction("fail").Call("input");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("bad input"), std::string::npos) << r.error;
  EXPECT_NE(r.traceback.find("stack traceback:"), std::string::npos) << r.traceback;
  EXPECT_EQ(r.error.find("stack traceback"), std::string::npos);
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, ValuesRoundTripExactly) {
  Run("function id(...) return ... end");
  FunctionRef id = lua.GetGlobalFunction("id");
  const std::string bytes("a\0b\xff\0", 5);
  std::vector<Value> in{Value(int64_t(9007199254740993)), Value(INT64_MIN), Value(0.1), Value(bytes),
                        Value(true), Value(), Value("x")};
  CallResult r = id.CallWithResults(in);
  ASSERT_TRUE(r.ok) << r.Text();
  ASSERT_EQ(r.values.size(), in.size());
  EXPECT_EQ(r.values[0].GetType(), Value::Type::Integer);
  EXPECT_EQ(r.values[0].AsInteger(), 9007199254740993);
  EXPECT_EQ(r.values[1].AsInteger(), INT64_MIN);
  EXPECT_DOUBLE_EQ(r.values[2].AsNumber(), 0.1);
  EXPECT_EQ(r.values[3].AsString(), bytes);
  EXPECT_TRUE(r.values[4].AsBool());
  EXPECT_TRUE(r.values[5].IsNil());
  EXPECT_EQ(r.values[6].AsString(), "x");
  // Floats never pass for integers unless they are whole numbers.
  EXPECT_EQ(Value(2.0).ToInteger(), 2);
  EXPECT_FALSE(Value(2.5).ToInteger().has_value());
}

TEST_F(LuaTest, TablesReadWriteIterateAndCallMethods) {
  TableRef t = lua.NewTable();
  EXPECT_TRUE(t.Set("name", Value("box")));
  EXPECT_TRUE(t.Set(1, Value(10)));
  EXPECT_TRUE(t.Set(2, Value(20)));
  EXPECT_TRUE(t.Set("count", 3));
  lua.SetGlobal("T", Value(t));
  Run("function T:Describe(suffix) return self.name .. suffix end");
  EXPECT_EQ(t.Get("name").AsString(), "box");
  EXPECT_EQ(t.GetAs<int>("count"), 3);
  EXPECT_FALSE(t.GetAs<int>("name").has_value());
  EXPECT_EQ(t.Length(), 2u);
  int64_t sum = 0;
  int keys = 0;
  t.ForEach([&](const Value& k, const Value& v) {
    ++keys;
    if (k.GetType() == Value::Type::Integer) sum += v.AsInteger();
  });
  EXPECT_EQ(keys, 5);
  EXPECT_EQ(sum, 30);
  CallResult r = t.CallMethodWithResults("Describe", "!");
  ASSERT_TRUE(r.ok) << r.Text();
  EXPECT_EQ(r.values.at(0).AsString(), "box!");
  r = t.CallMethod("Missing");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no such function Missing");
  EXPECT_EQ(lua.GetGlobalTable("T"), t);
  EXPECT_EQ(StackTop(), 0);
}

TEST_F(LuaTest, ErroringMetamethodsDoNotEscapeTableAccess) {
  Run("E = setmetatable({}, {__index = function() error('no read') end, __newindex = function() error('no write') end})");
  TableRef e = lua.GetGlobalTable("E");
  EXPECT_TRUE(e.Get("x").IsNil());
  EXPECT_FALSE(e.Set("x", Value(1)));
  Run("setmetatable(_G, {__index = function(_, k) error('undefined global ' .. k) end})");
  EXPECT_TRUE(lua.GetGlobalFunction("nothing").IsEmpty());
  EXPECT_EQ(StackTop(), 0);
}

TEST(StateClose, ReferencesBecomeInert) {
  auto lua = std::make_unique<State>();
  ASSERT_TRUE(lua->DoString("function f() return 1 end; t = {a = 1}"));
  FunctionRef f = lua->GetGlobalFunction("f");
  TableRef t = lua->GetGlobalTable("t");
  Value v = lua->GetGlobal("t");
  lua->Close();
  EXPECT_TRUE(lua->IsClosed());
  lua->Close();  // twice is harmless
  CallResult r = f.Call();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "state closed");
  EXPECT_TRUE(t.Get("a").IsNil());
  EXPECT_FALSE(t.Set("a", Value(2)));
  EXPECT_EQ(t.Length(), 0u);
  FunctionRef copy = f;
  EXPECT_FALSE(copy.IsValid());
  std::string error;
  EXPECT_FALSE(lua->DoString("x = 1", "c", &error));
  EXPECT_EQ(error, "state closed");
  lua.reset();  // the references outlive the State object itself
  EXPECT_FALSE(f.Call().ok);
  EXPECT_TRUE(v.AsTable().Get("a").IsNil());
}

TEST(StateClose, FinalisersDroppingReferencesAreSafe) {
  Globals::stored = nullptr;
  {
    State lua;
    ASSERT_TRUE(lua.DoString("CS.Test.Echo.Store(function(x) return x * 2 end)"));
    EXPECT_EQ(Globals::stored(21), 42);
  }
  // The state is gone: the wrapped function does nothing and gives a default.
  EXPECT_EQ(Globals::stored(21), 0);
  Globals::stored = nullptr;
}

// ---- module loading

int OpenAnswer(lua_State* L) {
  lua_pushinteger(L, 42);
  return 1;
}

TEST_F(LuaTest, LoadersComeAfterBuiltinsAndMayRenameTheChunk) {
  std::vector<std::string> asked;
  lua.AddBuiltin("answer", OpenAnswer);
  lua.AddLoader([&](std::string& name) -> std::optional<std::string> {
    asked.push_back(name);
    if (name == "answer") return std::string("return 'shadowed'");
    if (name.find("skip") != std::string::npos) return std::nullopt;
    std::string key = name.substr(name.rfind('.') + 1);
    for (char& c : name)
      if (c == '.') c = '/';
    return "return { key = '" + key + "', source = debug.getinfo(1, 'S').source, arg = select(2, ...) }";
  });
  lua.AddLoader([&](std::string& name) -> std::optional<std::string> {
    asked.push_back("second:" + name);
    return std::string("return 'second'");
  });
  Run("a = require 'answer'; m = require 'UI.Login.LoginView'; s = require 'skip.me'");
  EXPECT_EQ(lua.GetGlobal("a").AsInteger(), 42);
  TableRef m = lua.GetGlobalTable("m");
  EXPECT_EQ(m.Get("key").AsString(), "LoginView");
  EXPECT_EQ(m.Get("source").AsString(), "@UI/Login/LoginView");
  EXPECT_EQ(m.Get("arg").AsString(), "UI/Login/LoginView");
  EXPECT_EQ(lua.GetGlobal("s").AsString(), "second");
  EXPECT_EQ(asked, (std::vector<std::string>{"UI.Login.LoginView", "skip.me", "second:skip.me"}));
  // The standard searchers still follow.
  Run("local ok = pcall(require, 'string'); assert(ok)");
}

TEST_F(LuaTest, LoaderFailuresBecomeLuaErrors) {
  lua.AddLoader([](std::string& name) -> std::optional<std::string> {
    if (name == "broken") return std::string("return = 1");
    if (name == "throws") throw std::runtime_error("disk on fire");
    return std::nullopt;
  });
  EXPECT_NE(ErrorOf("require 'broken'").find("error loading module 'broken'"), std::string::npos);
  EXPECT_NE(ErrorOf("require 'throws'").find("disk on fire"), std::string::npos);
  EXPECT_NE(ErrorOf("require 'nowhere'").find("no native loader has 'nowhere'"), std::string::npos);
}

// ---- garbage collection

TEST_F(LuaTest, TickAndFullGCCollectNativeCopies) {
  int before = Tracked::live;
  Run("for i = 1, 100 do local v = CS.Test.Vec(i, i) end");
  EXPECT_GT(Tracked::live, before);
  lua.FullGC();
  EXPECT_EQ(Tracked::live, before);
  Run("garbage = {} for i = 1, 1000 do garbage[i] = {i} end garbage = nil");
  size_t used = lua.MemoryUsed();
  for (int i = 0; i < 200; ++i) lua.Tick();
  EXPECT_LT(lua.MemoryUsed(), used);
}

// ---- script tables as native interfaces

class Reflection : public ScriptObject {
 public:
  using ScriptObject::ScriptObject;
  void Awake() { Call("Awake"); }
  std::string CreateInst(const std::string& name) { return CallAs<std::string>("CreateInst", name); }
  void LinkValue(const std::string& k, float v) { Call("LinkValue", k, v); }
};

TEST_F(LuaTest, ScriptObjectCallsTableFunctionsWithSelf) {
  RunFile("script_object.lua");
  Reflection obj(lua.GetGlobalTable("instance"));
  obj.Awake();
  EXPECT_EQ(obj.CreateInst("Door"), "Door#1");
  obj.LinkValue("speed", 2.5f);
  EXPECT_DOUBLE_EQ(obj.Table().Get("speed").AsNumber(), 2.5);
  EXPECT_TRUE(obj.Table().Get("awoken").AsBool());
  EXPECT_TRUE(obj.Has("Awake"));   // found through the metatable
  EXPECT_FALSE(obj.Has("Start"));
  try {
    obj.Call("Start");
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "no such function Start");
  }
  try {
    obj.Call("Explode");
    FAIL() << "expected an error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("kaboom"), std::string::npos);
    EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
  }
  EXPECT_THROW(obj.CallAs<int>("CreateInst", "x"), Error);  // returns a string
  EXPECT_FALSE(obj.TryCall("Start").ok);
  lua.Close();
  obj.Awake();  // inert once the state is gone
  EXPECT_EQ(obj.CreateInst("x"), "");
}

TEST_F(LuaTest, ScriptObjectErrorsInsideBoundCallsBecomeLuaErrors) {
  RunFile("script_object.lua");
  // A bound function calling into a table without the function: the C++ error
  // surfaces in the calling script as a Lua error with the same message.
  Globals::storedRef = FunctionRef();
  std::string e = ErrorOf("CS.Test.Reflect.Call(instance, 'Start')");
  EXPECT_EQ(e, "no such function Start");
  Run("assert(CS.Test.Reflect.Call(instance, 'Awake') == nil)");
}

}  // namespace
}  // namespace luabind::test
