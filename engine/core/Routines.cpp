#include "engine/core/Routines.h"

#include <algorithm>
#include <vector>

#include "engine/core/AsyncOperation.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace engine {

namespace detail {

struct RoutineState {
  bool done = false;
};

struct RoutineTask {
  Routine::Handle top;
  std::coroutine_handle<> leaf;
  const Behaviour* host = nullptr;
  std::shared_ptr<ObjectLife> hostLife;
  std::shared_ptr<RoutineState> state;
  WaitSpec wait;
  int waitFrame = 0;
  bool waitSetInEndOfFrame = false;
  bool running = false;
  bool ended = false;  // returned, failed or stopped; frames destroyed once not running
};

namespace {

struct Scheduler {
  std::vector<std::unique_ptr<RoutineTask>> tasks;
  int pumping = 0;
  bool inEndOfFrame = false;
};

Scheduler& Sched() {
  static Scheduler* s = new Scheduler();
  return *s;
}

void DestroyFrames(RoutineTask* t) {
  if (t->running || !t->top) return;
  Routine::Handle top = std::exchange(t->top, {});
  top.destroy();  // nested routines are owned by their parents' frames
}

void End(RoutineTask* t) {
  if (!t->ended) {
    t->ended = true;
    t->state->done = true;
  }
  DestroyFrames(t);
}

void Collect() {
  Scheduler& s = Sched();
  if (s.pumping > 0) return;
  std::erase_if(s.tasks, [](const std::unique_ptr<RoutineTask>& t) { return t->ended && !t->running && !t->top; });
}

void Resume(RoutineTask* t) {
  t->running = true;
  t->leaf.resume();
  t->running = false;
  if (t->top && t->top.done()) {
    if (auto ex = t->top.promise().exception) {
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& e) {
        World::LogCallbackException(const_cast<Behaviour*>(t->host), "routine", e.what());
      } catch (...) {
        World::LogCallbackException(const_cast<Behaviour*>(t->host), "routine", "unknown exception");
      }
    }
    End(t);
  } else if (t->ended) {
    DestroyFrames(t);  // stopped while it ran
  }
}

bool Check(const std::function<bool()>& pred, RoutineTask* t, bool& failed) {
  try {
    return pred();
  } catch (const std::exception& e) {
    World::LogCallbackException(const_cast<Behaviour*>(t->host), "routine wait condition", e.what());
  } catch (...) {
    World::LogCallbackException(const_cast<Behaviour*>(t->host), "routine wait condition", "unknown exception");
  }
  failed = true;
  return false;
}

bool Ready(RoutineTask* t, bool endOfFrame, bool& failed) {
  const WaitSpec& w = t->wait;
  int frame = Time::frameCount();
  if (w.kind == WaitKind::EndOfFrame)
    return endOfFrame && (frame > t->waitFrame || (frame == t->waitFrame && !t->waitSetInEndOfFrame));
  if (endOfFrame || frame <= t->waitFrame) return false;
  switch (w.kind) {
    case WaitKind::NextFrame:
      return true;
    case WaitKind::GameTime:
      return Time::timeAsDouble() >= w.until;
    case WaitKind::RealTime:
      return Time::realtimeSinceStartupAsDouble() >= w.until;
    case WaitKind::Until:
      return Check(w.predicate, t, failed);
    case WaitKind::While:
      return !Check(w.predicate, t, failed) && !failed;
    case WaitKind::Operation:
      return OperationDone(w.operation);
    case WaitKind::Routine:
      return RoutineStateDone(w.routine);
    case WaitKind::EndOfFrame:
      break;
  }
  return false;
}

}  // namespace

void Suspend(RoutineTask* task, std::coroutine_handle<> h, WaitSpec spec) {
  if (!task) return;
  if (spec.kind == WaitKind::GameTime) spec.until += Time::timeAsDouble();
  if (spec.kind == WaitKind::RealTime) spec.until += Time::realtimeSinceStartupAsDouble();
  task->leaf = h;
  task->wait = std::move(spec);
  task->waitFrame = Time::frameCount();
  task->waitSetInEndOfFrame = Sched().inEndOfFrame;
}

