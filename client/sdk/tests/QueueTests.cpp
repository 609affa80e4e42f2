// The main-thread queue, the pump and the worker registry (no JVM needed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/sdk/AccountManagers.h"
#include "client/sdk/SdkCore.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

using namespace Quonvale::SDK;

namespace {

// Checks the main-thread queue, the pump that empties it and the registry of worker threads,
// followed by two free-standing helpers for masking text and building VM options. Actions may be
// queued from any thread and run inside RunPendingActions, which a test calls itself or leaves to
// the pump while it steps engine frames. Queue and pump are shared by the whole process, so SetUp
// clears the one and stops the other before a test queues anything. The log listener captures the
// fixture and is therefore removed in TearDown.
class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Log::SetConsoleEnabled(false);
    ThreadManager::ResetForTests();
    RatingManager::GetInstance().StopUpdateForTests();
    m_listener = engine::Log::AddListener([this](std::string_view text, std::string_view, engine::LogType) {
      m_log.emplace_back(text);
    });
  }
  void TearDown() override {
    engine::Log::RemoveListener(m_listener);
    RatingManager::GetInstance().StopUpdateForTests();
  }
  int Count(const std::string& piece) const {
    int n = 0;
    for (auto& l : m_log) n += l.find(piece) != std::string::npos;
    return n;
  }
  std::vector<std::string> m_log;
  int m_listener = -1;
};

TEST_F(QueueTest, ActionsEnqueuedDuringAPassRunInTheSamePass) {
  std::vector<int> order;
  // The first action queues its follow-up behind those already waiting. The pass runs 1, skips the
  // empty entry, runs 2 and then still reaches 3.
  ThreadManager::RunInMainThread([&] {
    order.push_back(1);
    ThreadManager::RunInMainThread([&] { order.push_back(3); });
  });
  ThreadManager::RunInMainThread({});  // an empty entry is skipped
  ThreadManager::RunInMainThread([&] { order.push_back(2); });
  ThreadManager::RunPendingActions();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ThreadManager::PendingCount(), 0u);
}

TEST_F(QueueTest, AThrowingActionEndsThePassAndThePumpRunsTheRestAtOnce) {
  std::vector<int> order;
  ThreadManager::RunInMainThread([&] { order.push_back(1); });
  ThreadManager::RunInMainThread([] { throw std::runtime_error("boom"); });
  ThreadManager::RunInMainThread([&] { order.push_back(2); });
  EXPECT_THROW(ThreadManager::RunPendingActions(), std::runtime_error);
  EXPECT_EQ(order, (std::vector<int>{1}));
  // Action 2 is left. The throwing action has been taken off the queue, or it would stop every
  // later pass at the same place.
  EXPECT_EQ(ThreadManager::PendingCount(), 1u);
  // Through the pump: the exception is logged and the next pass starts at once.
  ThreadManager::RunInMainThread([] { throw std::runtime_error("again"); });
  ThreadManager::RunInMainThread([&] { order.push_back(3); });
  // The queue now holds 2, the throwing action and 3. Starting the pump runs a pass at once: it
  // does 2 and logs the exception, then another pass does 3, all without a frame being stepped.
  RatingManager::GetInstance().RegisterUpdate();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Count("RegisterUpdate cause exception inner, e: again"), 1);
}

TEST_F(QueueTest, PumpRunsEveryHundredMillisecondsOfFrameTimeAndStartsOnce) {
  RatingManager& rating = RatingManager::GetInstance();
  int runs = 0;
  rating.RegisterUpdate();
  rating.RegisterUpdate();  // a second start does not add a second loop
  EXPECT_TRUE(rating.HasRegisterUpdate);
  ThreadManager::RunInMainThread([&] { ++runs; });
  // Five frames of 0.02 s add up to exactly one period of 0.1 s.
  for (int i = 0; i < 5; ++i) engine::Engine::Instance().Step(0.02f);  // 100 ms: one pass
  EXPECT_EQ(runs, 1);
  // Two actions and two frames of 0.05 s per round: three rounds add 6 to the 1 from before, which
  // makes 7.
  for (int i = 0; i < 3; ++i) {
    ThreadManager::RunInMainThread([&] { ++runs; });
    ThreadManager::RunInMainThread([&] { ++runs; });
    engine::Engine::Instance().Step(0.05f);
    engine::Engine::Instance().Step(0.05f);
  }
  EXPECT_EQ(runs, 7);  // two per 100 ms, not four: one loop only
  ThreadManager::RunInMainThread([&] { ++runs; });
  // Half a period after the last pass, so the new action has to stay queued.
  engine::Engine::Instance().Step(0.05f);
  EXPECT_EQ(runs, 7);  // waits for the period
}

