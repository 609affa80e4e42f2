// Reply parsers and the facade's configuration reading (no JVM needed).
#include <gtest/gtest.h>

#include "client/boot/GameDefine.h"
#include "client/sdk/CommerceManagers.h"
#include "client/sdk/SDKManager.h"
#include "client/sdk/ServiceManagers.h"
#include "engine/core/Log.h"

using namespace Quonvale::SDK;

namespace {

// Hands reply texts straight to the static parsers and checks the fields, codes and messages they
// return; bad input has to come back as a result with IsSuccess false, not as an exception. No
// simulator, frames or threads are involved, so a parser test is one call and its checks. This
// fixture just silences the console, and its aliases give each parser a suite name of its own. The
// tests at the end cover the facade: its choice of a gateway and its retry pauses, with a separate
// fixture that resets the shared facade and version info.
struct Quiet : ::testing::Test {
  void SetUp() override { engine::Log::SetConsoleEnabled(false); }
};
using HistoryParse = Quiet;
using OrderParse = Quiet;
using RedeemParse = Quiet;
using MailParse = Quiet;

TEST_F(HistoryParse, Cases) {
  // A null document gives code 60011, while broken JSON, a wrong shape and a bad field give 60012.
  // An empty list is a success without orders. amount may be text or a number, but create_time
  // must be a number, so "1" in quotes fails.
  struct Case {
    const char* text;
    bool ok;
    const char* code;
    size_t count;
  } cases[] = {
      {"[]", true, "", 0},
      {"null", false, "60011", 0},
      {R"([{"amount":"6","product_id":"p1","create_time":1,"success_time":2,"ver":"1.0"},
           {"amount":12,"product_id":"p2","create_time":1767225600000,"success_time":1767225600001,"ver":"1.1"}])",
       true, "", 2},
      {R"([{"amount":"6","product_id":"p1","create_time":"1","success_time":2,"ver":"1.0"}])", false, "60012", 0},
      {R"([{"amount":"6","product_id":"p1","success_time":2,"ver":"1.0"}])", false, "60012", 0},
      {R"([{"amount":"6")", false, "60012", 0},
      {R"({"a":1})", false, "60012", 0},
  };
  for (auto& c : cases) {
    auto r = PayManager::ParseHistory(c.text);
    EXPECT_EQ(r.IsSuccess, c.ok) << c.text;
    EXPECT_EQ(r.ErrCode, c.code) << c.text;
    EXPECT_EQ(r.Orders.size(), c.count) << c.text;
  }
  // Takes the two-order case by its position, so new cases must be added after it or this index
  // changed.
  auto r = PayManager::ParseHistory(cases[2].text);
  ASSERT_EQ(r.Orders.size(), 2u);
  // The amount was sent as the number 12 and is kept as text.
  EXPECT_EQ(r.Orders[1].Amount, "12");
  // A time in milliseconds that does not fit in 32 bits has to come through unchanged.
  EXPECT_EQ(r.Orders[1].CreateTime, 1767225600000);
  EXPECT_EQ(r.Orders[0].Version, "1.0");
  EXPECT_EQ(PayManager::ParseHistory("null").ErrMsg, "deserialize object failed");
}

TEST_F(OrderParse, Cases) {
  auto ok = PayManager::ParseQueryOrder(R"({"data":[{"product_id":"p1","order_id":"o1","amount":"6"},{"product_id":"p2","order_id":"o2","amount":3}]})");
  ASSERT_TRUE(ok.IsSuccess);
  ASSERT_EQ(ok.Data.size(), 2u);
  EXPECT_EQ(ok.Data[1].OrderId, "o2");
  EXPECT_EQ(ok.Data[1].Amount, "3");
  // An empty "data" list is a valid answer, meaning that no orders are open; a missing one is a
  // failure.
  EXPECT_TRUE(PayManager::ParseQueryOrder(R"({"data":[]})").IsSuccess);
  auto null = PayManager::ParseQueryOrder("null");
  EXPECT_FALSE(null.IsSuccess);
  EXPECT_EQ(null.ErrMsg, "json error");
  // No "data" member: reported as a failure, not dropped.
  auto noData = PayManager::ParseQueryOrder(R"({"orders":[]})");
  EXPECT_FALSE(noData.IsSuccess);
  EXPECT_NE(noData.ErrMsg.find("no data"), std::string::npos);
  // In turn: JSON cut short, "data" that is no list, a list at the top level, and an entry that is
  // no object. Besides failing, each must bring a message.
  for (const char* bad : {"{", R"({"data":5})", "[1]", R"({"data":[1]})"}) {
    auto r = PayManager::ParseQueryOrder(bad);
    EXPECT_FALSE(r.IsSuccess) << bad;
    EXPECT_FALSE(r.ErrMsg.empty()) << bad;
  }
}

