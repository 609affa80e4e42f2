/*
 * Covers HTTPManager from its pure helpers to full transfers. Query building and date parsing are
 * table tests without a client; the rest run on the NetTest fixture against the local server.
 * Asynchronous calls return an id at once and report later through a script event with that id as
 * its key, so those tests step frames until the event is recorded. Blocking calls return their
 * result directly, and DownloadFile reports through a C++ callback. Log lines serve as evidence
 * too, for retries, warnings and masking.
 */
#include <filesystem>
#include <fstream>

#include "NetTestFixture.h"
#include "client/net/WebRequestExtensions.h"

namespace hearth::testing {
namespace {

namespace fs = std::filesystem;
using Form = HTTPManager::Form;

TEST(HTTPManagerQuery, BuildQueryParams) {
  struct Case {
    Form form;
    std::string want;
  };
  // Empty strings and empty objects are dropped, a space becomes + and escapes use lower-case hex.
  // Text is escaped by UTF-8 byte, so é gives %c3%a9. An array is written as compact JSON first:
  // [1,2] becomes %5b1%2c2%5d. The last row also fixes the order: n, t, list come out as inserted,
  // not sorted.
  std::vector<Case> cases = {
      {Form(), ""},
      {Form::object(), ""},
      {Form{{"a", "1"}, {"empty", ""}, {"obj", Form::object()}, {"b", "x y"}}, "a=1&b=x+y"},
      {Form{{"k", "@&;:<>=?\"'/\\!#%+$,{}|^[]`"}},
       "k=%40%26%3b%3a%3c%3e%3d%3f%22%27%2f%5c%21%23%25%2b%24%2c%7b%7d%7c%5e%5b%5d%60"},
      {Form{{"name", "é\n~*"}}, "name=%c3%a9%0a~*"},
      {Form{{"n", 42}, {"t", true}, {"list", Form::array({1, 2})}}, "n=42&t=true&list=%5b1%2c2%5d"},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPManager::BuildQueryParams(c.form), c.want) << c.form.dump();
}

TEST(HTTPManagerDate, FormatsOfTheDateHeader) {
  // Milliseconds since 1970: 784111777 seconds times 1000.
  const int64_t nov1994 = 784111777000;
  struct Case {
    std::string text;
    int64_t want;
  };
  // The three date layouts of HTTP are accepted, the last one with its day padded by a space or
  // not. Anything else gives 0: an impossible calendar day, a zone other than GMT or text after
  // the date. For 2029, 59 years with 15 leap days are 21550 days, times 86400 seconds is
  // 1861920000.
  std::vector<Case> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nov1994},
      {"Sun Nov  6 08:49:37 1994", nov1994},
      {"Sun Nov 6 08:49:37 1994", nov1994},
      {"Tuesday, 01-Jan-29 00:00:00 GMT", 1861920000000},  // two-digit 29 is 2029
      {"Wed, 31 Feb 2024 00:00:00 GMT", 0},
      {"Sun, 06 Nov 1994 08:49:37 UTC", 0},
      {"yesterday", 0},
      {"", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HTTPManager::ParseHttpDate(c.text), c.want) << c.text;
}

using HTTPManagerTest = NetTest;

TEST_F(HTTPManagerTest, RetriesOnlyConnectionFailuresWithoutStatus) {
  struct Case {
    std::string path;
    int maxRetries;
    int sends;
    int64_t code;
  };
  // sends is the first attempt plus the retries, so a limit of 3 against a dead connection gives
  // 4. A limit of -1 selects the default, which is one retry. Code 0 means that no HTTP status
  // ever arrived. The flaky rows use separate keys so that they do not share a failure count.
  std::vector<Case> cases = {
      {"/flaky?mode=drop&fail=9&key=r0", 0, 1, 0},
      {"/flaky?mode=drop&fail=9&key=rdef", -1, 2, 0},
      {"/flaky?mode=drop&fail=9&key=r3", 3, 4, 0},
      {"/flaky?mode=drop&fail=1&key=ok", -1, 2, 200},  // the retry succeeds
      {"/flaky?mode=500&fail=1&key=s500", 3, 1, 500},  // a status is never retried
      {"/status/404", 3, 1, 404},
  };
  // Events pile up over the whole test while the logs are cleared per row, hence a running index
  // for events but per-row log counts.
  int at = 0;
  for (const auto& c : cases) {
    m_env.logs.clear();
    std::string id = HTTPManager::Instance().Server_SendHttpRequestAsync(
        Url(c.path), "get", HTTPManager::Headers{{"Accept", "*/*"}}, Form::object(), {}, 0, c.maxRetries);
    ASSERT_TRUE(WaitEvents(++at)) << c.path;
    EXPECT_EQ(Eval("events[" + std::to_string(at) + "].key"), id);
    EXPECT_EQ(Eval("events[" + std::to_string(at) + "][1]"), std::to_string(c.code)) << c.path;
    // Only repeats are logged, so the count is one below the number of sends.
    EXPECT_EQ(Logs("重试请求 #"), c.sends - 1) << c.path;
    if (c.maxRetries == 3 && c.sends == 4)
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(Logs("重试请求 #" + std::to_string(i) + "/3"), 1);
  }
  // Event 4 belongs to the row whose retry succeeded, event 6 to the 404 row, which has no text to
  // hand over.
  EXPECT_EQ(Eval("events[4][2]"), "ok");
  EXPECT_EQ(Eval("events[4][3]"), "ok");  // body text and body bytes
  EXPECT_EQ(Eval("events[6][2]"), "nil");
  // Requests given up for a retry must be released too, so the live count has to fall back to its
  // starting value.
  StepUntil([&] { return engine::WebRequest::LiveCount() == m_live; }, 2);
  EXPECT_EQ(engine::WebRequest::LiveCount(), m_live);
}

TEST_F(HTTPManagerTest, EveryIdGetsOneEventEvenWhenNothingCanBeBuilt) {
  auto& http = HTTPManager::Instance();
  std::string a = http.Server_SendHttpRequestAsync(Url("/echo"), "PUT", HTTPManager::Headers{{"A", "1"}}, {}, {});
  std::string b = http.Lua_SendHttpRequestAsync(Url("/echo"), "GET", HTTPManager::Headers{}, std::nullopt);
  std::string c = http.Lua_SendHttpRequestAsync("", "POST", HTTPManager::Headers{{"A", "1"}}, std::nullopt);
  std::string d = http.Lua_SendHttpRequestAsync(Url("/echo"), "GET", HTTPManager::Headers{{"A", "1"}},
                                                Form{{"qavoPublicKey", "bm90IGEga2V5"}});
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // Must stay ahead of WaitEvents, which steps the frames that deliver events.
  EXPECT_EQ(Events(), 0);  // the ids come back before any event
  ASSERT_TRUE(WaitEvents(4));
  m_env.Step(0.016f, 3);
  EXPECT_EQ(Events(), 4);
  EXPECT_EQ(Eval("events[1].key"), a);
  // Server_ events carry the code first and the text second, so a request that was not built
  // reports 0 and nil. Lua_ events carry just the text, here nil.
  EXPECT_EQ(Eval("events[1][1]"), "0");
  EXPECT_EQ(Eval("events[1][2]"), "nil");
  // Key and value are checked in one string; tostring is needed because Lua cannot concatenate
  // nil.
  EXPECT_EQ(Eval("events[2].key .. tostring(events[2][1])"), b + "nil");
  EXPECT_EQ(Logs("unsupported method \"PUT\""), 1);
  EXPECT_EQ(Logs("building the request failed"), 1);  // a public key that is not one
}

TEST_F(HTTPManagerTest, ABrokenTransferWithStatus200CountsAsSuccess) {
  std::string id = HTTPManager::Instance().Server_SendHttpRequestAsync(Url("/short"), "GET",
                                                                       HTTPManager::Headers{{"A", "1"}}, {}, {});
  // The transfer breaks off after status 200 has arrived. It is reported as 200 with the ten bytes
  // received, logged as a warning and not retried.
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(Eval("events[1][1]"), "200");
  EXPECT_EQ(Eval("events[1][2]"), std::string(10, 'x'));
  EXPECT_EQ(Logs("误报ConnectionError", engine::LogType::Warning), 1);
  EXPECT_EQ(Logs("重试请求"), 0);

  // A length that is not a number: the download still ends in its one event.
  HTTPManager::Instance().DownloadLocalRecord(Url("/badlength"), ::testing::TempDir() + "net_dl/bad", "REC_BAD");
  ASSERT_TRUE(WaitEvents(2));
  EXPECT_EQ(Eval("events[2].key"), "REC_BAD");
  EXPECT_NE(Eval("events[2][1].result"), std::to_string(static_cast<int>(engine::WebResult::Success)));
  // A failed download must leave nothing at the target path.
  EXPECT_FALSE(std::filesystem::exists(::testing::TempDir() + "net_dl/bad"));
}

TEST_F(HTTPManagerTest, SynchronousRequestsAreBounded) {
  auto& http = HTTPManager::Instance();
  HTTPManager::SetSyncDefaultTimeout(1);
  auto t0 = std::chrono::steady_clock::now();
  // The trailing 0 selects the default timeout set above. The server would take 20 seconds, so
  // finishing in under 4 proves that the default was applied.
  auto r = http.SendHttpRequest(Url("/delay?s=20"), "GET", HTTPManager::Headers{{"A", "1"}}, std::nullopt, 0);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), "Request timeout");
  EXPECT_LT(took, 4.0);
  EXPECT_EQ(http.Lua_GetHttpHeadTime(Url("/delay?s=20")), 0);
  // The setting is static and would otherwise shorten the blocking calls that follow, here and in
  // later tests.
  HTTPManager::SetSyncDefaultTimeout(0);

  EXPECT_EQ(http.Lua_GetHttpHeadTime(Url("/date?d=Sun%20Nov%20%206%2008:49:37%201994")), 784111777000);
  EXPECT_EQ(http.Lua_GetHttpHeadTime(Url("/date?d=garbage")), 0);
  EXPECT_EQ(http.Lua_GetHttpHeadTime("http://127.0.0.1:9/"), 0);
  EXPECT_EQ(http.Lua_GetHttpHeadTime(""), 0);
  int64_t now = http.Lua_GetHttpHeadTime(Url("/echo"));
  // /echo is given no date, so the header shows the current time; both sides are in milliseconds
  // and may differ by five seconds.
  EXPECT_NEAR(static_cast<double>(now), std::time(nullptr) * 1000.0, 5000.0);

  // Failure takes three shapes: an unsupported method gives a null request, missing headers make
  // the Lua_ call throw, and a 404 gives no text.
  EXPECT_FALSE(http.SendHttpRequest(Url("/echo"), "DELETE", HTTPManager::Headers{{"A", "1"}}, std::nullopt));
  EXPECT_THROW(http.Lua_SendHttpRequest(Url("/echo"), "GET", std::nullopt, std::nullopt), std::runtime_error);
  EXPECT_EQ(http.Lua_SendHttpRequest(Url("/status/404"), "GET", HTTPManager::Headers{{"A", "1"}}, std::nullopt),
            std::nullopt);
}

