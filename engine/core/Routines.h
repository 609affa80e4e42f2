#pragma once
// Frame-stepped routines as C++20 coroutines, hosted by a Behaviour:
//
//   Routine Blink() { while (true) { co_await WaitForSeconds{0.5f}; Toggle(); } }
//   RoutineHandle h = StartCoroutine(Blink());
//
// A started routine runs at once up to its first co_await. Waits resume in the
// frame's routine phase (after Update), end-of-frame waits in the end-of-frame
// phase; every wait except an already finished operation lasts at least until
// the next frame. Awaiting another Routine runs it to its end first (it starts
// at once). A routine ends when it returns, when stopped, when its host is
// destroyed or its host's game object deactivated; its coroutine frames are
// then destroyed. An exception leaving a routine is logged and ends it.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class AsyncOperation;
class RoutineHandle;

struct NextFrame {};
struct WaitForSeconds {
  float seconds = 0;  // scaled game time
};
struct WaitForSecondsRealtime {
  float seconds = 0;  // real time (Time::realtimeSinceStartup)
};
struct WaitForEndOfFrame {};
struct WaitUntil {
  std::function<bool()> predicate;  // checked once per frame
};
struct WaitWhile {
  std::function<bool()> predicate;
};

namespace detail {
struct RoutineTask;
struct RoutineState;
enum class WaitKind { NextFrame, GameTime, RealTime, EndOfFrame, Until, While, Operation, Routine };
struct WaitSpec {
  WaitSpec(WaitKind k = WaitKind::NextFrame) : kind(k) {}  // NOLINT: implicit
  WaitKind kind;
  double until = 0;
  std::function<bool()> predicate;
  std::shared_ptr<AsyncOperation> operation;
  std::shared_ptr<RoutineState> routine;
};
// Records what the task's current coroutine `h` waits for.
void Suspend(RoutineTask* task, std::coroutine_handle<> h, WaitSpec spec);
void SetLeaf(RoutineTask* task, std::coroutine_handle<> h);
bool OperationDone(const std::shared_ptr<AsyncOperation>& op);
bool RoutineStateDone(const std::shared_ptr<RoutineState>& state);
}  // namespace detail

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct WaitAwaiter {
    detail::RoutineTask* task;
    detail::WaitSpec spec;
    bool ready = false;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> h) { detail::Suspend(task, h, std::move(spec)); }
    void await_resume() const noexcept {}
  };

  // Runs the child at once; resumes the parent when the child ends, rethrowing its exception.
  struct ChildAwaiter {
    detail::RoutineTask* task;
    Handle child;  // owned: destroyed with the awaiter, i.e. with the parent's frame
    ChildAwaiter(detail::RoutineTask* t, Handle h) : task(t), child(h) {}
    ChildAwaiter(ChildAwaiter&& o) noexcept : task(o.task), child(std::exchange(o.child, {})) {}
    ChildAwaiter(const ChildAwaiter&) = delete;
    ~ChildAwaiter() {
      if (child) child.destroy();
    }
    bool await_ready() const noexcept { return !child; }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume();
  };

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };

  struct promise_type {
    detail::RoutineTask* task = nullptr;
    std::coroutine_handle<> parent;
    std::exception_ptr exception;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { exception = std::current_exception(); }

    WaitAwaiter await_transform(NextFrame) { return {task, {detail::WaitKind::NextFrame}}; }
    WaitAwaiter await_transform(WaitForSeconds w);
    WaitAwaiter await_transform(WaitForSecondsRealtime w);
    WaitAwaiter await_transform(WaitForEndOfFrame) { return {task, {detail::WaitKind::EndOfFrame}}; }
    WaitAwaiter await_transform(WaitUntil w) {
      detail::WaitSpec s{detail::WaitKind::Until};
      bool none = !w.predicate;
      s.predicate = std::move(w.predicate);
      return {task, std::move(s), none};
    }
    WaitAwaiter await_transform(WaitWhile w) {
      detail::WaitSpec s{detail::WaitKind::While};
      bool none = !w.predicate;
      s.predicate = std::move(w.predicate);
      return {task, std::move(s), none};
    }
    // A null or finished operation continues at once.
    template <class Op>
      requires std::is_convertible_v<Op*, AsyncOperation*>
    WaitAwaiter await_transform(std::shared_ptr<Op> op) {
      detail::WaitSpec s{detail::WaitKind::Operation};
      s.operation = std::move(op);
      bool done = detail::OperationDone(s.operation);
      return {task, std::move(s), done};
    }
    // Waits for a routine started elsewhere.
    WaitAwaiter await_transform(const RoutineHandle& handle);
    ChildAwaiter await_transform(Routine child) { return ChildAwaiter(task, child.Release()); }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Destroy();
      m_handle = std::exchange(o.m_handle, {});
    }
    return *this;
  }
  ~Routine() { Destroy(); }
  explicit operator bool() const { return static_cast<bool>(m_handle); }

  // Engine use: takes ownership of the coroutine frame.
  Handle Release() { return std::exchange(m_handle, {}); }

 private:
  explicit Routine(Handle h) : m_handle(h) {}
  void Destroy() {
    if (m_handle) m_handle.destroy();
    m_handle = {};
  }
  Handle m_handle;
};

// Refers to a started routine; stays valid (and reads done) after it ends.
class RoutineHandle {
 public:
  RoutineHandle() = default;
  explicit RoutineHandle(std::shared_ptr<detail::RoutineState> state) : m_state(std::move(state)) {}
  // True once the routine returned, was stopped or failed (and for an empty handle).
  bool IsDone() const { return detail::RoutineStateDone(m_state); }
  explicit operator bool() const { return static_cast<bool>(m_state); }
  const std::shared_ptr<detail::RoutineState>& State() const { return m_state; }

 private:
  std::shared_ptr<detail::RoutineState> m_state;
};

}  // namespace engine