TEST_F(RedeemParse, Cases) {
  // Ids and numbers may arrive as text or as numbers; both end up as text, so 1002 is read as
  // "1002".
  auto items = RedeemCodeManager::ParseRedeem(R"([{"id":"1001","num":"5"},{"id":1002,"num":1}])");
  ASSERT_TRUE(items.IsSuccess);
  ASSERT_EQ(items.Data.size(), 2u);
  EXPECT_EQ(items.Data[1].Id, "1002");
  EXPECT_EQ(items.Data[1].Number, "1");
  // An empty list counts as success here. It is a later step in the facade that reports an empty
  // gift to the script as an error.
  auto empty = RedeemCodeManager::ParseRedeem("[]");
  EXPECT_TRUE(empty.IsSuccess);
  EXPECT_TRUE(empty.Data.empty());
  auto null = RedeemCodeManager::ParseRedeem("null");
  EXPECT_FALSE(null.IsSuccess);
  EXPECT_EQ(null.ErrCode, "deserialize object failed");
  EXPECT_EQ(null.ErrMsg, "deserialize object failed");
  auto bad = RedeemCodeManager::ParseRedeem("[{");
  EXPECT_FALSE(bad.IsSuccess);
  EXPECT_EQ(bad.ErrCode, "JSON parsing redeemCode failed");
}

// template_id and both times are larger than 32 bits can hold. award_prop is a JSON list packed
// into a string, so it has to be parsed a second time.
const char* kMail = R"({"id":7,"template_id":12345678901,"title":"T","content":"C","is_read":2,"is_receive":1,
  "create_date":"2026-01-01","create_time":1767225600000,"valid_time":4102444800000,
  "award_prop":"[{\"productId\":\"2001\",\"productName\":\"Gem\",\"num\":\"10\"}]"})";

TEST_F(MailParse, ReadsEveryFieldWithSixtyFourBitTimes) {
  // The parser expects a list, so the single mail is wrapped in brackets.
  auto r = MailManager::DeserializeMailList(std::string("[") + kMail + "]");
  ASSERT_TRUE(r.IsSuccess) << r.ErrMsg;
  ASSERT_EQ(r.MailInfos.size(), 1u);
  const auto& m = r.MailInfos[0];
  EXPECT_EQ(m.Id, 7);
  EXPECT_EQ(m.TemplateId, 12345678901);
  EXPECT_EQ(m.ValidTime, 4102444800000);  // far beyond 32 bits: the whole list stays readable
  EXPECT_EQ(m.CreateTime, 1767225600000);
  // The parser keeps the raw number; turning it into true or false is left to the code that builds
  // the script event.
  EXPECT_EQ(m.IsRead, 2);
  ASSERT_EQ(m.Props.size(), 1u);
  EXPECT_EQ(m.Props[0].ProductId, "2001");
  EXPECT_EQ(m.Props[0].Count, "10");
}

