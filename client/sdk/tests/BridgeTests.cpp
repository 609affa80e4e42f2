// The managers against the real JVM and the SDK simulator.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "client/sdk/PlatformManager.h"
#include "client/sdk/tests/SdkTestSupport.h"
#include "engine/core/Log.h"

using namespace Quonvale::SDK;
using sdktest::PumpUntil;
using sdktest::Script;

namespace {

// Starts each test from a reset ThreadManager and simulator and records the log lines written
// while it runs. Answers reach a test's callback only while the main thread pumps, so the tests
// store results in locals and wait on them with PumpUntil.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    ThreadManager::ResetForTests();
    sdktest::ResetSim();
    // Added after the resets, so lines logged by the resets themselves are not recorded. The text
    // is copied under the lock because log calls can come from SDK threads as well as from the
    // test.
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view, engine::LogType) {
      std::lock_guard lock(m_mutex);
      m_log.emplace_back(text);
    });
  }
  // The listener holds this fixture's pointer, so it must go before the fixture is destroyed; a
  // later log line would otherwise write into dead memory.
  void TearDown() override { engine::Log::RemoveListener(m_listener); }
  // Matches a piece of any line since SetUp, so a hit may come from an earlier step of the same
  // test, and a miss covers the whole test so far.
  bool Logged(const std::string& piece) {
    std::lock_guard lock(m_mutex);
    for (auto& l : m_log)
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }
  std::string AllLog() {
    std::lock_guard lock(m_mutex);
    std::string all;
    for (auto& l : m_log) all += l + "\n";
    return all;
  }
  PlatformManager& P() { return PlatformManager::GetInstance(); }
  std::mutex m_mutex;
  // Guarded by m_mutex; read it through Logged or AllLog.
  std::vector<std::string> m_log;
  int m_listener = -1;
};

TEST_F(BridgeTest, InitLoginAndTheSdkLogPrefix) {
  std::optional<InitialManager::InitSdkResult> init;
  P().InitSDK([&](const auto& r) { init = r; }, true);
  // ASSERT and not EXPECT: without an answer the optional is empty, and the checks below would
  // dereference it.
  ASSERT_TRUE(PumpUntil([&] { return init.has_value(); }));
  EXPECT_TRUE(init->IsSuccess);
  EXPECT_EQ(init->RealNameType, 1);
  EXPECT_TRUE(Logged("[OrvaneSDK] >>> sdk initialize success, realNameType = 1"));
  EXPECT_TRUE(Logged("[OrvaneSDK] >>> OrvaneActivity error!"));  // no engine player class on the desktop

  std::optional<LoginManager::LoginResult> login;
  P().Login(LoginManager::LoginType::Account, [&](const auto& r) { login = r; });
  ASSERT_TRUE(PumpUntil([&] { return login.has_value(); }));
  EXPECT_TRUE(login->IsSuccess);
  EXPECT_EQ(login->SdkLoginType, 2);
  EXPECT_EQ(login->UserId, "u10001");
  // 1 << 32 is 4294967296, more than any value cut to 32 bits can reach, so a truncated stamp
  // fails here.
  EXPECT_GT(login->CurTime, int64_t{1} << 32);  // a millisecond stamp crosses as 64 bits

  Script("login", "fail|code=40003|msg=banned");
  // Clears the first answer; otherwise the next wait would end at once and the checks would look
  // at the old login.
  login.reset();
  P().Login(LoginManager::LoginType::Tourist, [&](const auto& r) { login = r; });
  ASSERT_TRUE(PumpUntil([&] { return login.has_value(); }));
  EXPECT_FALSE(login->IsSuccess);
  EXPECT_EQ(login->ErrCode, "40003");
  EXPECT_EQ(login->ErrMsg, "banned");
  EXPECT_EQ(P().GetDeviceId(), "sim-device-0001");
}

