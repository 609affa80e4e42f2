/*
 * Checks the path from the engine log to a script function. Lines go in through engine::Log, and a
 * Lua function D, installed as the dispatcher before each CaptureTest body, records the key, text
 * and stack that come out. A test must set a command with SetExceptionCallback before errors are
 * forwarded, and that command arrives as the key. The last test uses the plain fixture, so that no
 * LuaManager exists yet when its error is logged.
 */
#include "client/script/ExceptionManager.h"

#include "ScriptTestFixture.h"

namespace hearth::testing {
namespace {

using ExceptionManagerTest = ScriptTest;

class CaptureTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    lua = LuaManager::Instance();
    lua->InitLuaEnv();
    lua->SafeDoString("events = {} function D(key, text, stack) events[#events+1] = key .. '|' .. text .. '|' .. tostring(stack) end");
    lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
    m_logs.clear();
  }
  std::string Events() {
    lua->SafeDoString("joined = table.concat(events, ';')");
    return Global("joined");
  }
  LuaManager* lua = nullptr;
};

TEST_F(CaptureTest, ErrorsReachScriptsWarningsDoNot) {
  auto* ex = ExceptionManager::Instance();
  ex->SetExceptionCallback("ON_ERR");
  engine::Log::Info("plain");
  engine::Log::Warning("careful");
  engine::Log::Error("broken");
  engine::Log::Exception("thrown", "at frame 1");
  engine::Log::Assert("asserted");
  // The entry ends in a bar when there is no stack: D receives an empty string there, not nil,
  // which tostring would have written out.
  EXPECT_EQ(Events(), "ON_ERR|broken|;ON_ERR|thrown|at frame 1;ON_ERR|asserted|");
}

TEST_F(CaptureTest, NothingIsDispatchedWithoutACommandOrWhileDisabled) {
  auto* ex = ExceptionManager::Instance();
  engine::Log::Error("before command");
  ex->SetExceptionCallback("ON_ERR");
  ex->SetEnabled(false);
  engine::Log::Error("while disabled");
  ex->SetEnabled(true);
  engine::Log::Error("after");
  EXPECT_EQ(Events(), "ON_ERR|after|");
}

TEST_F(CaptureTest, AFailingHandlerIsCalledOncePerErrorAndTheGameGoesOn) {
  lua->SafeDoString("calls = 0 function D() calls = calls + 1 error('handler broke') end");
  lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
  ExceptionManager::Instance()->SetExceptionCallback("ON_ERR");
  engine::Log::Error("first");
  engine::Log::Error("second");
  // The handler's own failure is logged as an Exception, a type that is normally forwarded. Two
  // errors giving exactly two calls shows that this log line does not feed back into D.
  EXPECT_EQ(Global("calls"), "2");
  EXPECT_EQ(CountLogs("handler broke", engine::LogType::Exception), 2);
}

TEST_F(ExceptionManagerTest, ErrorsBeforeTheScriptManagerExistsDoNotCreateIt) {
  auto* ex = ExceptionManager::Instance();
  ex->SetExceptionCallback("ON_ERR");
  engine::Log::Error("early");
  EXPECT_TRUE(LuaManager::IsNull());
}

}  // namespace
}  // namespace hearth::testing
