/*
 * Drives LuaManager through a script's whole life: the cache is filled, modules are served by
 * name, Main is loaded, frames are stepped, events are dispatched and the state is thrown away on
 * restart. Most tests put inline sources into the shared static cache, start the environment, and
 * read Lua globals back as text to see what ran. InitLuaEnv gives a bare state for loader and
 * dispatch tests, while LoadMain also runs Main and its Awake. The later tests compare scripts
 * compiled ahead with plain sources.
 */
#include "ScriptTestFixture.h"
#include "client/assets/AssetManager.h"

namespace hearth::testing {
namespace {

using LuaManagerTest = ScriptTest;

TEST_F(LuaManagerTest, LoaderServesCachedScriptsByTheirLastNamePart) {
  Scripts({{"c", "counter = (counter or 0) + 1 return 'script c'"}});
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  // Both names end in c, so both find the same cached script. Lua keys package.loaded by the full
  // module name, so the chunk runs once for each name and the counter ends at 2.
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
  // An empty result passes the search on to the next loader. The name is still rewritten in place,
  // dots to slashes, even though nothing is served.
  EXPECT_FALSE(LuaManager::CustomLoader(name).has_value());
  EXPECT_EQ(name, "tools/emmy_core/debugger");
}

TEST_F(LuaManagerTest, UnloadModuleClearsLoadedNotTheCache) {
  Scripts({{"Login", "loads = (loads or 0) + 1 return {}"}});
  auto* lua = LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("require 'UI.Login'");
  lua->UnloadModule("UI.Login");
  // The second require runs the chunk again because its package.loaded entry is gone. The source
  // comes from the cache, which UnloadModule leaves alone.
  lua->SafeDoString("unloaded = package.loaded['UI.Login'] == nil; require 'UI.Login'");
  EXPECT_EQ(Global("unloaded"), "true");
  EXPECT_EQ(Global("loads"), "2");
  EXPECT_EQ(LuaManager::luaCacheBytesDic().count("Login"), 1u);
  // A name with quotes is just a key: nothing is spliced into source text.
  lua->SafeDoString("package.loaded[\"it's\"] = 1");
  lua->UnloadModule("it's");
  // Pasted into Lua source, this name would close the string and set the global evil. Used as a
  // key it matches no module and changes nothing.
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
  // Each step is 0.5 seconds, which is the number Update appends. Init shows up in the log after
  // the second update, not before the first one.
  Step();
  Step();
  engine::Engine::Instance().SetPaused(true);
  engine::Engine::Instance().SetFocused(false);
  // Disabling the manager is what calls the script's Destory. Quit stays out of the expected list
  // because the engine has not been stopped at this point.
  lua->SetEnabled(false);
  lua->SafeDoString("seen = Joined()");
  EXPECT_EQ(Global("seen"), "awake,update0.5,update0.5,init,pausetrue,focusfalse,destory");
}

TEST_F(LuaManagerTest, MainScriptErrorIsLoggedAndRaisedAndInitNeverRuns) {
  // Init is defined before the error is raised, so the function does exist. That it never runs is
  // therefore due to the failed load and not to a missing global.
  Scripts({{"Main", "function Init() inited = true end\nerror('boom in main')"}});
  auto* lua = LuaManager::Instance();
  EXPECT_THROW(lua->LoadMain(), LuaScriptError);
  EXPECT_FALSE(lua->InitCompleted());
  EXPECT_EQ(CountLogs("Lua exception : ", engine::LogType::Error), 1);
  EXPECT_EQ(CountLogs("boom in main", engine::LogType::Error), 1);
  // The state can still be queried after the failed load, and three frames are more than the two
  // that a good Main needs to reach Init.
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
  // The span form carries the key as its first element, so D sees EVT as key and the other two
  // values as a and b.
  std::vector<luabind::Value> args{luabind::Value("EVT"), luabind::Value(int64_t{7}), luabind::Value(true)};
  lua->DispathcLuaEvent(std::span<const luabind::Value>(args));
  EXPECT_EQ(Global("got"), "EVT:7:true");
  // The script error must not leave this call as a C++ exception; it ends up in the log only.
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

  // Main is run again from the cache in a new Lua state. Had the old globals survived, generation
  // would be 2 instead of 1.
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
  // Loading finishes over frames. The cap of five turns a load that never completes into a failed
  // assertion instead of an endless loop.
  for (int i = 0; i < 5 && !loaded; ++i) Step();
  ASSERT_TRUE(loaded);
  auto& cache = LuaManager::luaCacheBytesDic();
  EXPECT_EQ(cache.size(), 3u);  // Main, Login (once), Helper
  EXPECT_EQ(CountLogs("重复lua脚本名:Login", engine::LogType::Error), 1);
  // Sorted by path, Assets/Lua/Other/Login.lua comes first and wins.
  lua->LoadMain();
  EXPECT_EQ(Global("awake_from"), "other-first");
}

// The main script started with the cache compiled ahead must see exactly what
// it sees without: module sources, error lines and tracebacks.
TEST_F(LuaManagerTest, PrecompiledScriptsRunAndFailAsTheirSources) {
  std::string module;
  for (int i = 0; i < 40; ++i) module += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  module += "local M = {}\nfunction M.Fail() error('shelf ' .. v39) end\nreturn M\n";
  const std::map<std::string, std::string> scripts = {
      {"Main",
       "function Awake()\n"
       "  local shop = require 'Shop.Rules'\n"
       "  source = debug.getinfo(shop.Fail, 'S').source\n"
       "  missing = require 'Nowhere'\n"
       "  local ok, err = xpcall(shop.Fail, debug.traceback)\n"
       "  failure = err\n"
       "  require 'UI.Broken'\n"
       "end\n"},
      {"Rules", module},
      {"Broken", "return = 1"}};
  // Runs the same scripts with or without compiling ahead and joins all that a script can observe
  // into one string, so that the two runs can be compared as a whole.
  auto run = [&](bool precompiled) {
    LuaManager::luaCacheBytesDic().clear();
    Scripts(scripts);
    auto* lua = LuaManager::Instance();
    if (precompiled) {
      // The cache has to be filled before this call, and the call has to come before LoadMain for
      // the main script to be covered as well.
      lua->StartPrecompile();
      std::string name = "Shop.Rules";
      auto chunk = lua->ServeChunk(name);
      EXPECT_TRUE(chunk && chunk->compiled && chunk->source.empty());
      EXPECT_EQ(name, "Shop/Rules");
    }
    std::string error;
    try {
      lua->LoadMain();
    } catch (const LuaScriptError& e) {
      error = e.what();
    }
    lua->StopPrecompile();
    // The globals are read before the restart below, which replaces the state that holds them.
    std::string seen = Global("source") + "|" + Global("missing") + "|" + Global("failure") + "|" + error;
    lua->ReStartGame();  // a fresh state for the next run (its error is logged and swallowed)
    return seen;
  };
  const std::string plain = run(false);
  EXPECT_NE(plain.find("@Shop/Rules|null|Shop/Rules:42: shelf 39"), std::string::npos) << plain;
  // Broken does not compile, so its require raises inside Awake. There is no pcall around it, and
  // the message comes out of LoadMain as a LuaScriptError.
  EXPECT_NE(plain.find("error loading module 'UI.Broken'"), std::string::npos) << plain;
  EXPECT_EQ(run(true), plain);
}

// A script the package ships already compiled is not compiled again and
// loads as Lua itself loads it.
TEST_F(LuaManagerTest, PackagedBytecodeStillLoadsWhilePrecompiling) {
  luabind::State maker;
  // A separate state builds the bytecode with string.dump. Running the dumped chunk sets the
  // global shipped to 7 and returns the text bytes, which are the two effects checked at the end.
  ASSERT_TRUE(maker.DoString("B = string.dump(load('shipped = 7 return \\'bytes\\''))"));
  const std::string bytecode = maker.GetGlobal("B").AsString();
  ASSERT_EQ(bytecode.substr(0, 4), std::string("\x1bLua"));
  LuaManager::luaCacheBytesDic().clear();
  Scripts({{"Main", "function Awake() got = require 'Shipped' end\n"}, {"Shipped", bytecode}});
  auto* lua = LuaManager::Instance();
  lua->StartPrecompile();
  lua->LoadMain();
  lua->StopPrecompile();
  EXPECT_EQ(Global("got"), "bytes");
  EXPECT_EQ(Global("shipped"), "7");
}

TEST_F(LuaManagerTest, PrecompilerHandsOutEveryJobOnceWithWorkersRacing) {
  std::map<std::string, std::string> cache;
  for (int i = 0; i < 300; ++i) cache["M" + std::to_string(i)] = "return " + std::to_string(i);
  cache["Bad"] = "return =";
  ScriptPrecompiler pre(cache, 4);
  // Scripts are asked for from M299 down to M0 while workers may still be busy, so a script can be
  // wanted before its turn. Take must deliver it all the same.
  for (int i = 299; i >= 0; --i) ASSERT_NE(pre.Take("M" + std::to_string(i)), nullptr) << i;
  // A script that fails to compile and a name that is not in the cache both give null, so the
  // caller cannot tell them apart by the result.
  EXPECT_EQ(pre.Take("Bad"), nullptr);
  EXPECT_EQ(pre.Take("Unknown"), nullptr);
  pre.Stop();
}

TEST_F(LuaManagerTest, LoadAllLuaCompletionRunsTheMainScript) {
  ASSERT_TRUE(ReadyAssets());
  auto* lua = LuaManager::Instance();
  // LoadMain runs from inside the completion callback, so the cache must already be complete when
  // that callback is made.
  lua->LoadAllLua([lua] { lua->LoadMain(); });
  for (int i = 0; i < 5 && !lua->InitCompleted(); ++i) Step();
  ASSERT_TRUE(lua->InitCompleted());
  EXPECT_EQ(Global("awake_from"), "other-first");
}

}  // namespace
}  // namespace hearth::testing