// An exception thrown inside the Java call must still end in the caller's callback. The failure
// result names the requested product, and its message carries the Java class and text.
TEST_F(BridgeTest, AJavaExceptionInACallIsTheFailureResult) {
  Script("purchase", "throw|msg=store offline");
  std::optional<PayManager::PurchasePayResult> pay;
  P().Purchase("gem_60", "Gems", "6", [&](const auto& r) { pay = r; });
  ASSERT_TRUE(PumpUntil([&] { return pay.has_value(); }));
  EXPECT_FALSE(pay->IsSuccess);
  EXPECT_EQ(pay->ProductId, "gem_60");
  EXPECT_NE(pay->ErrMsg.find("java.lang.IllegalStateException: store offline"), std::string::npos) << pay->ErrMsg;
  EXPECT_TRUE(Logged("purchase failed: [Java]"));
  // GetDeviceId returns its value directly and has no result struct to fill, so here a Java
  // exception shows up as an empty string.
  Script("getDeviceId", "throw|msg=no device");
  EXPECT_EQ(P().GetDeviceId(), "");
}

TEST_F(BridgeTest, MissingMethodsAreNamedAndSynchronousServicesAnswer) {
  std::string error;
  // Guard catches the failed method lookup and hands its text to the second lambda before it
  // returns, so error can be checked without pumping. The message names method, signature and
  // class, which is what a mismatch between the C++ and Java sides needs.
  detail::Guard("noSuchCall", [] { detail::Sdk().Call<void>("noSuchCall", "()V"); },
                [&](const std::string& msg) { error = msg; });
  EXPECT_NE(error.find("no method noSuchCall()V on class com.quonvale.sdk.framework.SdkManager"), std::string::npos) << error;
  EXPECT_TRUE(Logged("[OrvaneSDK] >>> noSuchCall failed: [Java] no method noSuchCall()V"));
  P().Logout();
  EXPECT_TRUE(Logged("Successful logout directly in Editor mode"));
  EXPECT_NE(sdktest::SimCalls().find("logout"), std::string::npos);
  // The Chinese characters show that text survives the trip into Java and back; plain ASCII would
  // pass even with a wrong encoding.
  P().SetClipboard("copied 文字");
  EXPECT_EQ(P().GetClipboard(), "copied 文字");
  EXPECT_EQ(P().GetXmlValueForKey("channel"), "desktop");
  EXPECT_EQ(P().GetPlistValueForKey("channel"), "");
  EXPECT_FALSE(P().IsNotchScreen());
  EXPECT_EQ(P().GetNotchScreenHeight(), 0);
}

// Fixes the rule that the callback slot belongs to the kind of request: the newest callback gets
// the replies to older requests too.
TEST_F(BridgeTest, SecondRequestOverwritesTheSlot) {
  int first = 0, second = 0;
  // The delay holds back the first reply until the second request has replaced the callback.
  Script("requestGameData", "success|delay=30");
  P().UploadGameData("abc", [](const auto&) {});
  ASSERT_TRUE(PumpUntil([] { return sdktest::SimCalls().find("uploadGameData") != std::string::npos; }));
  std::optional<GameDataManager::UploadGameDataResult> up;
  P().UploadGameData("abc", [&](const auto& r) { up = r; });
  ASSERT_TRUE(PumpUntil([&] { return up.has_value(); }));
  P().RequestGameData([&](const auto&) { ++first; });
  P().RequestGameData([&](const auto&) { ++second; });
  // Two requests give two replies, and both go to the callback stored last: second reaches 2 and
  // first stays 0. With a callback kept per request, each would be 1 and this wait would time out.
  ASSERT_TRUE(PumpUntil([&] { return second == 2; }));
  EXPECT_EQ(first, 0);
}

TEST_F(BridgeTest, BindQueryAndBindKeepTheirResultsApartAndPhoneNumbersAreMasked) {
  std::optional<BindManager::SdkBindResult> query, bind;
  std::optional<BindManager::SdkChangeBindResult> change;
  // Both requests go out before either is answered. If they shared a slot, one optional would stay
  // empty and the wait below would fail.
  P().QueryBindedState([&](const auto& r) { query = r; });
  P().Bind(BindManager::BindType::Apple, [&](const auto& r) { bind = r; });
  ASSERT_TRUE(PumpUntil([&] { return query && bind; }));
  EXPECT_TRUE(bind->IsBind);
  EXPECT_EQ(bind->PhoneNum, "13800001234");
  P().ChangeBind([&](const auto& r) { change = r; });
  ASSERT_TRUE(PumpUntil([&] { return change.has_value(); }));
  EXPECT_TRUE(change->IsChange);
  // The caller gets the full number, but the log may show only its last four digits: 13800001234
  // becomes seven stars and 1234.
  EXPECT_FALSE(Logged("13800001234")) << AllLog();
  EXPECT_TRUE(Logged("bindNumber:*******1234"));
}