void SetLeaf(RoutineTask* task, std::coroutine_handle<> h) {
  if (task) task->leaf = h;
}

bool OperationDone(const std::shared_ptr<AsyncOperation>& op) { return !op || op->isDone(); }
bool RoutineStateDone(const std::shared_ptr<RoutineState>& state) { return !state || state->done; }

void PumpRoutines(bool endOfFrame) {
  Scheduler& s = Sched();
  CallbackScope scope;
  ++s.pumping;
  s.inEndOfFrame = endOfFrame;
  const size_t n = s.tasks.size();
  for (size_t i = 0; i < n; ++i) {
    RoutineTask* t = s.tasks[i].get();
    if (t->ended || t->running) continue;
    if (!t->hostLife->object) {
      End(t);
      continue;
    }
    bool failed = false;
    bool ready = Ready(t, endOfFrame, failed);
    if (failed) {
      End(t);
      continue;
    }
    if (ready) Resume(t);
  }
  s.inEndOfFrame = false;
  --s.pumping;
  Collect();
}

RoutineHandle StartRoutine(Behaviour* host, Routine routine) {
  if (IsNull(host) || !host->gameObject()) {
    Log::Error("[Routine] StartCoroutine on a destroyed behaviour");
    return {};
  }
  if (!host->gameObject()->activeInHierarchy()) {
    Log::Error("[Routine] StartCoroutine: the game object '" + host->gameObject()->name() + "' is inactive");
    return {};
  }
  Routine::Handle top = routine.Release();
  if (!top) return {};
  CallbackScope scope;
  auto task = std::make_unique<RoutineTask>();
  RoutineTask* t = task.get();
  t->top = top;
  t->leaf = top;
  t->host = host;
  t->hostLife = host->Life();
  t->state = std::make_shared<RoutineState>();
  top.promise().task = t;
  Sched().tasks.push_back(std::move(task));
  RoutineHandle handle(t->state);
  Resume(t);
  Collect();
  return handle;
}

void StopRoutine(const Behaviour* host, const RoutineHandle& handle) {
  if (!handle) return;
  for (auto& t : Sched().tasks)
    if (t->state == handle.State() && (!host || t->host == host)) End(t.get());
  Collect();
}

void StopRoutinesOf(const Behaviour* host) {
  for (auto& t : Sched().tasks)
    if (t->host == host) End(t.get());
  Collect();
}

void StopAllRoutines() {
  for (auto& t : Sched().tasks) End(t.get());
  Collect();
}

int RoutineCount() {
  int n = 0;
  for (auto& t : Sched().tasks) n += !t->ended;
  return n;
}

}  // namespace detail

Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  detail::WaitSpec s{detail::WaitKind::GameTime};
  s.until = w.seconds;
  return {task, std::move(s)};
}

Routine::WaitAwaiter Routine::promise_type::await_transform(WaitForSecondsRealtime w) {
  detail::WaitSpec s{detail::WaitKind::RealTime};
  s.until = w.seconds;
  return {task, std::move(s)};
}

Routine::WaitAwaiter Routine::promise_type::await_transform(const RoutineHandle& handle) {
  detail::WaitSpec s{detail::WaitKind::Routine};
  s.routine = handle.State();
  bool done = handle.IsDone();
  return {task, std::move(s), done};
}

std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) noexcept {
  Handle h = child;
  h.promise().task = task;
  h.promise().parent = parent;
  detail::SetLeaf(task, h);
  return h;
}

void Routine::ChildAwaiter::await_resume() {
  if (child && child.promise().exception) std::rethrow_exception(child.promise().exception);
}

std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
  promise_type& p = h.promise();
  if (p.parent) {
    detail::SetLeaf(p.task, p.parent);
    return p.parent;
  }
  return std::noop_coroutine();
}

}  // namespace engine
