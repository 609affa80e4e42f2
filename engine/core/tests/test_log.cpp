/*
 * Checks the static Log: which types pass its filter, what listeners receive, how delivery copes
 * with listeners that log, throw or change the list, and which stream the console uses. Log state
 * is shared by the whole process, so the fixture resets it around each test. Tests that leave
 * listeners registered count on that reset, since the lambdas capture locals of the test. Console
 * output is off except in the last test.
 */
#include <thread>

#include "TestSupport.h"

using namespace engine;

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Reset();
    Log::SetConsoleEnabled(false);
  }
  void TearDown() override { Log::Reset(); }
};

// Error, Assert and Exception pass at every setting here. Even the strictest row, Error, still
// keeps Assert.
TEST_F(LogTest, FilterTable) {
  const LogType all[] = {LogType::Error, LogType::Assert, LogType::Warning, LogType::Log, LogType::Exception};
  struct Case {
    LogType filter;
    std::vector<LogType> kept;
  } cases[] = {
      {LogType::Log, {LogType::Error, LogType::Assert, LogType::Warning, LogType::Log, LogType::Exception}},
      {LogType::Warning, {LogType::Error, LogType::Assert, LogType::Warning, LogType::Exception}},
      {LogType::Assert, {LogType::Error, LogType::Assert, LogType::Exception}},
      {LogType::Error, {LogType::Error, LogType::Assert, LogType::Exception}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(LogTypeName(c.filter));
    std::vector<LogType> got;
    int id = Log::AddListener([&](std::string_view, std::string_view, LogType t) { got.push_back(t); });
    Log::SetFilter(c.filter);
    for (LogType t : all) Log::Write(t, "x");
    EXPECT_EQ(got, c.kept);
    // The listener writes to `got`, which ends with this pass of the loop, so it must go before
    // the next row logs.
    Log::RemoveListener(id);
  }
}

TEST_F(LogTest, TextAndStackArriveExactly) {
  std::string text, stack;
  Log::AddListener([&](std::string_view t, std::string_view s, LogType) {
    text = t;
    stack = s;
  });
  Log::Exception("[X] 珂沃 failed\twith tab", "at a()\nat b()");
  EXPECT_EQ(text, "[X] 珂沃 failed\twith tab");
  EXPECT_EQ(stack, "at a()\nat b()");
}

TEST_F(LogTest, ListenerLoggingReachesOthersButNeverItself) {
  std::vector<std::string> a, b;
  Log::AddListener([&](std::string_view t, std::string_view, LogType) {
    a.emplace_back(t);
    Log::Info("echo of " + std::string(t));  // would loop forever if re-entered
  });
  // Gets the echo before the original. The first listener's nested Info is delivered in full
  // before "hello" moves on to this one.
  Log::AddListener([&](std::string_view t, std::string_view, LogType) { b.emplace_back(t); });
  Log::Info("hello");
  EXPECT_EQ(a, (std::vector<std::string>{"hello"}));
  EXPECT_EQ(b, (std::vector<std::string>{"echo of hello", "hello"}));
}

TEST_F(LogTest, ListenersChangingListenersDuringDelivery) {
  int removedCalls = 0, addedCalls = 0;
  int victim = 0;
  Log::AddListener([&](std::string_view, std::string_view, LogType) {
    Log::RemoveListener(victim);
    Log::AddListener([&](std::string_view, std::string_view, LogType) { ++addedCalls; });
  });
  victim = Log::AddListener([&](std::string_view, std::string_view, LogType) { ++removedCalls; });
  int self = 0;
  // `self` is captured by reference because the id is known only after AddListener returns, and
  // the lambda reads it later, during delivery.
  self = Log::AddListener([&](std::string_view, std::string_view, LogType) { Log::RemoveListener(self); });
  Log::Info("one");
  EXPECT_EQ(removedCalls, 0);  // removed before its turn
  EXPECT_EQ(addedCalls, 0);    // added during delivery: next message
  Log::Info("two");
  EXPECT_EQ(addedCalls, 1);  // the one added during "one" (another was added during "two")
}

TEST_F(LogTest, ThrowingListenerDoesNotStopOthers) {
  int calls = 0;
  Log::AddListener([](std::string_view, std::string_view, LogType) { throw std::runtime_error("bad"); });
  Log::AddListener([&](std::string_view, std::string_view, LogType) { ++calls; });
  Log::Error("x");
  EXPECT_EQ(calls, 1);
}

TEST_F(LogTest, WritesFromManyThreads) {
  // Atomic because eight threads log at the same time. The expected total is 8 x 500 = 4000.
  std::atomic<int> calls{0};
  Log::AddListener([&](std::string_view t, std::string_view, LogType) {
    EXPECT_EQ(t, "msg");
    ++calls;
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      for (int j = 0; j < 500; ++j) Log::Warning("msg");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 4000);
}

TEST_F(LogTest, ConsoleSinkWritesTextAsGiven) {
  Log::SetConsoleEnabled(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Log::Info("plain line");
  Log::Warning("warn line");
  Log::Error("error line");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // Info and Warning share stdout while Error goes to stderr. Each message gets a newline and no
  // prefix.
  EXPECT_EQ(out, "plain line\nwarn line\n");
  EXPECT_EQ(err, "error line\n");
}

}  // namespace