TEST_F(MailParse, OptionalFieldsAndFailures) {
  // The first mail has no times and no award_prop, which gives zeros and an empty list. The second
  // has a list without entries, which gives the same empty Props.
  auto minimal = MailManager::DeserializeMailList(
      R"([{"id":"8","template_id":1,"title":"T","content":"C","is_read":1,"is_receive":0,"create_date":"d"},
          {"id":9,"template_id":1,"title":"T","content":"C","is_read":1,"is_receive":0,"create_date":"d","award_prop":"[]"}])");
  ASSERT_TRUE(minimal.IsSuccess) << minimal.ErrMsg;
  EXPECT_EQ(minimal.MailInfos[0].Id, 8);  // numeric text converts
  EXPECT_EQ(minimal.MailInfos[0].ValidTime, 0);
  EXPECT_EQ(minimal.MailInfos[0].CreateTime, 0);
  EXPECT_TRUE(minimal.MailInfos[0].Props.empty());
  EXPECT_TRUE(minimal.MailInfos[1].Props.empty());
  EXPECT_TRUE(MailManager::DeserializeMailList("[]").IsSuccess);
  // Pairs a bad reply with a piece of text its message must contain, so that the log names the
  // field at fault. A missing title and a null one are treated alike. The id 4294967296 is 2^32
  // and does not fit in 32 bits, although template_id may be larger.
  struct Case {
    const char* text;
    const char* inMessage;
  } failures[] = {
      {R"([{"id":1,"template_id":1,"content":"C","is_read":1,"is_receive":0,"create_date":"d"}])", "title"},
      {R"([{"id":1,"template_id":1,"title":null,"content":"C","is_read":1,"is_receive":0,"create_date":"d"}])", "title"},
      {R"([{"id":"x1","template_id":1,"title":"T","content":"C","is_read":1,"is_receive":0,"create_date":"d"}])", "id"},
      {R"([{"id":4294967296,"template_id":1,"title":"T","content":"C","is_read":1,"is_receive":0,"create_date":"d"}])", "32 bits"},
      {"null", "not a JSON array"},
      {"[{", ""},
  };
  for (auto& c : failures) {
    auto r = MailManager::DeserializeMailList(c.text);
    EXPECT_FALSE(r.IsSuccess) << c.text;
    // A failed parse must not hand out a partly filled list.
    EXPECT_TRUE(r.MailInfos.empty());
    EXPECT_NE(r.ErrMsg.find(c.inMessage), std::string::npos) << r.ErrMsg;
  }
}

class FacadeConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    hearth::GameDefine::VersionInfo::ResetForTests();
    // 1.0.1 is the version that the gateway entries below are matched against.
    hearth::GameDefine::VersionInfo::m_localCfgStr = R"({"app_ver":"1.0.1","app_ver_batch":"0","res_code":"1"})";
    sdk().ResetForTests();
  }
  void TearDown() override { hearth::GameDefine::VersionInfo::ResetForTests(); }
  static hearth::SDKManager& sdk() { return hearth::SDKManager::Instance(); }
};

// Entries have the form "version,address", separated by ';' or by the full-width '；'. In the first
// case 1.0.10 only begins like 1.0.1, so it is passed over and the second entry wins. 0.0.0 is the
// fallback when no entry has the exact version, and of two fallbacks the later one counts. An
// entry without an address gives no result.
TEST_F(FacadeConfig, GatewayMatchesTheWholeVersionField) {
  struct Case {
    const char* gateway;
    std::optional<std::string> expected;
  } cases[] = {
      {"1.0.10,http://wrong;1.0.1,http://right", "http://right"},
      {"0.0.0,http://a；1.0.1,http://b", "http://b"},
      {"0.0.0,http://a；2.0.0,http://b", "http://a"},
      {" 1.0.1 , http://spaced ", "http://spaced"},
      {"1.0.1", std::nullopt},
      {"1.0.1x,http://no", std::nullopt},
      {"0.0.0,http://first;0.0.0,http://second", "http://second"},
      {"", std::nullopt},
  };
  for (auto& c : cases) {
    // Sets the parameters directly instead of fetching them. The inner braces make nlohmann build
    // an object with the single key "gateway".
    sdk().qavoCommonParams = nlohmann::ordered_json{{"gateway", c.gateway}};
    EXPECT_EQ(sdk().GetGameGateway(), c.expected) << c.gateway;
  }
  // A value that is not text must give no gateway rather than throw.
  sdk().qavoCommonParams = nlohmann::ordered_json{{"gateway", 5}};
  EXPECT_EQ(sdk().GetGameGateway(), std::nullopt);
}

// The pause starts at 0.5 s and doubles with each failure: the fourth gives 0.5 * 8 = 4 s. The
// seventh would give 32 s and is held at 30 s. The value for 100 shows that the cap still applies
// when the doubling has grown huge.
TEST(ConfigRetry, BacksOffExponentiallyToACap) {
  EXPECT_DOUBLE_EQ(hearth::SDKManager::ConfigRetryDelay(1), 0.5);
  EXPECT_DOUBLE_EQ(hearth::SDKManager::ConfigRetryDelay(2), 1.0);
  EXPECT_DOUBLE_EQ(hearth::SDKManager::ConfigRetryDelay(4), 4.0);
  EXPECT_DOUBLE_EQ(hearth::SDKManager::ConfigRetryDelay(7), 30.0);
  EXPECT_DOUBLE_EQ(hearth::SDKManager::ConfigRetryDelay(100), 30.0);
}

}  // namespace
