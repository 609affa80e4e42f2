// The game-side facade against the simulator: the start-up chain and the
// script events every result raises (caught by a Lua dispatcher).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "client/boot/GameDefine.h"
#include "client/script/LuaManager.h"
#include "client/sdk/CrashReporter.h"
#include "client/sdk/SDKManager.h"
#include "client/sdk/tests/SdkTestSupport.h"
#include "client/testing/ClientTestEnv.h"

using namespace Quonvale::SDK;
using hearth::SDKManager;
using sdktest::Script;

namespace {

// Drives the game-side facade against a simulated SDK and checks what comes back to scripts. A
// test may queue replies with Script, calls the facade, then steps frames while the pump runs
// callbacks on the main thread; the Lua function D turns a dispatched event into one line of text
// in the global table events, which Events() reads back. What the facade sent the other way is
// read from sdktest::SimEvents and SimCalls. The facade, version info, pump, queue and simulator
// are shared by the whole process, so SetUp resets them before it wires up Lua, the pump and the
// log capture.
class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Start(::testing::TempDir(), ::testing::TempDir() + "hearth_sdk_writable");
    hearth::GameDefine::VersionInfo::ResetForTests();
    // Version 1.0.1 is what the tests rely on later: the configuration replies carry their values
    // under "1.0.1" and "sandbox_1.0.1".
    hearth::GameDefine::VersionInfo::m_localCfgStr = R"({"app_ver":"1.0.1","app_ver_batch":"0","res_code":"1"})";
    ThreadManager::ResetForTests();
    RatingManager::GetInstance().StopUpdateForTests();
    SDKManager::Instance().ResetForTests();
    sdktest::ResetSim();
    auto* lua = hearth::LuaManager::Instance();
    lua->InitLuaEnv();
    // D joins its arguments with '|', so D("QueryBindedState", false, 2, "") is stored as
    // "QueryBindedState|false|2|". select('#', ...) also counts nil arguments, which show up as
    // the text "nil" instead of cutting the list short. tostring is needed because table.concat
    // refuses booleans.
    lua->SafeDoString("events = {} function D(name, ...) local t = {tostring(name)} "
                      "for i = 1, select('#', ...) do t[#t + 1] = tostring((select(i, ...))) end "
                      "events[#events + 1] = table.concat(t, '|') end");
    // D has to exist by now, so this lookup must stay after the SafeDoString that defines it.
    lua->SetDispathcLuaEventFunc(lua->LuaEnv()->GetGlobalFunction("D"));
    // Must follow the StopUpdateForTests above, which would end the pump again. Without a running
    // pump the queued replies would wait while frames go by.
    RatingManager::GetInstance().RegisterUpdate();
    // SDK threads log too: the capture is locked.
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view, engine::LogType) {
      std::lock_guard lock(m_logMutex);
      m_lines.emplace_back(text);
    });
  }
  // Counts log lines that contain the text, not occurrences: a line holding it twice adds one. It
  // takes the lock because SDK threads may be appending at the same moment.
  int Count(const std::string& piece) {
    std::lock_guard lock(m_logMutex);
    int n = 0;
    for (auto& l : m_lines) n += l.find(piece) != std::string::npos;
    return n;
  }
  void TearDown() override {
    // The listener captures this fixture, so it has to go before the fixture is destroyed.
    engine::Log::RemoveListener(m_listener);
    RatingManager::GetInstance().StopUpdateForTests();
    SDKManager::Instance().ResetForTests();
    hearth::GameDefine::VersionInfo::ResetForTests();
    m_env.Stop();
  }
  // Reads the whole list again on each call, in order of arrival. Lua lists start at 1, and the
  // first nil marks the end because D appends at #events + 1 and so leaves no gaps.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    luabind::TableRef t = hearth::LuaManager::Instance()->LuaEnv()->GetGlobal("events").AsTable();
    for (int64_t i = 1;; ++i) {
      luabind::Value v = t.Get(i);
      if (v.IsNil()) break;
      out.push_back(v.AsString());
    }
    return out;
  }
  // Steps 50 ms frames (the pump runs every second one) until `n` events arrived.
  bool StepUntil(const std::function<bool()>& done, int maxFrames = 400) {
    // The condition is tested before a frame is stepped, so one that already holds costs no time.
    // The default limit of 400 frames is 20 s of game time.
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      m_env.Step(0.05f, 1);
      // Stepping moves only the game's clock. The short real sleep gives the SDK threads a chance
      // to answer between frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more look, because the last step may have delivered what the caller waits for.
    return done();
  }
  // n is the total since the test began, not the number of new events, which is why the tests wait
  // for 1, 2, 3 and so on. More than n may have arrived; a test that cares must check the size as
  // well.
  bool StepUntilEvents(size_t n) { return StepUntil([&] { return Events().size() >= n; }); }
  SDKManager& S() { return SDKManager::Instance(); }
  hearth::testing::ClientTestEnv m_env;
  // Guards m_lines, which SDK threads write and the test thread reads.
  std::mutex m_logMutex;
  std::vector<std::string> m_lines;
  int m_listener = -1;
};

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST_F(FacadeTest, StartUpChainRunsToTheConfigurationAndSendsItsAnalytics) {
  bool ready = false;
  // The reply has outer fields plus a JSON object inside param. "info" stands in both, so the
  // checks below can tell which one wins. public_ip is the second address in "sandbox", which puts
  // this device on the white list.
  Script("getCommonConfigs",
         R"(success|param={"cdn":"http://127.0.0.1:1/cdn/","1.0.1":"live","sandbox_1.0.1":"box","sandbox":"10.0.0.1,10.0.0.2","public_ip":"10.0.0.2","info":"own"}|info=hello|qq=|email=a@b.test)");
  // Set before the chain is started, so the ready call cannot be missed.
  S().SetCommonConfigReadyHandler([&] { ready = true; });
  // No answer is scripted for the privacy view, so the simulator's own one applies: it accepts,
  // and the chain goes on by itself to the configuration.
  S().ShowPrivacyView();
  ASSERT_TRUE(StepUntil([&] { return ready; }));
  std::string events = sdktest::SimEvents();
  EXPECT_TRUE(Has(events, "track\tlog_of\t{\"success\":1}")) << events;
  // Looks for the four steps one by one, so their presence is checked but not their order.
  for (int step : {0, 1, 2, 3})
    EXPECT_TRUE(Has(events, "track\tlog_on\t{\"result\":" + std::to_string(step) + ",\"d_id\":\"sim-device-0001\"}")) << events;
  EXPECT_EQ(S().m_realNameType, 1);
  EXPECT_TRUE(S().IsWhiteList());
  // On the white list the sandbox_ value takes the place of the plain one: "1.0.1" was sent as
  // "live" and now reads "box".
  EXPECT_EQ(S().GetCommonParams("1.0.1"), nlohmann::ordered_json("box"));
  EXPECT_EQ(S().GetCommonParams("cdn"), nlohmann::ordered_json("http://127.0.0.1:1/cdn/"));
  EXPECT_EQ(S().GetCommonParams("info"), nlohmann::ordered_json("own"));  // its own value is kept
  EXPECT_EQ(S().GetCommonParams("email"), nlohmann::ordered_json("a@b.test"));
  EXPECT_FALSE(S().GetCommonParams("QQ").has_value());  // empty: not added
  EXPECT_TRUE(hearth::CrashReporter::Enabled());
  EXPECT_TRUE(Events().empty());  // no script events during start-up
}

TEST_F(FacadeTest, SandboxListWithABlankDoesNotMatch) {
  bool ready = false;
  Script("getCommonConfigs", R"(success|param={"sandbox":"10.0.0.1, 10.0.0.2","public_ip":"10.0.0.2","1.0.1":"live","sandbox_1.0.1":"box"})");
  S().SetCommonConfigReadyHandler([&] { ready = true; });
  // Asks for the configuration directly, without going through the privacy view first.
  S().GetCommonConfig();
  ASSERT_TRUE(StepUntil([&] { return ready; }));
  EXPECT_FALSE(S().IsWhiteList());
  EXPECT_EQ(S().GetCommonParams("1.0.1"), nlohmann::ordered_json("live"));
}

TEST_F(FacadeTest, RejectingPrivacySendsLogOfZeroAndQuits) {
  Script("showPrivacyView", "reject");
  S().ShowPrivacyView();
  ASSERT_TRUE(StepUntil([] { return engine::Engine::Instance().QuitRequested(); }));
  EXPECT_TRUE(Has(sdktest::SimEvents(), "track\tlog_of\t{\"success\":0}"));
  // Checked after the quit request has been seen: a refusal must end the chain before the SDK is
  // initialised.
  EXPECT_FALSE(Has(sdktest::SimCalls(), "initSDK"));
}

TEST_F(FacadeTest, ConfigurationFailuresAreRetriedWithAGrowingPause) {
  // Two scripted failures are used up in turn; the third fetch gets the simulator's default reply,
  // which succeeds.
  Script("getCommonConfigs", "fail|msg=down");
  Script("getCommonConfigs", "fail|msg=down");
  bool ready = false;
  S().SetCommonConfigReadyHandler([&] { ready = true; });
  // Counts fetches by finding the call's name in the simulator's call log. ++p steps past the
  // start of a match, or the same one would be found for ever.
  auto fetches = [] {
    std::string calls = sdktest::SimCalls();
    int n = 0;
    for (size_t p = 0; (p = calls.find("getCommonConfigs", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  S().GetCommonConfig();
  ASSERT_TRUE(StepUntil([&] { return Count("Get Common Config Faield, ErrMsg: down") == 1; }));
  for (int i = 0; i < 6; ++i) m_env.Step(0.05f, 1);  // 0.3 s: still waiting out the first pause
  EXPECT_EQ(fetches(), 1);
  ASSERT_TRUE(StepUntil([&] { return Count("Get Common Config Faield") == 2; }));
  EXPECT_EQ(fetches(), 2);
  // 12 frames of 0.05 s are 0.6 s, longer than the first pause of 0.5 s. Had the pause not grown,
  // a third fetch would show up here.
  for (int i = 0; i < 12; ++i) m_env.Step(0.05f, 1);  // 0.6 s of a 1 s pause
  EXPECT_EQ(fetches(), 2);
  ASSERT_TRUE(StepUntil([&] { return ready; }));
  EXPECT_EQ(fetches(), 3);
}

TEST_F(FacadeTest, LoginAndBindEvents) {
  S().Login();
  ASSERT_TRUE(StepUntilEvents(1));
  // The start and the end of the event are compared separately, which leaves the middle of
  // login_info open. The comparison is on text, so the order of the JSON keys matters too.
  std::string e = Events()[0];
  EXPECT_TRUE(Has(e, "LoginSucceed|{\"login_user_id\":\"u10001\",\"login_uid\":\"uid-10001\",\"login_type\":2,"
                     "\"login_status\":1,\"create_date\":\"2026-01-01\",\"create_timestamp\":1767225600000,"
                     "\"login_info\":{\"IsSuccess\":true,\"UserId\":\"u10001\""))
      << e;
  EXPECT_TRUE(Has(e, "\"ErrCode\":null,\"ErrMsg\":null}}")) << e;
  EXPECT_EQ(S().userId, "u10001");
  EXPECT_TRUE(Has(sdktest::SimEvents(), "setAccountId\tu10001"));
  // A failed login raises the same event name as a successful one. A script tells them apart by
  // login_error_code, which carries the message text.
  Script("login", "fail|code=1|msg=no network");
  S().Login();
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(Events()[1], "LoginSucceed|{\"login_error_code\":\"no network\"}");

  S().QueryBindedState();
  ASSERT_TRUE(StepUntilEvents(3));
  // The closing '|' shows that the last argument is an empty string; a nil would have been written
  // as "nil".
  EXPECT_EQ(Events()[2], "QueryBindedState|false|2|");
  S().BindPhone();
  ASSERT_TRUE(StepUntilEvents(4));
  EXPECT_EQ(Events()[3], "BindResult|{\"is_bind\":true,\"u_id\":\"uid-10001\",\"b_type\":2,\"b_info\":\"13800001234\"}");
  // On failure the SDK's code and message are handed on as text in b_code and b_msg, and there is
  // no u_id.
  Script("bind", "fail|code=50002|msg=taken");
  S().BindAppleID();
  ASSERT_TRUE(StepUntilEvents(5));
  EXPECT_EQ(Events()[4], "BindResult|{\"is_bind\":false,\"b_type\":5,\"b_code\":\"50002\",\"b_msg\":\"taken\"}");
  S().ReBindPhone();
  ASSERT_TRUE(StepUntilEvents(6));
  EXPECT_EQ(Events()[5], "ReBindResult|{\"is_bind\":true,\"is_success\":true,\"is_change\":true,\"u_id\":\"uid-10001\",\"b_type\":2}");
  // The full number does reach the script in the BindResult event above, but it must not appear in
  // any log line.
  EXPECT_EQ(Count("13800001234"), 0);
}

TEST_F(FacadeTest, PurchaseOrderRepairAndHistoryEvents) {
  S().IapPurchase("gem_60", "Gems", "6", "my-1");
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(Events()[0], "IapPurchaseResult|{\"result\":true,\"order\":\"SIM1\",\"s_order\":\"my-1\",\"product\":\"gem_60\"}");
  // A cancelled purchase takes no order number: the next purchase, which stays pending, becomes
  // SIM2. Its event has no "order", so a script has to match it by its own s_order.
  Script("purchase", "cancel");
  S().IapPurchase("gem_60", "Gems", "6", "my-2");
  ASSERT_TRUE(StepUntilEvents(2));
  EXPECT_EQ(Events()[1], "IapPurchaseResult|{\"result\":false,\"error\":\"cancel\",\"s_order\":\"my-2\",\"product\":\"gem_60\"}");
  Script("purchase", "pending");
  S().IapPurchase("gem_300", "Gems", "30", "my-3");
  ASSERT_TRUE(StepUntilEvents(3));
  // Finds the pending purchase again. The repaired order is marked "replenish" and comes without
  // s_order, so the script has to recognise it by order and product.
  S().QueryOrder();
  ASSERT_TRUE(StepUntilEvents(4));
  EXPECT_EQ(Events()[3], "IapPurchaseResult|{\"result\":true,\"order\":\"SIM2\",\"product\":\"gem_300\",\"replenish\":true}");
  S().ReplenishOrder("", "gem_300");  // nothing sent
  S().ReplenishOrder("SIM2", "gem_300");
  ASSERT_TRUE(StepUntil([&] { return Count("-<[IAP]>-Replenish Order Success") == 1; }));
  // Two neighbouring entries in the call log would mean that the call with the empty order number
  // had been sent as well.
  EXPECT_FALSE(Has(sdktest::SimCalls(), "replenishOrder,replenishOrder"));
  S().QueryHistoryRecords();
  ASSERT_TRUE(StepUntilEvents(5));
  EXPECT_TRUE(Has(Events()[4], "QueryHistoryRecords|[{\"productId\":\"gem_60\",\"version\":\"1.0.0\",\"createTime\":")) << Events()[4];
  // create_time is text here, while PayManager::ParseHistory wants a number. The reply itself is a
  // success, yet the script gets error 60012.
  Script("queryHistoryRecords", "success|data=[{\"amount\":\"6\",\"product_id\":\"p\",\"create_time\":\"x\",\"success_time\":1,\"ver\":\"1\"}]");
  S().QueryHistoryRecords();
  ASSERT_TRUE(StepUntilEvents(6));
  EXPECT_TRUE(Has(Events()[5], "QueryHistoryRecords|{\"errCode\":\"60012\",\"errMsg\":")) << Events()[5];
}

TEST_F(FacadeTest, RewardedAdEvents) {
  S().PlayAD();
  ASSERT_TRUE(StepUntilEvents(4));
  auto e = Events();
  EXPECT_EQ(e[0], "FS_AD_MSG|{\"show\":true}");
  EXPECT_EQ(e[1], "FS_AD_MSG|{\"complete\":true}");
  EXPECT_EQ(e[2], "FS_AD_MSG|{\"reward\":true,\"ecpm\":\"12.50\",\"ritID\":\"rit-0001\",\"adnName\":\"simnet\"}");
  EXPECT_EQ(e[3], "FS_AD_MSG|{\"close\":true}");
  Script("playRewardAd", "invalid");
  S().PlayAD();
  // Four events from the first ad plus three from this one make seven. "close" comes last, so the
  // exact size check below also shows that no reward event came before it.
  ASSERT_TRUE(StepUntilEvents(7));
  e = Events();
  EXPECT_EQ(e.size(), 7u);  // show, complete, close: an invalid reward raises nothing
  EXPECT_EQ(e[6], "FS_AD_MSG|{\"close\":true}");
  // The arrival of a reward is logged for the valid and for the invalid one. This proves that the
  // second reward did arrive and was held back from the script.
  EXPECT_EQ(Count("奖励到达"), 2);
  // A playback error raises a single event, with no show before it.
  Script("playRewardAd", "error");
  S().PlayAD();
  ASSERT_TRUE(StepUntilEvents(8));
  EXPECT_EQ(Events()[7], "FS_AD_MSG|{\"play_fail\":true,\"error\":\"Error\"}");
}

TEST_F(FacadeTest, MailCloudSaveRedeemAndSharingEvents) {
  S().GetMailList();
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(Events()[0],
            "sdk_mail_get_list|[{\"id\":101,\"title\":\"Mail 101\",\"content\":\"Hello 101\",\"isRead\":false,"
            "\"isReceived\":false,\"createdDate\":1767225600000,\"templateId\":9101,\"prop\":[2101]},"
            "{\"id\":102,\"title\":\"Mail 102\",\"content\":\"Hello 102\",\"isRead\":true,\"isReceived\":true,"
            "\"createdDate\":1767225600000,\"templateId\":9102,\"prop\":[2102]}]");
  S().ReadMail(101);
  S().GetMailAttach(102);  // already claimed: a failure raises nothing
  S().DeleteMail(101);
  // Waits for the deleteMail call as well as for the events, so the requests have reached the
  // simulator before the count is judged.
  ASSERT_TRUE(StepUntil([&] { return Events().size() >= 3 && Has(sdktest::SimCalls(), "deleteMail"); }));
  // Another 0.5 s, or about five passes of the pump, gives an unwanted event for mail 102 time to
  // turn up before the size is checked.
  for (int i = 0; i < 10; ++i) m_env.Step(0.05f, 1);
  auto e = Events();
  ASSERT_EQ(e.size(), 3u);
  // Here the mail's id is part of the event name, and no arguments follow.
  EXPECT_EQ(e[1], "sdk_mail_read_101");
  EXPECT_EQ(e[2], "sdk_mail_delete_101");

  // The four bytes of "save" come back to the script as Base64, "c2F2ZQ==", in the
  // RequestServerData event below.
  S().UploadGameData({'s', 'a', 'v', 'e'});
  ASSERT_TRUE(StepUntilEvents(4));
  EXPECT_TRUE(Has(Events()[3], "UpLoadServerData|{\"result\":true,\"up_time\":"));
  S().RequestGameData();
  ASSERT_TRUE(StepUntilEvents(5));
  EXPECT_TRUE(Has(Events()[4], "RequestServerData|{\"result\":\"c2F2ZQ==\",\"last_time\":")) << Events()[4];
  EXPECT_TRUE(Has(Events()[4], "\"version\":\"1\"}"));
  S().DeleteGameData();
  ASSERT_TRUE(StepUntilEvents(6));
  EXPECT_EQ(Events()[5], "ClearServerData|{\"result\":true}");
  // Asking again after the deletion must give an error event, which shows that the stored data is
  // really gone.
  S().RequestGameData();
  ASSERT_TRUE(StepUntilEvents(7));
  EXPECT_EQ(Events()[6], "RequestServerData|{\"error\":\"no game data\"}");

  S().GetRedeemCodeSwitchState();
  ASSERT_TRUE(StepUntilEvents(8));
  EXPECT_EQ(Events()[7], "GetRedeemCodeSwitchState|true");
  S().UseRedeemCode("HEARTH2026");
  ASSERT_TRUE(StepUntilEvents(9));
  EXPECT_EQ(Events()[8], "UseRedeemCode|[{\"id\":\"1001\",\"number\":\"5\"},{\"id\":\"1002\",\"number\":\"1\"}]");
  // The error for an empty gift has no errorCode, unlike the two failures that follow.
  S().UseRedeemCode("EMPTY");
  ASSERT_TRUE(StepUntilEvents(10));
  EXPECT_EQ(Events()[9], "UseRedeemCode|{\"error\":\"礼包为空\"}");
  S().UseRedeemCode("HEARTH2026");  // used up
  ASSERT_TRUE(StepUntilEvents(11));
  EXPECT_EQ(Events()[10], "UseRedeemCode|{\"error\":\"invalid code\",\"errorCode\":3001}");
  // A numeric code reaches the script as a number (3001 above), while one that is not numeric
  // stays text, as "E42" does.
  Script("useRedeemCode", "fail|code=E42|msg=odd");
  S().UseRedeemCode("X");
  ASSERT_TRUE(StepUntilEvents(12));
  EXPECT_EQ(Events()[11], "UseRedeemCode|{\"error\":\"odd\",\"errorCode\":\"E42\"}");

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  // The returned number serves as the name of the result event, so a script can match the answer
  // to this one request.
  int32_t share = S().SharePhotoBytes(2, png, "look");
  ASSERT_TRUE(StepUntilEvents(13));
  EXPECT_EQ(Events()[12], std::to_string(share) + "|true");
  EXPECT_TRUE(Has(sdktest::SimEvents(), "share\t2\tlook"));
  S().GetSocialList();
  ASSERT_TRUE(StepUntilEvents(14));
  EXPECT_TRUE(Has(Events()[13], "EVENT_GET_SDK_SOCIAL_LIST|true|[{\"platform\":1"));
}

TEST_F(FacadeTest, MailWithATextProductIdStillRaisesItsEvent) {
  // award_prop is JSON text inside a JSON string, hence the doubled escaping. In the event "7"
  // becomes the number 7, while "gem-a" cannot be converted and stays text. is_read 1 gives true
  // and is_receive 2 gives false; with no create_time the date is 0.
  Script("getMailList", R"(success|data=[{"id":5,"template_id":1,"title":"T","content":"C","is_read":1,"is_receive":2,"create_date":"d","award_prop":"[{\"productId\":\"gem-a\",\"num\":\"1\"},{\"productId\":\"7\",\"num\":\"2\"}]"}])");
  S().GetMailList();
  ASSERT_TRUE(StepUntilEvents(1));
  EXPECT_EQ(Events()[0], "sdk_mail_get_list|[{\"id\":5,\"title\":\"T\",\"content\":\"C\",\"isRead\":true,"
                         "\"isReceived\":false,\"createdDate\":0,\"templateId\":1,\"prop\":[\"gem-a\",7]}]");
  Script("getMailList", "success|data=[{\"id\":1}]");
  S().GetMailList();
  // No event marks this failure, so the test waits for its log line instead.
  ASSERT_TRUE(StepUntil([&] { return Count("[SDK Mail] GetMailList failed, ErrMsg=") == 1; }));
  EXPECT_EQ(Events().size(), 1u);  // a failed list raises nothing
}

TEST_F(FacadeTest, AnalyticsTypesAndDebugMode) {
  // The type picks the call. Types 2, 3 and 5 do not pass the given name on: the first two send
  // fixed names and 5 sends an empty one. Type 6 starts a timer under its name, and the unknown 9
  // sends nothing.
  S().TrackEvent(2, "u", "{\"a\":1}");
  S().TrackEvent(3, "u", "{\"b\":1}");
  S().TrackEvent(5, "p", "{\"c\":1}");
  S().TrackEvent(6, "timer", "{}");
  S().TrackEvent(9, "none", "{}");
  // Read without stepping a frame: tracking reaches the simulator within the call itself, so a
  // missing entry can be judged at once.
  std::string events = sdktest::SimEvents();
  EXPECT_TRUE(Has(events, "setUserProperties\tUserSet\t{\"a\":1}"));
  EXPECT_TRUE(Has(events, "setUserProperties\tuserSetOnce\t{\"b\":1}"));
  EXPECT_TRUE(Has(events, "setSuperProperties\t\t{\"c\":1}"));
  EXPECT_TRUE(Has(events, "timeEvent\ttimer"));
  EXPECT_FALSE(Has(events, "none"));
  hearth::GameDefine::VersionInfo::ResetForTests();
  hearth::GameDefine::VersionInfo::m_localCfgStr = R"({"app_ver":"1.0.1","quon":"hrth"})";
  // With this configuration the event is not sent but written to the log once, with type 1, its
  // key and its content.
  S().Track("debug_only", "{}");
  EXPECT_FALSE(Has(sdktest::SimEvents(), "debug_only"));
  EXPECT_EQ(Count("-------> 埋点信息, 类型：1 关键字：debug_only  内容：{}"), 1);
}

TEST_F(FacadeTest, ScriptDrivesTheSdkThroughItsBindings) {
  // Scripted before the Lua file starts, since that file makes its SDK calls itself.
  Script("purchase", "pending");
  auto* lua = hearth::LuaManager::Instance();
  std::string error;
  ASSERT_TRUE(lua->LuaEnv()->DoFile(HEARTH_SOURCE_DIR "/client/sdk/tests/data/sdk_flow.lua", &error)) << error;
  ASSERT_TRUE(StepUntil([&] {
    // The script goes on over many frames and sets flow_done at its end. Any value stops the wait;
    // the check below then requires "ok". The limit of 1000 frames is 50 s of game time, and on a
    // timeout flow_step tells how far the script came.
    luabind::Value v = lua->LuaEnv()->GetGlobal("flow_done");
    return !v.IsNil();
  }, 1000)) << "steps: " << lua->LuaEnv()->GetGlobal("flow_step").AsString();
  EXPECT_EQ(lua->LuaEnv()->GetGlobal("flow_done").AsString(), "ok");
}

}  // namespace
