#pragma once
// Frame time. Game time is scaled by timeScale; unscaled time follows the deltas
// given to Engine::Step; real time comes from an injectable clock so tests stay
// deterministic.
#include <functional>

namespace engine {

class Time {
 public:
  static float deltaTime();          // scaled delta of the current frame
  static float unscaledDeltaTime();  // delta given to Engine::Step
  static float time();               // scaled seconds since start
  static float unscaledTime();
  static double timeAsDouble();
  static float realtimeSinceStartup();  // seconds of the real clock since start (or since the clock was set)
  static double realtimeSinceStartupAsDouble();
  static float timeScale();
  static void SetTimeScale(float scale);  // negative values are clamped to 0
  static int frameCount();                // frames started so far; the first Step is frame 1

  // Real clock in seconds (any origin). Null restores the steady clock. Real
  // time restarts at 0 when the clock is set.
  static void SetRealClock(std::function<double()> clock);

  // Engine use: begins a frame with the given unscaled delta.
  static void BeginFrame(float unscaledDelta);
  // Back to frame 0, time 0, scale 1, steady clock.
  static void Reset();
};

}  // namespace engine
