// The network classes as scripts use them: every call goes through CS.*.
#include "NetTestFixture.h"
#include "client/net/Crypto_private.h"

namespace hearth::testing {
namespace {

using ScriptNetTest = NetTest;

// Builds the instructions that tell /sse what to stream. The text travels as Base64 because a test
// sends invalid UTF-8, which a JSON dump would reject. hold is left out unless it is positive.
std::string SseBody(const std::string& text, int chunk, int gapMs = 0, double hold = 0) {
  nlohmann::json j{{"b64", netcrypto::Base64Encode(text)}, {"chunk", chunk}, {"gap_ms", gapMs}};
  if (hold > 0) j["hold"] = hold;
  return j.dump();
}

std::string LuaString(const std::string& s) { return nlohmann::json(s).dump(); }

TEST_F(ScriptNetTest, AsyncRequestsFromScripts) {
  Lua("http = CS.HTTPManager.Instance; base = " + LuaString(Url("")));
  // The \0 is turned into a zero byte by Lua, so id1 tests that raw bytes pass whole. id2 passes a
  // string where a form table is usual, and id3 sends a table without a public key, so it stays
  // unencrypted.
  Lua(R"(
    id1 = http:Server_SendHttpRequestAsync(base .. '/echo', 'POST', {['Content-Type'] = 'application/octet-stream'}, nil, 'raw\0bytes')
    id2 = http:Server_SendHttpRequestAsync(base .. '/echo', 'POST', {['Content-Type'] = 'text/plain'}, 'a text form')
    id3 = http:Lua_SendHttpRequestAsync(base .. '/api', 'GET', {Accept = '*/*'}, {uid = 3})
    q = CS.HTTPManager.BuildQueryParams({a = 'x y'})
  )");
  EXPECT_EQ(Eval("q"), "a=x+y");
  ASSERT_TRUE(WaitEvents(3));
  // Indexes the events by request id, since three requests in flight may finish in any order.
  Lua(R"(
    got = {}
    for _, e in ipairs(events) do got[e.key] = e end
  )");
  EXPECT_EQ(Eval("got[id1][1]"), "200");
  EXPECT_EQ(Eval("got[id1][3]:find('\"body\": \"raw\\\\u0000bytes\"', 1, true) ~= nil"), "true");
  EXPECT_EQ(Eval("got[id2][2]:find('\"body\": \"a text form\"', 1, true) ~= nil"), "true");
  EXPECT_NE(Eval("got[id3][1]").find("\"plain\""), std::string::npos);
}

TEST_F(ScriptNetTest, SynchronousCallsFromScripts) {
  Lua("http = CS.HTTPManager.Instance; base = " + LuaString(Url("")));
  // Results go into globals so that Eval can read them afterwards. The unsupported PATCH raises a
  // Lua error, hence the pcall, while SendGet answers a bad URL with nil and an error log.
  Lua(R"(
    t = http:Lua_GetHttpHeadTime(base .. '/date?d=Sun,%2006%20Nov%201994%2008:49:37%20GMT')
    text = http:Lua_SendHttpRequest(base .. '/api', 'POST', {['Content-Type'] = 'application/json'}, {n = 1})
    ok, err = pcall(function() return http:Lua_SendHttpRequest(base .. '/api', 'PATCH', {A = '1'}, {}) end)
    r = http:SendHttpRequest(base .. '/status/418', 'GET', {A = '1'})
    head = http:SendHead(base .. '/bytes?n=3')
    none = http:SendGet('', {A = '1'})
  )");
  EXPECT_EQ(Eval("t"), "784111777000");
  EXPECT_NE(Eval("text").find("\"n\": 1"), std::string::npos);
  EXPECT_EQ(Eval("ok"), "false");
  EXPECT_EQ(Eval("r.responseCode .. ' ' .. r.error"), "418 HTTP/1.1 418 I'm a Teapot");
  // SendHead returns before the transfer is done, and no frame has been stepped since.
  EXPECT_EQ(Eval("head.method .. tostring(head.isDone)"), "HEADfalse");
  EXPECT_EQ(Eval("none"), "nil");
  EXPECT_EQ(Logs("SendGet: URL 不能为空！", engine::LogType::Error), 1);
}

TEST_F(ScriptNetTest, StreamsRaiseEveryEventInOrder) {
  const std::string text =
      "event: delta\r\nid: 1\r\ndata: {\"t\":\"你\"}\r\n\r\n"
      ": keep-alive\n\n"
      "data: 好🙂\n\n"
      "event: done\ndata: [DONE]\n\n";
  Lua("http = CS.HTTPManager.Instance; base = " + LuaString(Url("")));
  // One byte per write, 1 ms apart: lines and UTF-8 sequences are cut everywhere.
  Lua("sid = http:NewConnetSSE('chat', base .. '/sse', {}, " + LuaString(SseBody(text, 1, 1)) + ")");
  ASSERT_TRUE(WaitEvents(3, 10));
  // Further frames after the third event, so that a wrongly raised fourth would be counted. The
  // keep-alive comment must not raise one.
  m_env.Step(0.2f, 3);
  EXPECT_EQ(Events(), 3);
  EXPECT_EQ(Eval("events[1].key == sid"), "true");
  // The event values are id, event, message and data, in that order. message was not sent and
  // shows as an empty part between the bars; concat would fail if it were nil.
  EXPECT_EQ(Eval("table.concat(events[1], '|', 1, 4)"), "1|delta||{\"t\":\"你\"}");
  EXPECT_EQ(Eval("events[2][4]"), "好🙂");
  EXPECT_EQ(Eval("events[3][2] .. events[3][4]"), "done[DONE]");
  EXPECT_EQ(Logs("SSE failed"), 0);

  // The stream ended by itself but stays registered until closed.
  Lua("ok, err = pcall(function() return http:NewConnetSSE('chat', base .. '/sse', {}, '{}') end)");
  // The name chat is still taken, so a script must call CloseSSE before it opens another stream
  // under that name.
  EXPECT_EQ(Eval("ok"), "false");
  Lua("http:CloseSSE('chat'); http:CloseSSE('never-opened')");
  // The name is new this time, yet a header table that holds Accept raises an error, whereas the
  // empty table was accepted above.
  Lua("ok2, err2 = pcall(function() return http:NewConnetSSE('x', base .. '/sse', {Accept = 'a'}, '{}') end)");
  EXPECT_EQ(Eval("ok2"), "false");
}

TEST_F(ScriptNetTest, ClosingAnEndlessStreamAndFailures) {
  Lua("http = CS.HTTPManager.Instance; base = " + LuaString(Url("")));
  // The second block has no blank line after it, so only the first can become an event while the
  // server holds the connection open.
  Lua("http:NewConnetSSE('long', base .. '/sse', {}, " + LuaString(SseBody("data: a\n\ndata: b", 100, 0, 20)) + ")");
  ASSERT_TRUE(WaitEvents(1));
  for (int i = 0; i < 10; ++i) m_env.Step(0.05f);  // the server holds the stream open
  EXPECT_EQ(Events(), 1);
  auto t0 = std::chrono::steady_clock::now();
  Lua("http:CloseSSE('long')");
  ASSERT_TRUE(StepUntil([&] { return Logs("SSE failed: Request aborted", engine::LogType::Error) == 1; }, 2));
  // Closing must abort the transfer at once instead of waiting for the server to let go.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 1.0);
  // The unfinished data: b is dropped by the abort and does not turn into a late event.
  EXPECT_EQ(Events(), 1);

  Lua("http:NewConnetSSE('gone', 'http://127.0.0.1:9/sse', {}, '{}')");
  // A refused connection is reported in the log only; the event numbers checked below leave no
  // room for an event from it.
  ASSERT_TRUE(StepUntil([&] { return Logs("SSE failed: Cannot connect to destination host") == 1; }));

  // Garbage and invalid UTF-8 never stop the stream; the last event arrives with the close.
  Lua("http:NewConnetSSE('junk', base .. '/sse', {}, " +
      LuaString(SseBody("\x01\x02 garbage\nretry: x\ndata: \xff\xfe ok\n\ndata: last\n\n", 7)) + ")");
  // Three in total: one from the closed stream above and two from junk, which is why the checks
  // use 2 and 3.
  ASSERT_TRUE(WaitEvents(3));
  EXPECT_EQ(Eval("events[2][4]"), "\xEF\xBF\xBD\xEF\xBF\xBD ok");
  EXPECT_EQ(Eval("events[3][4]"), "last");
  Lua("http:CloseSSE('gone'); http:CloseSSE('junk')");
}

TEST_F(ScriptNetTest, DownloadHandlerOnAScriptsOwnRequest) {
  Lua("base = " + LuaString(Url("")));
  Lua("body = " + LuaString(SseBody("data: one\r\n\r\nevent: x\ndata: two\ndata: more\n\n", 3)));
  // Here the script owns the request and polls the handler itself, so nothing goes through the
  // event dispatcher or the stream names of HTTPManager.
  Lua(R"(
    h = CS.SSEDownloadHandler()
    req = CS.WebRequest.Post(base .. '/sse', body)
    req:SetRequestHeader('Content-Type', 'application/json')
    req:SetDownloadHandler(h)
    req:SendWebRequest()
  )");
  ASSERT_TRUE(StepUntil([&] { return Eval("req.isDone") == "true"; }));
  Lua("msgs = h:GetNewMessages()");
  EXPECT_EQ(Eval("#msgs"), "2");
  EXPECT_EQ(Eval("msgs[1]"), "one");
  // Both data lines are joined into one message, and the event line is not part of it.
  EXPECT_EQ(Eval("msgs[2]"), "two\nmore");
  EXPECT_EQ(Eval("#h:GetNewMessages()"), "0");
  EXPECT_EQ(Eval("h:ReceiveData('', 0)"), "false");
}

TEST_F(ScriptNetTest, DownloadFileWithAScriptCallback) {
  std::string target = ::testing::TempDir() + "net_dl_script/v.txt";
  Lua("http = CS.HTTPManager.Instance; base = " + LuaString(Url("")));
  // The callback sets the global done, which reads as nil until then. With no error its text is
  // empty, so the expected value ends right after the colon.
  Lua("http:DownloadFile(base .. '/bytes?n=64', " + LuaString(target) +
      ", function(r) done = r.responseCode .. ':' .. r.error end, 5)");
  ASSERT_TRUE(StepUntil([&] { return Eval("done") != "nil"; }));
  EXPECT_EQ(Eval("done"), "200:");
  // The size is checked without waiting further, so the finished file must be in place by the time
  // the callback runs.
  EXPECT_EQ(std::filesystem::file_size(target), 64u);
}

}  // namespace
}  // namespace hearth::testing
