// Script-side behaviour of the client classes, driven from small Lua chunks.
#include "ScriptTestFixture.h"
#include "client/assets/AssetManager.h"
#include "client/boot/GameDefine.h"
#include "client/script/LuaBridge.h"
#include "engine/core/GameObject.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"

namespace hearth::testing {
namespace {

// Gives each test a Lua environment to run chunks in. Chunks leave their results in global
// variables, which is why those names are not local, and the test reads them back as text through
// Global.
class BindingTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    lua = LuaManager::Instance();
    lua->InitLuaEnv();
  }
  // Runs a chunk that must succeed.
  void Run(const std::string& code) {
    std::string error;
    // A failed ASSERT returns only from Run, so the test body carries on and its later checks may
    // fail as well.
    ASSERT_TRUE(lua->LuaEnv()->DoString(code, "=test", &error)) << error;
  }
  LuaManager* lua = nullptr;
};

TEST_F(BindingTest, MsgBridgeFromScripts) {
  Run(R"(
    a = CS.MsgBridge.Builder():Add("a", nil):Add("b", 1):Json()
    l = CS.MsgBridge.ListBuilder():Add(CS.MsgBridge.Builder():Add("x", 1)):Add(2):Json()
    d = CS.MsgBridge.Dic(nil)
    nested = CS.MsgBridge.Dic('{"k":{"n":[10,20]}}').k.n[2]
    t = CS.MsgBridge.Builder():Add("list", {1, 2}):Add("map", {z = true}):Mod("b", 1.5):Del("list"):Json()
    ok, err = pcall(function() CS.MsgBridge.Builder():Add("k", 1):Add("k", 2) end)
  )");
  // The nil value for "a" is dropped in the binding, so only "b" is stored.
  EXPECT_EQ(Global("a"), R"({"b":1})");
  EXPECT_EQ(Global("l"), R"([{"x":1},2])");
  EXPECT_EQ(Global("d"), "nil");
  // Lua counts from 1, so n[2] is the second element of [10,20].
  EXPECT_EQ(Global("nested"), "20");
  // Mod finds no "b" and falls back to Add, which puts it after "list" and "map". Del then removes
  // "list", leaving "map" and "b" in that order. The float 1.5 and the nested table keep their
  // types.
  EXPECT_EQ(Global("t"), R"({"map":{"z":true},"b":1.5})");
  EXPECT_EQ(Global("ok"), "false");
  // The native logic_error is rethrown as a luabind error, so pcall catches it and the message
  // reaches the script.
  EXPECT_NE(Global("err").find("same key"), std::string::npos);
}

TEST_F(BindingTest, VersionInfoAndGameDefineFromScripts) {
  Run(R"(
    ver = CS.GameDefine.VersionInfo.LocalAppVer
    cheat = CS.GameDefine.VersionInfo.IsCheat
    CS.GameDefine.ASSETS_CDN_URL = "http://cdn.test/x"
    cdn = CS.GameDefine.ASSETS_CDN_URL
    lang = CS.GameDefine.SimpleLanguage
    ok, err = pcall(function() CS.GameDefine.CDN = {} end)
  )");
  EXPECT_EQ(Global("ver"), "1.0.0");
  EXPECT_EQ(Global("cheat"), "false");
  // Reads the native static directly, to show that the script's assignment reached C++ and not
  // just a copy on the Lua side.
  EXPECT_EQ(GameDefine::ASSETS_CDN_URL, "http://cdn.test/x");
  EXPECT_EQ(Global("cdn"), "http://cdn.test/x");
  EXPECT_EQ(Global("lang"), "cn");
  EXPECT_EQ(Global("ok"), "false");  // read-only
  // The chunk changed static state, which would otherwise carry over into later tests of the same
  // process.
  GameDefine::ResetForTests();
}

