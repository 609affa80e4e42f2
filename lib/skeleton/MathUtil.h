#pragma once
// Angle helpers shared by the runtime; angles in the data are degrees.
#include <cmath>

namespace skeleton {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.f;
constexpr float kRadDeg = 180.f / kPi;
inline float CosDeg(float d) { return std::cos(d * kDegRad); }
inline float SinDeg(float d) { return std::sin(d * kDegRad); }
inline float Sign(float v) { return v > 0 ? 1.f : (v < 0 ? -1.f : 0.f); }
// Wraps degrees into (-180, 180].
inline float WrapDeg(float r) {
  r = std::fmod(r, 360.f);
  if (r > 180) r -= 360;
  else if (r <= -180) r += 360;
  return r;
}
// Wraps radians into [-pi, pi].
inline float WrapRad(float r) {
  if (r > kPi) r -= 2 * kPi;
  else if (r < -kPi) r += 2 * kPi;
  return r;
}
}  // namespace skeleton
