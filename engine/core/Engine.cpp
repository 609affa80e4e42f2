#include "engine/core/Engine.h"

#include <memory>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

namespace engine {

using detail::World;

namespace {

// Hooks sit behind stable pointers so one may add or remove hooks while it
// runs; removal only marks it, and the list is compacted after the phase.
struct Hook {
  int id;
  std::function<void()> fn;
  bool removed = false;
};

struct EngineState {
  std::vector<std::unique_ptr<Hook>> hooks[static_cast<int>(FramePhase::Count)];
  int nextHookId = 1;
  int hookIterating = 0;
  bool hooksNeedCompact = false;
  bool inFrame = false;
  bool paused = false;
  bool focused = true;
  bool quitRequested = false;
  bool quitDelivered = false;
};

EngineState& State() {
  static EngineState* s = new EngineState();
  return *s;
}

void RunHooks(FramePhase phase) {
  EngineState& s = State();
  auto& list = s.hooks[static_cast<int>(phase)];
  ++s.hookIterating;
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Hook* h = list[i].get();
    if (h->removed) continue;
    try {
      h->fn();
    } catch (const std::exception& e) {
      Log::Exception(std::string("[Engine] frame hook failed: ") + e.what());
    } catch (...) {
      Log::Exception("[Engine] frame hook failed: unknown exception");
    }
  }
  --s.hookIterating;
  if (s.hookIterating == 0 && s.hooksNeedCompact) {
    s.hooksNeedCompact = false;
    for (auto& l : s.hooks) std::erase_if(l, [](const std::unique_ptr<Hook>& h) { return h->removed; });
  }
}

}  // namespace

Engine& Engine::Instance() {
  static Engine* engine = new Engine();
  return *engine;
}

void Engine::Reset() {
  EngineState& s = State();
  if (s.inFrame) {
    Log::Error("[Engine] Reset called inside a frame; ignored");
    return;
  }
  World::Get().DestroyAll();
  Time::Reset();
  Input::Reset();
  Screen::Reset();
  Application::SetQuitting(false);
  s.paused = false;
  s.focused = true;
  s.quitRequested = false;
  s.quitDelivered = false;
}

bool Engine::InFrame() const { return State().inFrame; }

void Engine::Step(float deltaSeconds) {
  EngineState& s = State();
  if (s.inFrame) {
    Log::Error("[Engine] Step called inside a frame; ignored");
    return;
  }
  World& w = World::Get();
  detail::CallbackScope scope;
  s.inFrame = true;
  Time::BeginFrame(deltaSeconds);
  Input::BeginFrame();
  RunHooks(FramePhase::Input);
  w.RunStarts();
  w.RunUpdates();
  detail::PumpRoutines(false);
  RunHooks(FramePhase::Tweens);
  w.RunLateUpdates();
  RunHooks(FramePhase::Timelines);
  RunHooks(FramePhase::Web);
  RunHooks(FramePhase::Render);
  detail::PumpRoutines(true);
  RunHooks(FramePhase::EndOfFrame);
  w.RunDeferredDestroys();
  s.inFrame = false;
}

int Engine::AddFrameHook(FramePhase phase, std::function<void()> hook) {
  int p = static_cast<int>(phase);
  if (p < 0 || p >= static_cast<int>(FramePhase::Count) || !hook) return 0;
  EngineState& s = State();
  int id = s.nextHookId++;
  s.hooks[p].push_back(std::make_unique<Hook>(Hook{id, std::move(hook)}));
  return id;
}

void Engine::RemoveFrameHook(int id) {
  EngineState& s = State();
  for (auto& list : s.hooks)
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i]->id == id && !list[i]->removed) {
        if (s.hookIterating > 0) {
          list[i]->removed = true;
          s.hooksNeedCompact = true;
        } else {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
      }
}

void Engine::SetPaused(bool paused) {
  EngineState& s = State();
  if (s.paused == paused) return;
  s.paused = paused;
  detail::CallbackScope scope;
  World::Get().ForEachBehaviourOnActive([paused](Behaviour* b) {
    World::Call(b, "OnApplicationPause", [&] { b->OnApplicationPause(paused); });
  });
}

bool Engine::IsPaused() const { return State().paused; }

void Engine::SetFocused(bool focused) {
  EngineState& s = State();
  if (s.focused == focused) return;
  s.focused = focused;
  detail::CallbackScope scope;
  World::Get().ForEachBehaviourOnActive([focused](Behaviour* b) {
    World::Call(b, "OnApplicationFocus", [&] { b->OnApplicationFocus(focused); });
  });
}

bool Engine::IsFocused() const { return State().focused; }

void Engine::Quit() {
  EngineState& s = State();
  s.quitRequested = true;
  if (s.quitDelivered) return;
  s.quitDelivered = true;
  Application::SetQuitting(true);
  {
    detail::CallbackScope scope;
    World::Get().ForEachBehaviourOnActive(
        [](Behaviour* b) { World::Call(b, "OnApplicationQuit", [b] { b->OnApplicationQuit(); }); });
  }
  if (PlayerPrefs::IsDirty() && !PlayerPrefs::FilePath().empty()) PlayerPrefs::Save();
}

bool Engine::QuitRequested() const { return State().quitRequested; }

int Engine::UpdateCount() const { return World::Get().UpdateCount(); }

}  // namespace engine
