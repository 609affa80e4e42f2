#pragma once
// The engine's frame loop. One engine per process.
//
// Step(dt) runs one frame: input -> Start of new behaviours, Update -> routines
// -> tweens -> LateUpdate -> timelines -> web and download pumps -> render ->
// end-of-frame routines -> end-of-frame hooks -> deferred destroys.
// Modules plug into phases with frame hooks, run in the order added.
#include <functional>

namespace engine {

enum class FramePhase { Input, Tweens, Timelines, Web, Render, EndOfFrame, Count };

class Engine {
 public:
  static Engine& Instance();
  // Tears everything down (objects, routines, time, input, application state)
  // for the next test. Frame hooks stay: the modules that own them live on.
  static void Reset();

  void Step(float deltaSeconds);
  bool InFrame() const;

  // Hooks added during a phase first run the next time that phase runs.
  int AddFrameHook(FramePhase phase, std::function<void()> hook);
  void RemoveFrameHook(int id);

  // Delivers OnApplicationPause / OnApplicationFocus to behaviours on active objects when the state changes.
  void SetPaused(bool paused);
  bool IsPaused() const;
  void SetFocused(bool focused);
  bool IsFocused() const;
  // Delivers OnApplicationQuit once to every behaviour on an active object,
  // saves changed preferences, and asks the host loop to end.
  void Quit();
  bool QuitRequested() const;

  // Behaviours in the per-frame lists (for diagnostics and tests).
  int UpdateCount() const;

 private:
  Engine() = default;
};

}  // namespace engine