TEST_F(BindingTest, LuaManagerFromScripts) {
  Run(R"(
    local lm = CS.LuaManager.Instance
    package.loaded['UI.Login'] = true
    lm:UnloadModule('UI.Login')
    cleared = package.loaded['UI.Login'] == nil
    lm:SetDispathcLuaEventFunc(function(key, json) got = key .. json end)
    ok, err = pcall(function() lm:UnloadModule() end)
  )");
  EXPECT_EQ(Global("cleared"), "true");
  // The handler set by the chunk joins its two arguments, so "EVT" and "{}" must arrive as EVT{}.
  lua->DispathcLuaEvent("EVT", std::string("{}"));
  EXPECT_EQ(Global("got"), "EVT{}");
  EXPECT_EQ(Global("ok"), "false");
  // The colon call passes the object as argument 1, so the missing module name is reported as
  // argument 2.
  EXPECT_NE(Global("err").find("bad argument #2 to 'LuaManager.UnloadModule' (string expected, got no value)"),
            std::string::npos)
      << Global("err");
}

TEST_F(BindingTest, RestartRequestedByAScriptRunsOnTheNextFrame) {
  Scripts({{"Main", "generation = 'new' function Init() inited = true end"}});
  Run("generation = 'old'; CS.LuaManager.Instance:ReStartGame(); after = 'still running'");
  // The chunk that asked for the restart must run to its end, so the old environment cannot be
  // torn down inside the call.
  EXPECT_EQ(Global("after"), "still running");
  Step();
  // Main's top level sets generation, so one frame is enough to see the new script loaded; the
  // effect of Init is checked a frame later.
  EXPECT_EQ(Global("generation"), "new");
  Step();
  EXPECT_EQ(Global("inited"), "true");
}

