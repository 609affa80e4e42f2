/*
 * Supplies stateless float and int helpers that build on one another: the angle functions wrap
 * through Repeat, and the clamped interpolations go through Clamp01. The stepping functions are
 * meant to be called repeatedly with the previous result as the new current value. SmoothDamp also
 * needs its velocity handed back unchanged between steps, since no state is kept here.
 */
#pragma once
// Scalar helpers used across the engine: interpolation, clamping, tolerant
// comparison and frame-stepped smoothing.
#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

struct Mathf {
  static constexpr float PI = 3.14159265358979323846f;
  static constexpr float Deg2Rad = PI / 180.0f;
  static constexpr float Rad2Deg = 180.0f / PI;
  // The gap between 1 and the next float, not the smallest positive float.
  static constexpr float Epsilon = std::numeric_limits<float>::epsilon();
  static constexpr float Infinity = std::numeric_limits<float>::infinity();

  static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
  static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
  static float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
  static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
  static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
  // Equal ends would divide by zero, so they give 0. Reversed ends work: a = 10, b = 0, v = 2.5
  // gives 0.75.
  static float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.0f; }
  // Interpolates angles in degrees along the shorter way round.
  static float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }
  // Using floor keeps negative input in range: -30 with length 360 gives 330. The clamp catches
  // rounding that lands just outside; length must be non-zero.
  static float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.0f, length); }
  static float PingPong(float t, float length) {
    // One full cycle is twice the length. For t = 5 and length 3, the wrapped value is 5 and the
    // result is 3 - 2 = 1.
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
  }
  // Shortest signed difference between two angles in degrees, in (-180, 180].
  static float DeltaAngle(float current, float target) {
    // From 350 to 10, the raw -340 wraps to 20; from 10 to 350, 340 exceeds 180 and becomes -20.
    float d = Repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
  }
  // Equal within a tolerance scaled by the operands' size (and a tiny absolute floor).
  static bool Approximately(float a, float b) {
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
  }
  static float MoveTowards(float current, float target, float maxDelta) {
    // Landing on the target when it is within reach prevents overshoot.
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + (target > current ? maxDelta : -maxDelta);
  }
  static float MoveTowardsAngle(float current, float target, float maxDelta) {
    float d = DeltaAngle(current, target);
    if (-maxDelta < d && d < maxDelta) return target;
    // Aims at current + d rather than target so the step takes the short way: 350 towards 10 with
    // a step of 5 gives 355, not 345.
    return MoveTowards(current, current + d, maxDelta);
  }
  static float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    // The curve 3t² - 2t³ has zero slope at both ends; t = 0.25 becomes 0.15625.
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
  }
  // Critically damped spring towards target; velocity is carried between calls.
  static float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                          float maxSpeed = Infinity) {
    // The floor keeps the division below from blowing up when smoothTime is zero.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * deltaTime;
    // A rational approximation of exp(-x), which stays between 0 and 1 for non-negative x.
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float original = target;
    float maxChange = maxSpeed * smoothTime;
    change = Clamp(change, -maxChange, maxChange);
    // Shifts the working target to match the limited distance; the real one stays in original for
    // the overshoot test.
    target = current - change;
    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // True once the result has reached or passed the real target. It then snaps there and the
    // velocity becomes zero, so the spring does not oscillate.
    if ((original - current > 0.0f) == (out > original)) {
      out = original;
      velocity = deltaTime > 0.0f ? (out - original) / deltaTime : 0.0f;
    }
    return out;
  }
  static float Sign(float v) { return v >= 0.0f ? 1.0f : -1.0f; }
  // In the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  static int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
  static int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
  static int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
  // Clearing the lowest set bit leaves zero just when a single bit was set; the sign test rules
  // out 0 and negatives.
  static bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }
  // Powers of two return themselves, 5 gives 8, and anything below 1 gives 1. Growth stops at 2^30
  // because another shift would overflow int.
  static int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
  }
};

}  // namespace engine
