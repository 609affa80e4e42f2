#include "ScriptTestFixture.h"
#include "client/assets/AssetManager.h"

namespace hearth::testing {
namespace {

using LuaManagerTest = ScriptTest;

TEST_F(LuaManagerTest, LoaderServesCachedScriptsByTheirLastNamePart) {
  Scripts({{"c", "counter = (counter or 0) + 1 return 'script c'"}});
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("r1 = require 'a.b.c'; r2 = require 'c'; r3 = require 'not.there'");
  EXPECT_EQ(Global("r1"), "script c");
  EXPECT_EQ(Global("r2"), "script c");
  EXPECT_EQ(Global("counter"), "2");  // two module names, one cached script
  EXPECT_EQ(Global("r3"), "null");    // unknown modules load as the string null
  EXPECT_EQ(CountLogs("Lua exception", engine::LogType::Error), 0);
}

TEST_F(LuaManagerTest, EmmyCoreIsLeftToTheOtherLoaders) {
  Scripts({{"emmy_core", "return 'cached'"}});
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("ok, err = pcall(require, 'emmy_core')");
  EXPECT_EQ(Global("ok"), "false");  // not served from the cache, found nowhere else
  std::string name = "tools.emmy_core.debugger";
  EXPECT_FALSE(LuaManager::CustomLoader(name).has_value());
  EXPECT_EQ(name, "tools/emmy_core/debugger");
}

TEST_F(LuaManagerTest, UnloadModuleClearsLoadedNotTheCache) {
  Scripts({{"Login", "loads = (loads or 0) + 1 return {}"}});
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("require 'UI.Login'");
  lua->UnloadModule("UI.Login");
  lua->SafeDoString("unloaded = package.loaded['UI.Login'] == nil; require 'UI.Login'");
  EXPECT_EQ(Global("unloaded"), "true");
  EXPECT_EQ(Global("loads"), "2");
  EXPECT_EQ(LuaManager::luaCacheBytesDic().count("Login"), 1u);
  // A name with quotes is just a key: nothing is spliced into source text.
  lua->SafeDoString("package.loaded[\"it's\"] = 1");
  lua->UnloadModule("it's");
  lua->UnloadModule("x'] = nil; evil = true --");
  lua->SafeDoString("gone = package.loaded[\"it's\"] == nil");
  EXPECT_EQ(Global("gone"), "true");
  EXPECT_EQ(Global("evil"), "nil");
}

TEST_F(LuaManagerTest, MainRunsAwakeAtOnceAndInitOnALaterFrame) {
  Scripts({{"Main", R"(
    log = {}
    function Awake() log[#log+1] = 'awake' end
    function Init() log[#log+1] = 'init' end
    function Update(dt) log[#log+1] = 'update' .. dt end
    function Pause(p) log[#log+1] = 'pause' .. tostring(p) end
    function Focus(f) log[#log+1] = 'focus' .. tostring(f) end
    function Quit() log[#log+1] = 'quit' end
    function Destory() log[#log+1] = 'destory' end
    function Joined() return table.concat(log, ',') end
  )"}});
  auto* lua = LuaManager::Instance();
  lua->LoadMain();
  EXPECT_TRUE(lua->InitCompleted());
  lua->SafeDoString("seen = Joined()");
  EXPECT_EQ(Global("seen"), "awake");
  Step();
  Step();
  engine::Engine::Instance().SetPaused(true);
  engine::Engine::Instance().SetFocused(false);
  lua->SetEnabled(false);
  lua->SafeDoString("seen = Joined()");
  EXPECT_EQ(Global("seen"), "awake,update0.5,update0.5,init,pausetrue,focusfalse,destory");
}

TEST_F(LuaManagerTest, MainScriptErrorIsLoggedAndRaisedAndInitNeverRuns) {
  Scripts({{"Main", "function Init() inited = true end\nerror('boom in main')"}});
  auto* lua = LuaManager::Instance();
  EXPECT_THROW(lua->LoadMain(), LuaScriptError);
  EXPECT_FALSE(lua->InitCompleted());
  EXPECT_EQ(CountLogs("Lua exception : ", engine::LogType::Error), 1);
  EXPECT_EQ(CountLogs("boom in main", engine::LogType::Error), 1);
  Step(3);
  EXPECT_EQ(Global("inited"), "nil");
}

TEST_F(LuaManagerTest, AwakeErrorIsRaisedToo) {
  Scripts({{"Main", "function Awake() error('awake failed') end"}});
  EXPECT_THROW(LuaManager::Instance()->LoadMain(), LuaScriptError);
  EXPECT_EQ(CountLogs("awake failed", engine::LogType::Error), 1);
}

TEST_F(LuaManagerTest, MainWithoutUpdateStillRunsFrames) {
  Scripts({{"Main", "function Init() inited = true end"}});
  auto* lua = LuaManager::Instance();
  lua->LoadMain();
  Step(2);
  EXPECT_EQ(Global("inited"), "true");
  EXPECT_TRUE(m_logs.empty() || CountLogs("Lua exception", engine::LogType::Error) == 0);
}

TEST_F(LuaManagerTest, DispatchWithoutDispatcherDoesNothing) {
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->DispathcLuaEvent(std::string("KEY"), 1);
  EXPECT_TRUE(m_logs.empty());
}

TEST_F(LuaManagerTest, DispatcherGetsTheKeyFirstAndItsErrorsAreLoggedAsExceptions) {
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("function D(key, a, b) got = key .. ':' .. tostring(a) .. ':' .. tostring(b) if key == 'bad' then error('handler failed') end end");
  lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
  std::vector<luabind::Value> args{luabind::Value("EVT"), luabind::Value(int64_t{7}), luabind::Value(true)};
  lua->DispathcLuaEvent(std::span<const luabind::Value>(args));
  EXPECT_EQ(Global("got"), "EVT:7:true");
  lua->DispathcLuaEvent(std::string("bad"));
  EXPECT_EQ(CountLogs("handler failed", engine::LogType::Exception), 1);
}

TEST_F(LuaManagerTest, RestartRunsTheNewMainAndDropsTheOldWorld) {
  Scripts({{"Main", R"(
    generation = (generation or 0) + 1
    function Awake() awoke = true end
    function Init() inited = (inited or 0) + 1 end
    function Update() updates = (updates or 0) + 1 end
    function D(key) last = key end
  )"}});
  auto* lua = LuaManager::Instance();
  lua->LoadMain();
  lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
  Step(2);
  EXPECT_EQ(Global("inited"), "1");

  lua->ReStartGame();
  // A fresh state: nothing of the old world survives, Awake ran at once.
  EXPECT_EQ(Global("generation"), "1");
  EXPECT_EQ(Global("awoke"), "true");
  EXPECT_EQ(Global("inited"), "nil");
  EXPECT_EQ(Global("updates"), "nil");
  // The old dispatcher belonged to the disposed state: events do nothing.
  lua->DispathcLuaEvent(std::string("AFTER"));
  EXPECT_EQ(Global("last"), "nil");
  EXPECT_TRUE(m_logs.empty() || CountLogs("Lua exception", engine::LogType::Exception) == 0);
  Step(1);
  EXPECT_EQ(Global("inited"), "1");  // Init on a later frame, once
  Step(2);
  EXPECT_EQ(Global("inited"), "1");
}

TEST_F(LuaManagerTest, LoadAllLuaFillsTheCacheFromThePackageAndKeepsTheFirstOfADuplicate) {
  ASSERT_TRUE(ReadyAssets());

  bool loaded = false;
  auto* lua = LuaManager::Instance();
  lua->LoadAllLua([&] { loaded = true; });
  for (int i = 0; i < 5 && !loaded; ++i) Step();
  ASSERT_TRUE(loaded);
  auto& cache = LuaManager::luaCacheBytesDic();
  EXPECT_EQ(cache.size(), 3u);  // Main, Login (once), Helper
  EXPECT_EQ(CountLogs("重复lua脚本名:Login", engine::LogType::Error), 1);
  // Sorted by path, Assets/Lua/Other/Login.lua comes first and wins.
  lua->LoadMain();
  EXPECT_EQ(Global("awake_from"), "other-first");
}

}  // namespace
}  // namespace hearth::testing