const char* kDoorScript = R"(
  calls = {}
  luaMonoMap = { Door = {} }
  Door = {}
  function Door:CreateInst(name) local inst = setmetatable({ name = name }, { __index = Door }) calls[#calls+1] = 'create:' .. name
    function inst:LinkValue(k, v) calls[#calls+1] = 'link:' .. k .. '=' .. v end
    function inst:Awake() calls[#calls+1] = 'awake:' .. self.owner.gameObject.name end
    function inst:OnDistroy() calls[#calls+1] = 'destroy' end
    luaMonoMap.Door['d1'] = inst
    return 'd1' end
  function Door:DestroyInst(n) calls[#calls+1] = 'remove:' .. n luaMonoMap.Door[n] = nil end
  function Calls() return table.concat(calls, ',') end
)";

TEST_F(BindingTest, LuaBridgeCreatesTheScriptInstanceAndForwardsItsLife) {
  Run(kDoorScript);
  std::string error;
  engine::GameObject* go = engine::Template::Instantiate(nlohmann::json::parse(R"({
    "name": "FrontDoor",
    "components": [{"type": "LuaBridge", "fields": {"ScriptName": "Door",
      "LuaKV": [{"Key": "speed", "Value": 2.5}, {"Key": "open", "Value": 1}]}}]})"),
                                                         nullptr, &error);
  ASSERT_NE(go, nullptr) << error;
  auto* bridge = go->GetComponent<LuaBridge>();
  ASSERT_NE(bridge, nullptr);
  EXPECT_EQ(bridge->InstName(), "d1");
  // Destroys at once and not at the end of a frame, so the closing calls are logged before the
  // next chunk reads them.
  engine::Object::DestroyImmediate(go);
  Run("seen = Calls(); left = luaMonoMap.Door.d1 == nil");
  // Links come between creation and awake, in the order of LuaKV, so a script can use its values
  // in Awake. The 1 in the template shows as 1.0 because it reaches Lua as a float.
  EXPECT_EQ(Global("seen"), "create:Door,link:speed=2.5,link:open=1.0,awake:FrontDoor,destroy,remove:d1");
  EXPECT_EQ(Global("left"), "true");
}

// Covers two separate failures: a name with no script class at all, and a class table that lacks
// CreateInst.
TEST_F(BindingTest, LuaBridgeWithAMissingFunctionIsReported) {
  Run("Broken = {}");
  engine::GameObject* go = engine::GameObject::Create("B");
  auto* bridge = go->AddComponent<LuaBridge>();  // awoken before its name is set: default name
  EXPECT_EQ(bridge->ScriptName, "DefaultName");
  EXPECT_EQ(CountLogs("[LuaBridge] DefaultName: no script class DefaultName", engine::LogType::Exception), 1);
  engine::Template::Instantiate(
      nlohmann::json::parse(R"({"name":"X","components":[{"type":"LuaBridge","fields":{"ScriptName":"Broken"}}]})"));
  // Broken exists as an empty table, so the class lookup succeeds and the error comes from the
  // function lookup.
  EXPECT_EQ(CountLogs("no such function CreateInst", engine::LogType::Exception), 1);
}

TEST_F(BindingTest, LuaBinderBindsObjectsComponentsAndItself) {
  std::string error;
  // The three entries cover the view itself, given as ".", a child with a plain Transform and a
  // child with a RectTransform.
  engine::GameObject* view = engine::Template::Instantiate(nlohmann::json::parse(R"({
    "name": "View",
    "components": [{"type": "LuaBinder", "fields": {"m_bindGameObjects": [
      {"m_key": "self", "m_go": ".", "m_components": []},
      {"m_key": "btn", "m_go": "Button", "m_components": [{"m_key": "Transform", "m_target": "Button"}]},
      {"m_key": "panel", "m_go": "Panel", "m_components": [{"m_key": "RectTransform", "m_target": "Panel"}]}
    ]}}],
    "children": [{"name": "Button"}, {"name": "Panel", "rectTransform": {}}]})"),
                                                           nullptr, &error);
  ASSERT_NE(view, nullptr) << error;
  luabind::Value t = view->GetComponent<LuaBinder>()->BindView();
  // The returned table is made a global so that the chunk can inspect it.
  lua->LuaEnv()->SetGlobal("bound", t);
  Run(R"(
    thisName = bound.this.Go.name
    selfKey = bound.self == nil
    btnName = bound.btn.Go.name
    btnTrans = bound.btn.Trans ~= nil and bound.btn.Transform ~= nil
    panelTrans = bound.panel.Trans == nil and bound.panel.RectTransform ~= nil
  )");
  EXPECT_EQ(Global("thisName"), "View");
  // True here means that bound.self is absent: the view's own object is reached as bound.this,
  // whatever key its entry has.
  EXPECT_EQ(Global("selfKey"), "true");
  EXPECT_EQ(Global("btnName"), "Button");
  EXPECT_EQ(Global("btnTrans"), "true");
  // The button has both Trans and Transform, while the panel has only RectTransform and no Trans.
  EXPECT_EQ(Global("panelTrans"), "true");
}

TEST_F(BindingTest, AssetManagerLoadsAndReleasesForScriptOwners) {
  ASSERT_TRUE(ReadyAssets());
  Run(R"(
    owner = {}
    local am = CS.AssetManager.Instance
    local main = am:LoadAssetSync_Lua(owner, "Assets/Lua/Main", "TextAsset", false)
    text = main.text
    missing = am:LoadAssetSync_Lua(owner, "Assets/Lua/Nope", "TextAsset", false) == nil
    valid = am:IsPathValid("Assets/Lua/UI/Helper")
    am:LoadAssetAsync_Lua(owner, "Assets/Lua/UI/Helper", "TextAsset", function(a) asyncText = a.text end, false)
    version = am:GetPackageVersion()
  )");
  EXPECT_NE(Global("text").find("require 'UI.Login'"), std::string::npos);
  EXPECT_EQ(Global("missing"), "true");
  // A missing path gives the script nil and logs one error; it does not raise, or Run would have
  // failed.
  EXPECT_EQ(CountLogs("无效加载路径:Assets/Lua/Nope", engine::LogType::Error), 1);
  EXPECT_EQ(Global("valid"), "true");
  // The asynchronous callback gets two frames to run before its global is read.
  Step(2);
  EXPECT_EQ(Global("asyncText"), "return 'helper'\n");
  // The second release finds the owner already released and must still not raise an error.
  Run("CS.AssetManager.Instance:ReleaseReferHandle(owner); CS.AssetManager.Instance:ReleaseReferHandle(owner)");
  EXPECT_EQ(Global("version").empty(), false);
}

}  // namespace
}  // namespace hearth::testing
