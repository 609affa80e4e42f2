/*
 * Keeps frame time and real time in one static state. BeginFrame advances the frame count and both
 * accumulated times, while the realtime getters ask the clock on each call and so move within a
 * frame. Totals are doubles, so small deltas aren't lost as they grow.
 */
#include "engine/core/Time.h"

#include <chrono>

namespace engine {

namespace {

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct TimeState {
  std::function<double()> clock = SteadySeconds;
  double clockOrigin = SteadySeconds();
  float delta = 0, unscaledDelta = 0, scale = 1;
  double time = 0, unscaledTime = 0;
  int frame = 0;
};

TimeState& State() {
  static TimeState s;
  return s;
}

}  // namespace

float Time::deltaTime() { return State().delta; }
float Time::unscaledDeltaTime() { return State().unscaledDelta; }
float Time::time() { return static_cast<float>(State().time); }
double Time::timeAsDouble() { return State().time; }
float Time::unscaledTime() { return static_cast<float>(State().unscaledTime); }
double Time::realtimeSinceStartupAsDouble() { return State().clock() - State().clockOrigin; }
float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }
float Time::timeScale() { return State().scale; }
// Written so that NaN also ends up as 0.
void Time::SetTimeScale(float scale) { State().scale = scale > 0 ? scale : 0.0f; }
int Time::frameCount() { return State().frame; }

void Time::SetRealClock(std::function<double()> clock) {
  TimeState& s = State();
  s.clock = clock ? std::move(clock) : std::function<double()>(SteadySeconds);
  // Must follow the assignment, as the origin has to come from the new clock for real time to
  // restart at 0.
  s.clockOrigin = s.clock();
}

void Time::BeginFrame(float unscaledDelta) {
  TimeState& s = State();
  if (!(unscaledDelta >= 0)) unscaledDelta = 0;  // negative or NaN
  ++s.frame;
  s.unscaledDelta = unscaledDelta;
  // With a scale of 0.5, a 0.02 s step adds 0.01 to game time and 0.02 to unscaled time.
  s.delta = unscaledDelta * s.scale;
  s.unscaledTime += unscaledDelta;
  s.time += s.delta;
}

void Time::Reset() {
  TimeState& s = State();
  s = TimeState{};
}

}  // namespace engine
