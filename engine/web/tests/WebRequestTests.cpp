#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "engine/web/tests/TestServer.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

TestServer& Server() {
  static TestServer server;
  return server;
}

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    ASSERT_GT(Server().port(), 0) << "test server did not start";
  }
  std::shared_ptr<WebRequest> Run(std::shared_ptr<WebRequest> r, double seconds = 5) {
    auto op = r->SendWebRequest();
    EXPECT_TRUE(StepUntil([&] { return op->isDone(); }, seconds));
    return r;
  }
  std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(WebRequestTest, GetCarriesHeadersBothWays) {
  auto r = WebRequest::Get(Server().Url("/echo?a=1"));
  r->SetRequestHeader("X-Test", "one");
  r->SetRequestHeader("x-test", "two");  // same name: replaced
  Run(r);
  ASSERT_EQ(r->result(), WebResult::Success);
  EXPECT_EQ(r->responseCode(), 200);
  auto doc = nlohmann::json::parse(r->text());
  EXPECT_EQ(doc["method"], "GET");
  EXPECT_EQ(doc["query"], "a=1");
  EXPECT_EQ(doc["headers"]["X-Test"], "two");
  EXPECT_EQ(r->GetResponseHeader("content-type"), "application/json");
  EXPECT_FALSE(r->GetResponseHeader("Date").empty());
}