TEST_F(QueueTest, SixteenThreadsDeliverEveryActionExactlyOnceInPerThreadOrder) {
  // 16 threads with 6250 actions each queue 100,000 in all.
  constexpr int kThreads = 16, kEach = 6250;
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ++started;
      // t and i are captured by value because the loop has moved on by the time the action runs.
      // seen needs no lock: the workers only queue, and the lists are written by the thread that
      // runs the passes.
      for (int i = 0; i < kEach; ++i) ThreadManager::RunInMainThread([&seen, t, i] { seen[t].push_back(i); });
    });
  size_t total = 0;
  // Empties the queue while the workers are still filling it, so both sides meet on its lock. A
  // lost action would keep this loop from ending.
  while (total < size_t(kThreads) * kEach) {
    ThreadManager::RunPendingActions();
    total = 0;
    for (auto& s : seen) total += s.size();
  }
  for (auto& th : threads) th.join();
  // After the join nothing new can be queued. This last pass would bring out an action delivered
  // twice, which the size check below would then notice.
  ThreadManager::RunPendingActions();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST_F(QueueTest, AfterShutdownCallbacksAreDropped) {
  int runs = 0;
  ThreadManager::RunInMainThread([&] { ++runs; });
  // Covers both sides: the action queued before the shutdown is discarded, and the one queued
  // after it is not accepted.
  ThreadManager::Shutdown();
  ThreadManager::RunInMainThread([&] { ++runs; });
  ThreadManager::RunPendingActions();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(ThreadManager::IsShutDown());
}

TEST_F(QueueTest, WorkerRegistry) {
  // An empty function is refused: the result is id 0, which thus stands for failure, and a log
  // line.
  EXPECT_EQ(ThreadManager::OpenThread({}, true), 0u);
  EXPECT_EQ(Count("OpenThread failed"), 1);
  std::atomic<bool> stopped{false};
  uint64_t id = ThreadManager::OpenThread([&](std::stop_token st) {
    while (!st.stop_requested()) std::this_thread::yield();
    stopped = true;
  }, true);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(ThreadManager::ThreadCount(), 1u);
  ThreadManager::CloseThread(id + 1000);  // unknown: nothing
  EXPECT_EQ(ThreadManager::ThreadCount(), 1u);
  // Requests a stop and takes the worker off the registry at once, even if its function is still
  // running. The loop that follows waits for stopped, a local that the worker writes to.
  ThreadManager::CloseThread(id);
  EXPECT_EQ(ThreadManager::ThreadCount(), 0u);
  while (!stopped) std::this_thread::yield();
  // This worker ends by itself without CloseThread, so it stays in the count until a pass clears
  // it away.
  uint64_t quick = ThreadManager::OpenThread([](std::stop_token) {}, true);
  EXPECT_NE(quick, 0u);
  while (ThreadManager::ThreadCount() != 0) {
    ThreadManager::RunPendingActions();  // a pass drops finished workers
    std::this_thread::yield();
  }
}

// The length is kept: 11 characters become 7 stars and the last four. Text shorter than that is
// masked completely, as its tail would be the whole value.
TEST(MaskTail, KeepsOnlyTheLastFourCharacters) {
  EXPECT_EQ(MaskTail("13800001234"), "*******1234");
  EXPECT_EQ(MaskTail("11010519491231002X"), "**************002X");
  EXPECT_EQ(MaskTail("123"), "***");
  EXPECT_EQ(MaskTail(""), "");
}

// Extra VM options come last; a collector or compiler choice among them
// replaces the default one, which the VM would otherwise refuse to combine.
TEST(VmOptionsTest, ExtrasComeLastAndReplaceTheDefaultCollectorOrCompiler) {
  // serialKept tells whether the default collector must still be there, clientOnlyKept whether
  // both default compiler limits must, and last which option has to end the list.
  struct Case {
    std::string extra;
    bool serialKept, clientOnlyKept;
    std::string last;
  };
  // The two blanks in the third case must not produce an empty option. UseCompressedOops starts
  // like the collector switches but is none, so it must not push out the default collector.
  const Case cases[] = {
      {"", true, true, "-XX:ErrorFile=/tmp/hearth_hs_err_%p.log"},
      {"-Xcheck:jni", true, true, "-Xcheck:jni"},
      {"-XX:+UseG1GC  -Xmx64m", false, true, "-Xmx64m"},
      {"-XX:TieredStopAtLevel=4", true, false, "-XX:TieredStopAtLevel=4"},
      {"-XX:CICompilerCount=2 -XX:+UseParallelGC", false, false, "-XX:+UseParallelGC"},
      {"-XX:+UseCompressedOops", true, true, "-XX:+UseCompressedOops"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> o = AndroidJavaManager::VmOptionsWith(c.extra);
    auto has = [&](const char* s) { return std::find(o.begin(), o.end(), s) != o.end(); };
    EXPECT_EQ(has("-XX:+UseSerialGC"), c.serialKept) << c.extra;
    EXPECT_EQ(has("-XX:TieredStopAtLevel=1") && has("-XX:CICompilerCount=1"), c.clientOnlyKept) << c.extra;
    EXPECT_EQ(o.back(), c.last) << c.extra;
    // The default heap limit stays in the list even when -Xmx64m is added. The VM uses the last
    // one given, which is why the extras have to come at the end.
    EXPECT_TRUE(has("-Xmx128m")) << c.extra;
  }
}

}  // namespace
