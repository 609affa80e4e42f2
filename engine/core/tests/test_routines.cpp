/*
 * Starts C++ coroutines on a Behaviour and checks in which frame each kind of wait resumes and
 * what ends a routine. Tests count resumes through Counter or collect names in a vector, moving
 * time on with Step. Routines that hold a FrameGuard also keep g_liveFrames up to date, and
 * TearDown expects it to be zero once the engine has been torn down. A coroutine lambda keeps its
 * captures in the closure object, so that object has to outlive the suspended routine.
 */
#include "engine/core/AsyncOperation.h"
#include "engine/core/Routines.h"
#include "TestSupport.h"

using namespace engine;
using enginetest::EngineTest;

namespace {

class Host : public Behaviour {};

int g_liveFrames = 0;  // counts coroutine locals alive, to prove frames are destroyed
// Its constructor runs only when the coroutine body begins, so a Routine that was never started is
// not counted.
struct FrameGuard {
  FrameGuard() { ++g_liveFrames; }
  ~FrameGuard() { --g_liveFrames; }
};

class RoutineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_liveFrames = 0;
    host = GameObject::Create("Host")->AddComponent<Host>();
  }
  void TearDown() override {
    // The engine must be torn down first, because routines that are still waiting, such as
    // Counter's endless loop, are freed only there.
    EngineTest::TearDown();
    EXPECT_EQ(g_liveFrames, 0);
  }
  Host* host = nullptr;
};

// Counts `n` up each time it resumes after `wait`.
template <class W>
Routine Counter(int& n, W wait) {
  // A local of the coroutine, so it is destroyed with the frame even when the loop below never
  // ends by itself.
  FrameGuard g;
  ++n;  // the first segment runs at once
  while (true) {
    // Makes a fresh copy for each pass, so every wait starts from the beginning and `wait` stays
    // unchanged.
    co_await W(wait);
    ++n;
  }
}

TEST_F(RoutineTest, FirstSegmentRunsAtOnceAndNextFrameWaitsAFrame) {
  int n = 0;
  host->StartCoroutine(Counter(n, NextFrame{}));
  EXPECT_EQ(n, 1);
  Step();
  EXPECT_EQ(n, 2);
  // Each Step resumes the routine once: 1 at the start, 2 after the first frame, 5 after three
  // more.
  Step(3);
  EXPECT_EQ(n, 5);
}

TEST_F(RoutineTest, WaitForSecondsFollowsScaledTimeRealtimeDoesNot) {
  double clock = 100.0;
  Time::SetRealClock([&] { return clock; });
  int game = 0, real = 0;
  host->StartCoroutine(Counter(game, WaitForSeconds{1.0f}));
  host->StartCoroutine(Counter(real, WaitForSecondsRealtime{1.0f}));
  Time::SetTimeScale(0.5f);
  for (int i = 0; i < 4; ++i) {  // 4 x 0.25 s real = 0.5 s game time
    clock += 0.25;
    Step(1, 0.25f);
  }
  EXPECT_EQ(game, 1);
  EXPECT_EQ(real, 2);
  Time::SetTimeScale(0.0f);  // paused game time: game waits never end
  // The clock jumps 5 s but `real` rises only from 2 to 3. The next 1 s wait begins when the
  // routine resumes, and the clock then stands still for the remaining steps.
  clock += 5;
  Step(3, 1.0f);
  EXPECT_EQ(game, 1);
  EXPECT_EQ(real, 3);
  Time::SetTimeScale(1.0f);
  Step(1, 1.0f);  // game time 0.5 -> 1.5
  EXPECT_EQ(game, 2);
  Time::SetRealClock(nullptr);
}

TEST_F(RoutineTest, EndOfFrameRunsAfterLateUpdateInTheSameFrame) {
  std::vector<std::string> order;
  struct Late : Behaviour {
    std::vector<std::string>* order;
    void LateUpdate() override { order->push_back("late"); }
  };
  auto* late = host->gameObject()->AddComponent<Late>();
  late->order = &order;
  auto r = [&]() -> Routine {
    co_await WaitForEndOfFrame{};
    order.push_back("eof");
    // Awaited during the end-of-frame phase, this waits for the end of the next frame, so "late"
    // comes between the two entries.
    co_await WaitForEndOfFrame{};
    order.push_back("eof2");
  };
  host->StartCoroutine(r());
  Step();
  EXPECT_EQ(order, (std::vector<std::string>{"late", "eof"}));
  Step();
  EXPECT_EQ(order, (std::vector<std::string>{"late", "eof", "late", "eof2"}));
}