TEST_F(BridgeTest, RealNameStepsArriveInOrderAndTheApiChecksTheCard) {
  std::vector<RatingManager::RealNameState> states;
  // One request reports several steps, so its callback must stay in place after the first call.
  // The states are gathered in arrival order and compared as a sequence.
  P().CheckRealName([&](const auto& r) { states.push_back(r.State); });
  ASSERT_TRUE(PumpUntil([&] { return states.size() == 3; }));
  using S = RatingManager::RealNameState;
  EXPECT_EQ(states, (std::vector<S>{S::OnDialogShown, S::OnVerifyButtonClicked, S::OnVerifySuccess}));
  std::optional<RatingManager::RealNameApiResult> api;
  P().CheckRealNameApi("张三", "11010519491231002X", [&](const auto& r) { api = r; });
  ASSERT_TRUE(PumpUntil([&] { return api.has_value(); }));
  EXPECT_TRUE(api->IsSuccess);
  api.reset();
  P().CheckRealNameApi("张三", "123", [&](const auto& r) { api = r; });
  ASSERT_TRUE(PumpUntil([&] { return api.has_value(); }));
  EXPECT_FALSE(api->IsSuccess);
  EXPECT_EQ(api->ErrCode, 1002);
  // The log is kept for the whole test, so these two checks cover both the accepted and the
  // refused call.
  EXPECT_FALSE(Logged("11010519491231002X"));
  EXPECT_FALSE(Logged("张三"));
}

TEST_F(BridgeTest, PurchaseCancelPendingOrderAndRepair) {
  // A cancelled purchase is a failure with the message "cancel" and an empty error code, which
  // lets callers tell it from a real error.
  Script("purchase", "cancel");
  std::optional<PayManager::PurchasePayResult> pay;
  P().Purchase("gem_60", "Gems", "6", [&](const auto& r) { pay = r; });
  ASSERT_TRUE(PumpUntil([&] { return pay.has_value(); }));
  EXPECT_FALSE(pay->IsSuccess);
  EXPECT_EQ(pay->ErrMsg, "cancel");
  EXPECT_EQ(pay->ErrCode, "");
  EXPECT_EQ(pay->ProductId, "gem_60");

  // A pending purchase also calls back, but leaves an open order behind. The query then finds just
  // gem_300, as the cancelled gem_60 left none.
  Script("purchase", "pending");
  pay.reset();
  P().Purchase("gem_300", "Gems", "30", [&](const auto& r) { pay = r; });
  ASSERT_TRUE(PumpUntil([&] { return pay.has_value(); }));
  std::optional<PayManager::PurchaseQueryOrderResult> orders;
  P().QueryOrder([&](const auto& r) { orders = r; });
  ASSERT_TRUE(PumpUntil([&] { return orders.has_value(); }));
  ASSERT_TRUE(orders->IsSuccess) << orders->ErrMsg;
  ASSERT_EQ(orders->Data.size(), 1u);
  EXPECT_EQ(orders->Data[0].ProductId, "gem_300");
  std::optional<PayManager::PurchaseReplenishOrderResult> fixed;
  // The order ID must come from the query's reply; the purchase price of "30" then appears in the
  // history as the single finished order.
  P().ReplenishOrder(orders->Data[0].OrderId, "gem_300", [&](const auto& r) { fixed = r; });
  ASSERT_TRUE(PumpUntil([&] { return fixed.has_value(); }));
  EXPECT_TRUE(fixed->IsSuccess);
  std::optional<PayManager::HistoryOrderRecords> history;
  P().QueryHistoryRecords([&](const auto& r) { history = r; });
  ASSERT_TRUE(PumpUntil([&] { return history.has_value(); }));
  ASSERT_TRUE(history->IsSuccess) << history->ErrMsg;
  ASSERT_EQ(history->Orders.size(), 1u);
  EXPECT_EQ(history->Orders[0].Amount, "30");
  // Malformed reply from the SDK: the Part's failure path.
  Script("queryOrder", "success|data={broken");
  orders.reset();
  P().QueryOrder([&](const auto& r) { orders = r; });
  ASSERT_TRUE(PumpUntil([&] { return orders.has_value(); }));
  // The SDK reported success, so this failure comes from reading the broken data, and the callback
  // must still run.
  EXPECT_FALSE(orders->IsSuccess);
}