TEST_F(WebRequestTest, PostAndHead) {
  auto post = Run(WebRequest::Post(Server().Url("/echo"), {'a', '=', '1'}));
  auto doc = nlohmann::json::parse(post->text());
  EXPECT_EQ(doc["method"], "POST");
  EXPECT_EQ(doc["body"], "a=1");
  EXPECT_EQ(doc["headers"]["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_FLOAT_EQ(post->uploadProgress(), 1.0f);

  auto head = Run(WebRequest::Head(Server().Url("/bytes?n=500")));
  EXPECT_EQ(head->result(), WebResult::Success);
  EXPECT_TRUE(head->data().empty());
  EXPECT_EQ(head->GetResponseHeader("Content-Length"), "500");
}

TEST_F(WebRequestTest, MultipartUploadSendsOneFilePart) {
  auto r = Run(WebRequest::PostMultipart(Server().Url("/upload"),
                                         {{"file", "save.dat", "multipart/form-data", {'h', 'i', '!'}}}));
  ASSERT_EQ(r->result(), WebResult::Success);
  auto doc = nlohmann::json::parse(r->text());
  EXPECT_EQ(doc["field"], "file");
  EXPECT_EQ(doc["file_name"], "save.dat");
  EXPECT_EQ(doc["part_type"], "multipart/form-data");
  EXPECT_EQ(doc["data"], "hi!");
}

TEST_F(WebRequestTest, ResultKindsAndErrorTexts) {
  struct Case {
    std::string url;
    int timeout;
    WebResult kind;
    int64_t status;
    std::string error;
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  std::vector<Case> cases = {
      {Server().Url("/status/404?body=missing"), 0, WebResult::ProtocolError, 404, "HTTP/1.1 404 Not Found"},
      {Server().Url("/status/500"), 0, WebResult::ProtocolError, 500, "HTTP/1.1 500 Internal Server Error"},
      {refused, 0, WebResult::ConnectionError, 0, "Cannot connect to destination host"},
      {Server().Url("/drop"), 0, WebResult::ConnectionError, 0, "Unknown Error"},
      {Server().Url("/stall"), 1, WebResult::ConnectionError, 200, "Request timeout"},
      {"not a url at all", 0, WebResult::ConnectionError, 0, "Malformed URL"},
      {"ftp://127.0.0.1/x", 0, WebResult::ConnectionError, 0, "Malformed URL"},
  };
  for (const auto& c : cases) {
    auto r = WebRequest::Get(c.url);
    r->timeout = c.timeout;
    Run(r, 5);
    EXPECT_EQ(r->result(), c.kind) << c.url;
    EXPECT_EQ(r->responseCode(), c.status) << c.url;
    EXPECT_EQ(r->error(), c.error) << c.url;
  }
}

TEST_F(WebRequestTest, DownloadReplacesTargetOnlyOnStatus200) {
  fs::path dir = fs::path(::testing::TempDir()) / "web_download";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path target = dir / "Config.txt";
  std::ofstream(target) << "good";

  auto bad = WebRequest::Get(Server().Url("/status/404?body=oops"));
  bad->SetDownloadFile(target.string());
  Run(bad);
  EXPECT_EQ(bad->result(), WebResult::ProtocolError);
  EXPECT_EQ(ReadFile(target), "good");

  auto dropped = WebRequest::Get(Server().Url("/stall"));
  dropped->timeout = 1;
  dropped->SetDownloadFile(target.string());
  Run(dropped);
  EXPECT_EQ(ReadFile(target), "good");

  auto ok = WebRequest::Get(Server().Url("/bytes?n=3000"));
  ok->SetDownloadFile((dir / "sub" / "Config.txt").string());
  Run(ok);
  EXPECT_EQ(ok->result(), WebResult::Success);
  EXPECT_EQ(ReadFile(dir / "sub" / "Config.txt"), std::string(3000, 'x'));
  EXPECT_TRUE(ok->data().empty());

  int leftovers = 0;
  for (auto& e : fs::recursive_directory_iterator(dir)) leftovers += e.path().extension() == ".part";
  EXPECT_EQ(leftovers, 0);
}

TEST_F(WebRequestTest, StreamHandlerSeesBytesAndCanStop) {
  std::string got;
  auto r = WebRequest::Get(Server().Url("/bytes?n=200000"));
  r->SetStreamHandler([&](const uint8_t* p, size_t n) {
    got.append(reinterpret_cast<const char*>(p), n);
    return true;
  });
  Run(r);
  EXPECT_EQ(r->result(), WebResult::Success);
  EXPECT_EQ(got.size(), 200000u);
  EXPECT_TRUE(r->data().empty());

  auto stop = WebRequest::Get(Server().Url("/bytes?n=200000"));
  stop->SetStreamHandler([](const uint8_t*, size_t) { return false; });
  Run(stop);
  EXPECT_EQ(stop->result(), WebResult::DataProcessingError);
}

TEST_F(WebRequestTest, BlockingSendHonoursTheLimitAndLeavesOthersToTheFrame) {
  auto background = WebRequest::Get(Server().Url("/bytes?n=10"));
  auto op = background->SendWebRequest();

  auto start = std::chrono::steady_clock::now();
  auto slow = WebRequest::Get(Server().Url("/delay?s=5"));
  slow->Send(1);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(slow->error(), "Request timeout");
  EXPECT_LT(took, 3.0);

  auto fast = WebRequest::Get(Server().Url("/bytes?n=7"));
  fast->Send(5);
  EXPECT_EQ(fast->text(), "xxxxxxx");
  EXPECT_TRUE(StepUntil([&] { return op->isDone(); }));
  EXPECT_EQ(background->text(), std::string(10, 'x'));
}

TEST_F(WebRequestTest, AbortEndsAtOnceAndFramesNeverBlock) {
  auto r = WebRequest::Get(Server().Url("/delay?s=3"));
  auto op = r->SendWebRequest();
  double worst = 0;
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    Engine::Instance().Step(0.016f);
    worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  EXPECT_LT(worst, 0.05);
  EXPECT_FALSE(op->isDone());
  r->Abort();
  EXPECT_TRUE(op->isDone());
  EXPECT_EQ(r->result(), WebResult::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");
}

TEST_F(WebRequestTest, RequestsAreFreedWhenTheirOwnersLetGo) {
  int before = WebRequest::LiveCount();
  {
    auto r = WebRequest::Get(Server().Url("/delay?s=3"));
    r->SendWebRequest();
    Engine::Instance().Step(0.016f);
    r->Dispose();
  }
  Engine::Instance().Step(0.016f);
  EXPECT_EQ(WebRequest::LiveCount(), before);
}

}  // namespace
}  // namespace engine::testing