TEST_F(RoutineTest, WaitUntilWhileAndOperation) {
  bool flag = false;
  auto op = std::make_shared<AsyncOperation>();
  std::vector<std::string> seen;
  auto r = [&]() -> Routine {
    FrameGuard g;
    co_await WaitUntil{[&] { return flag; }};
    seen.push_back("until");
    co_await WaitWhile{[&] { return flag; }};
    seen.push_back("while");
    co_await op;
    seen.push_back("op");
    co_await op;  // already done: continues at once
    seen.push_back("again");
  };
  RoutineHandle h = host->StartCoroutine(r());
  Step(2);
  EXPECT_TRUE(seen.empty());
  flag = true;
  // The flag is still true when WaitWhile begins, so the routine passes the first wait and stops
  // at the second. It needs the flag to turn false and another Step.
  Step();
  flag = false;
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"until", "while"}));
  // Progress alone doesn't resume the routine. Even SetDone doesn't do so directly: the handle is
  // still not done until the next Step.
  op->SetProgress(0.5f);
  Step();
  EXPECT_EQ(seen.size(), 2u);
  op->SetDone();
  EXPECT_FALSE(h.IsDone());
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"until", "while", "op", "again"}));
  EXPECT_TRUE(h.IsDone());
}

TEST_F(RoutineTest, NestedRoutinesRunToTheirEndFirst) {
  std::vector<std::string> seen;
  auto inner = [&](std::string name) -> Routine {
    FrameGuard g;
    seen.push_back(name + ".start");
    co_await NextFrame{};
    seen.push_back(name + ".end");
  };
  auto outer = [&]() -> Routine {
    FrameGuard g;
    seen.push_back("outer.start");
    co_await inner("a");
    seen.push_back("outer.mid");
    co_await inner("b");
    seen.push_back("outer.end");
  };
  RoutineHandle h = host->StartCoroutine(outer());
  EXPECT_EQ(seen, (std::vector<std::string>{"outer.start", "a.start"}));
  // This single Step gives "a.end", "outer.mid" and "b.start". The outer routine goes on as soon
  // as the inner one ends, without losing a frame.
  Step();
  EXPECT_EQ(seen.back(), "b.start");
  Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"outer.start", "a.start", "a.end", "outer.mid", "b.start", "b.end",
                                            "outer.end"}));
  EXPECT_TRUE(h.IsDone());
}