TEST_F(BridgeTest, RewardedAdReportsEveryEventInOrder) {
  EXPECT_FALSE(P().IsRewardAdReady());
  P().LoadRewardAd();
  // Checked without pumping: in the simulator the ad is ready as soon as LoadRewardAd returns.
  EXPECT_TRUE(P().IsRewardAdReady());
  std::vector<AdsManager::CsjRewardAdsResult> events;
  P().PlayRewardAds([&](const auto& r) { events.push_back(r); });
  // One play gives four events through the same callback. The reward arrives before the close, so
  // code that acts on the close already knows whether it was earned.
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 4; }));
  using S = AdsManager::CsjRewardAdState;
  EXPECT_EQ(events[0].State, S::OnAdShow);
  EXPECT_EQ(events[1].State, S::OnVideoComplete);
  EXPECT_EQ(events[2].State, S::OnRewardArrived);
  EXPECT_TRUE(events[2].IsRewardValid);
  EXPECT_EQ(events[2].Revenue, "12.50");
  EXPECT_EQ(events[3].State, S::OnAdClose);
  Script("playRewardAd", "error");
  // Without the clear the list would grow from 4 to 5 and never match the size of 1 awaited below.
  events.clear();
  P().PlayRewardAds([&](const auto& r) { events.push_back(r); });
  ASSERT_TRUE(PumpUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0].State, S::OnVideoError);
  EXPECT_EQ(events[0].ErrMsg, "Error");
}

TEST_F(BridgeTest, MailActionsRedeemAndSocial) {
  std::optional<MailManager::MailListResult> list;
  P().GetMailList([&](const auto& r) { list = r; });
  ASSERT_TRUE(PumpUntil([&] { return list.has_value(); }));
  ASSERT_TRUE(list->IsSuccess) << list->ErrMsg;
  ASSERT_EQ(list->MailInfos.size(), 2u);
  EXPECT_EQ(list->MailInfos[0].ValidTime, 4102444800000);
  std::optional<MailManager::MailActionResult> read, gone;
  // Read and delete have separate slots, so they can be under way together, and each result
  // carries its own mail's outcome.
  P().ReadMail(101, [&](const auto& r) { read = r; });
  P().DeleteMail(999, [&](const auto& r) { gone = r; });
  ASSERT_TRUE(PumpUntil([&] { return read && gone; }));
  EXPECT_TRUE(read->IsSuccess);
  EXPECT_EQ(read->MailId, 101);
  EXPECT_FALSE(gone->IsSuccess);
  EXPECT_EQ(gone->ErrMsg, "no mail 999");

  std::optional<bool> open;
  P().GetRedeemCodeSwitchState([&](bool b) { open = b; });
  std::optional<RedeemCodeManager::UseRedeemCodeResult> redeem;
  P().UseRedeemCode("HEARTH2026", [&](const auto& r) { redeem = r; });
  // This asks whether both answers have arrived, not what they say: an optional holding false
  // still counts as true here. The switch's own value is read with *open below.
  ASSERT_TRUE(PumpUntil([&] { return open && redeem; }));
  EXPECT_TRUE(*open);
  ASSERT_TRUE(redeem->IsSuccess);
  EXPECT_EQ(redeem->Data.size(), 2u);

  std::optional<SocialManager::SocialResult> social;
  P().GetSocialList([&](const auto& r) { social = r; });
  ASSERT_TRUE(PumpUntil([&] { return social.has_value(); }));
  EXPECT_NE(social->JsonData.find("\"platform\":1"), std::string::npos);
}