TEST_F(HTTPManagerTest, DownloadsReplaceTheTargetOnlyOnSuccess) {
  fs::path target = fs::path(::testing::TempDir()) / "net_dl" / "Config.txt";
  fs::create_directories(target.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything reads it.
  std::ofstream(target) << "good";
  auto read = [&] {
    std::ifstream in(target);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto& http = HTTPManager::Instance();
  HTTPManager::Request got;
  http.DownloadFile(Url("/status/404?body=page"), target.string(), [&](HTTPManager::Request r) { got = r; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_EQ(got->responseCode(), 404);
  // The callback runs for the 404 as well, but the old content must survive it. Callers therefore
  // have to check the request and not just wait for the callback.
  EXPECT_EQ(read(), "good");
  EXPECT_EQ(Logs("Start download file _url-->"), 1);

  // Without this reset the next wait would end at once on the request left from the first
  // download.
  got = nullptr;
  http.DownloadFile(Url("/bytes?n=5000"), target.string(), [&](HTTPManager::Request r) { got = r; });
  ASSERT_TRUE(StepUntil([&] { return got != nullptr; }));
  EXPECT_EQ(read(), std::string(5000, 'x'));
  EXPECT_GT(Logs("Download progress->"), 0);

  http.DownloadLocalRecord(Url("/bytes?n=12"), (fs::path(::testing::TempDir()) / "net_dl" / "rec").string(), "REC_DL");
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(Eval("events[1].key"), "REC_DL");
  EXPECT_EQ(Eval("events[1][1].responseCode"), "200");
}

TEST_F(HTTPManagerTest, UploadLocalRecordSendsTheDataFile) {
  auto& http = HTTPManager::Instance();
  fs::path data = fs::path(engine::Application::persistentDataPath()) / "Data";
  // A file left by an earlier run would turn the no-file case below into a real upload.
  fs::remove(data);
  http.UploadLocalRecord(Url("/upload"), "save_1.dat", "REC_UP");
  m_env.Step(0.016f, 5);
  EXPECT_EQ(Events(), 0);  // no file, nothing happens

  std::ofstream(data, std::ios::binary) << "saved-bytes";
  http.UploadLocalRecord(Url("/upload"), "save_1.dat", "REC_UP");
  ASSERT_TRUE(WaitEvents(1));
  EXPECT_EQ(Eval("events[1].key"), "REC_UP");
  // The server replies with what it received. The bytes come from the fixed file Data, while
  // save_1.dat is merely the name sent along.
  auto doc = nlohmann::json::parse(Eval("events[1][1].text"));
  EXPECT_EQ(doc["field"], "file");
  EXPECT_EQ(doc["file_name"], "save_1.dat");
  EXPECT_EQ(doc["part_type"], "multipart/form-data");
  EXPECT_EQ(doc["data"], "saved-bytes");
  EXPECT_EQ(doc["user_agent"], "Qavo client");
}

TEST_F(HTTPManagerTest, DebugLogsMaskSecrets) {
  DebugMode();
  // Guards the test itself: outside debug mode the masked lines expected below might be absent.
  ASSERT_TRUE(GameDefine::VersionInfo::IsCheat());
  auto& http = HTTPManager::Instance();
  // The public key in the form makes the request use the envelope, which is where the X-QAVO-AUTH
  // header checked below comes from.
  auto r = http.SendPost(Url("/echo"), HTTPManager::Headers{{"Authorization", "Bearer s3cret"}, {"X", "y"}},
                         Form{{"password", "hunter2"}, {"name", "bo"}, {"qavoPublicKey", Keys().publicPemBase64}});
  ASSERT_TRUE(r);
  bool leaked = false;
  for (const auto& l : m_env.logs)
    leaked |= l.text.find("s3cret") != std::string::npos || l.text.find("hunter2") != std::string::npos;
  EXPECT_FALSE(leaked);
  EXPECT_TRUE(LogsContain("\"Authorization\":\"***\""));
  EXPECT_TRUE(LogsContain("\"X-QAVO-AUTH\":\"***\""));
  // Masking applies to the log text alone; the request keeps the real value, as does the URL of
  // the GET below.
  EXPECT_EQ(r->GetRequestHeader("Authorization"), "Bearer s3cret");

  auto g = http.SendGet(Url("/echo"), HTTPManager::Headers{{"A", "1"}}, Form{{"password", "hunter2"}, {"q", "1"}});
  EXPECT_NE(g->url().find("password=hunter2"), std::string::npos);
  EXPECT_TRUE(LogsContain("params->password=***&q=1"));
}

}  // namespace
}  // namespace hearth::testing