TEST_F(RoutineTest, StoppedByHandleHostDestroyOrDeactivation) {
  struct Case {
    const char* name;
    std::function<void(Host*, RoutineHandle&)> stop;
  } cases[] = {
      {"StopCoroutine", [](Host* h, RoutineHandle& r) { h->StopCoroutine(r); }},
      {"StopAllCoroutines", [](Host* h, RoutineHandle&) { h->StopAllCoroutines(); }},
      {"DestroyImmediate host", [](Host* h, RoutineHandle&) { Object::DestroyImmediate(h); }},
      {"Destroy game object", [](Host* h, RoutineHandle&) { Object::Destroy(h->gameObject()); }},
      {"deactivate", [](Host* h, RoutineHandle&) { h->gameObject()->SetActive(false); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new host, since some of the rows destroy or deactivate theirs.
    Host* h = GameObject::Create(c.name)->AddComponent<Host>();
    int n = 0;
    // Nested, so both frames must go.
    auto outer = [&]() -> Routine {
      FrameGuard g;
      co_await Counter(n, NextFrame{});
    };
    RoutineHandle r = h->StartCoroutine(outer());
    Step();
    EXPECT_EQ(n, 2);
    // One frame belongs to `outer` and one to the Counter it awaits. Stopping the outer routine
    // has to free both.
    EXPECT_EQ(g_liveFrames, 2);
    // The deferred Destroy row can reach n = 3, while a stop that acts at once leaves n at 2.
    c.stop(h, r);
    Step(2);
    EXPECT_TRUE(r.IsDone());
    EXPECT_EQ(g_liveFrames, 0);
    EXPECT_LE(n, 3);  // a deferred destroy lets the current frame's resume happen
  }
}

// Routines depend on the game object being active, not on the behaviour being enabled.
// Deactivating the object ends them, as the table above shows.
TEST_F(RoutineTest, DisablingTheBehaviourKeepsItsRoutines) {
  int n = 0;
  host->StartCoroutine(Counter(n, NextFrame{}));
  host->SetEnabled(false);
  Step();
  EXPECT_EQ(n, 2);
}

TEST_F(RoutineTest, RoutineStoppingItselfOrDestroyingItsHost) {
  int after = 0;
  RoutineHandle self;
  auto stopsSelf = [&]() -> Routine {
    FrameGuard g;
    co_await NextFrame{};
    // The frame is still executing and can't be freed under itself, so the body runs on to its
    // next co_await and never resumes from there.
    host->StopCoroutine(self);
    co_await NextFrame{};  // the stop takes effect here
    ++after;
  };
  self = host->StartCoroutine(stopsSelf());
  Step(3);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(self.IsDone());

  auto killsHost = [&]() -> Routine {
    FrameGuard g;
    co_await NextFrame{};
    // From here on `host` points at a destroyed component, so this part has to stay at the end of
    // the test.
    Object::DestroyImmediate(host->gameObject());
    co_await NextFrame{};
    ++after;
  };
  RoutineHandle h = host->StartCoroutine(killsHost());
  Step(3);
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(h.IsDone());
}

TEST_F(RoutineTest, ExceptionIsLoggedAndEndsTheRoutine) {
  auto inner = []() -> Routine {
    co_await NextFrame{};
    throw std::runtime_error("inner failed");
  };
  bool resumedAfter = false;
  auto outer = [&]() -> Routine {
    FrameGuard g;
    // The exception from the inner routine ends the whole chain. `outer` is not resumed, but its
    // frame is still destroyed, which TearDown confirms through the guard.
    co_await inner();
    resumedAfter = true;
  };
  RoutineHandle h = host->StartCoroutine(outer());
  Step(2);
  EXPECT_TRUE(h.IsDone());
  EXPECT_FALSE(resumedAfter);
  EXPECT_TRUE(Logged("inner failed", LogType::Exception));
}

TEST_F(RoutineTest, AwaitAnotherHandleAndStartOnInactiveObject) {
  int n = 0;
  auto waitTwo = [&]() -> Routine {
    co_await NextFrame{};
    co_await NextFrame{};
  };
  RoutineHandle first = host->StartCoroutine(waitTwo());
  auto waiter = [&]() -> Routine {
    // `first` was started on its own. Awaiting its handle only waits for it to finish and does not
    // start it again.
    co_await first;
    ++n;
  };
  host->StartCoroutine(waiter());
  Step(2);
  EXPECT_TRUE(first.IsDone());
  // `first` ends during the second Step. This third one gives the waiter a frame in which to
  // notice.
  Step();
  EXPECT_EQ(n, 1);

  host->gameObject()->SetActive(false);
  // An inactive object refuses the routine. The handle is empty yet reports done, so code that
  // polls IsDone doesn't wait forever.
  RoutineHandle none = host->StartCoroutine(waitTwo());
  EXPECT_FALSE(none);
  EXPECT_TRUE(none.IsDone());
  EXPECT_TRUE(Logged("is inactive", LogType::Error));
}

TEST_F(RoutineTest, UnstartedRoutineAndResetFreeFrames) {
  int n = 0;
  { Routine never = Counter(n, NextFrame{}); }  // never started: frame freed, body never ran
  EXPECT_EQ(n, 0);
  host->StartCoroutine(Counter(n, WaitForSeconds{100}));
  // Counts just the second routine, since the first never built its guard.
  EXPECT_EQ(g_liveFrames, 1);
  // Frees the frame in the middle of its 100 s wait, without resuming it.
  Engine::Reset();
  EXPECT_EQ(g_liveFrames, 0);
}

}  // namespace