TEST_F(BridgeTest, AlbumSaveWritesThePngAndShareRejectsOtherBytes) {
  // The process ID keeps test runs going on at the same time out of each other's folders.
  auto dir = std::filesystem::temp_directory_path() / ("hearth-album-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  sdktest::Sim().CallStatic<void>("setAlbumFolder", "(Ljava/lang/String;)V", dir.string());
  // The first eight bytes are the PNG signature and the rest is filler. It is no complete image,
  // yet the save accepts it and must write all 12 bytes unchanged.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0};
  std::optional<MediaManager::SaveAlbumResult> saved;
  P().SaveToAlbum(png, [&](const auto& r) { saved = r; });
  ASSERT_TRUE(PumpUntil([&] { return saved.has_value(); }));
  EXPECT_TRUE(saved->IsSuccess) << saved->ErrMsg;
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(std::filesystem::file_size(e.path()), png.size());
  }
  EXPECT_EQ(files, 1);
  std::optional<SocialManager::ShareResult> share;
  // Three bytes without a PNG signature: the refusal comes back through the callback with a code,
  // not as an exception.
  P().Share({1, 2, 3}, 2, [&](const auto& r) { share = r; });
  ASSERT_TRUE(PumpUntil([&] { return share.has_value(); }));
  EXPECT_FALSE(share->IsSuccess);
  EXPECT_EQ(share->ErrCode, "70002");
  EXPECT_TRUE(Logged("share failed, errorCode = 70002"));
  std::filesystem::remove_all(dir);
}

TEST_F(BridgeTest, AnalyticsCallsReachTheSdk) {
  P().Track("level_up", R"({"lv":3})");
  P().SetAccountId("u1");
  P().SetUserProperties(R"({"a":1})", "UserSet");
  P().TimeEvent("boot");
  P().SetSuperCommonProperties(R"({"ch":"x"})");
  // No pumping is needed, since these calls have reached the simulator by the time they return.
  // Each event is a line of fields split by tabs.
  std::string events = sdktest::SimEvents();
  EXPECT_NE(events.find("track\tlevel_up\t{\"lv\":3}"), std::string::npos) << events;
  EXPECT_NE(events.find("setAccountId\tu1"), std::string::npos);
  EXPECT_NE(events.find("setUserProperties\tUserSet\t{\"a\":1}"), std::string::npos);
  EXPECT_NE(events.find("timeEvent\tboot"), std::string::npos);
  // The two tabs in a row enclose an empty field, the place where setUserProperties above has its
  // type.
  EXPECT_NE(events.find("setSuperProperties\t\t{\"ch\":\"x\"}"), std::string::npos);
}

// Checks that no callback is lost, doubled or reordered within a thread when many Java threads
// call into native code at once. 16 threads with 6250 calls each make 100000.
TEST_F(BridgeTest, SixteenJavaThreadsFireAHundredThousandCallbacksWhileTheMainThreadPumps) {
  constexpr int kThreads = 16, kEach = 6250;
  std::vector<std::vector<int>> seen(kThreads);
  engine::java::JObject l = detail::NewListener("IReadMailListener", [&seen](std::string_view m, JArgs& a) {
    int v = engine::java::ArgInt(a, 0);
    // The value packs thread and call number: 3000017 is call 17 of thread 3, which works while
    // kEach stays below 1000000. Only the main thread appends to seen, so the vectors need no
    // lock, and v is captured by value because the listener returns before the action runs.
    ThreadManager::RunInMainThread([&seen, v] { seen[v / 1000000].push_back(v % 1000000); });
  });
  std::atomic<bool> fired{false};
  std::thread firing([&] {
    sdktest::Sim().CallStatic<void>("fireFromThreads",
                                    "(Lcom/quonvale/sdk/framework/listener/IReadMailListener;II)V", l, kThreads, kEach);
    fired = true;
  });
  auto total = [&] {
    size_t n = 0;
    for (auto& s : seen) n += s.size();
    return n;
  };
  // Waits for both the end of the firing call and the full count, since the last actions may still
  // be queued when the Java threads are done.
  ASSERT_TRUE(PumpUntil([&] { return fired && total() == size_t(kThreads) * kEach; }, 30000));
  firing.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kEach));
    // Order is promised within one thread only; calls of different threads may mix freely, so each
    // list is checked by itself.
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST_F(BridgeTest, CallbacksAfterTeardownAreDropped) {
  int delivered = 0;
  Script("getAntiAddiction", "success|delay=50");
  P().GetAntiAddiction([&](const auto&) { ++delivered; });
  ThreadManager::Shutdown();
  // Sleeps past the scripted delay, so the reply comes after the shutdown. Without the sleep, a
  // count of zero could just mean that nothing had arrived yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  ThreadManager::RunPendingActions();
  EXPECT_EQ(delivered, 0);
  // Undoes the shutdown, so that tests without this fixture's SetUp don't inherit a stopped
  // ThreadManager.
  ThreadManager::ResetForTests();
}

}  // namespace
