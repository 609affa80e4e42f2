/*
 * Converts between float and byte colours and blends them. Arithmetic on Color is left unclamped,
 * so values above 1 survive until a conversion to Color32 clamps them. The conversions are
 * implicit both ways, so a Color32 can be passed where a Color is expected and the reverse, with
 * precision lost on the way to bytes.
 */
#pragma once
// Colours: Color with float channels (0..1, may exceed for HDR), Color32 with bytes.
#include <cmath>
#include <cstdint>

#include "engine/math/Vector4.h"

namespace engine {

struct Color32;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }

  constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  constexpr Color operator-(Color o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
  constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  // Alpha is scaled along with the colour channels, so halving an opaque colour also makes its
  // alpha 0.5.
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator/(float s) const { return {r / s, g / s, b / s, a / s}; }
  // A per-channel tolerance of 1e-5 absorbs rounding, so two colours that each equal a third may
  // still differ from one another.
  bool operator==(Color o) const {
    return std::fabs(r - o.r) < 1e-5f && std::fabs(g - o.g) < 1e-5f && std::fabs(b - o.b) < 1e-5f &&
           std::fabs(a - o.a) < 1e-5f;
  }
  bool operator!=(Color o) const { return !(*this == o); }
  constexpr operator Vector4() const { return {r, g, b, a}; }  // NOLINT: implicit like engines do

  static Color Lerp(Color x, Color y, float t) { return LerpUnclamped(x, y, Mathf::Clamp01(t)); }
  static constexpr Color LerpUnclamped(Color x, Color y, float t) { return x + (y - x) * t; }
  // The weights add up to 1, so a grey with equal channels keeps its value; alpha is ignored.
  float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
  // Alpha does not take part, and the result can exceed 1 for HDR colours.
  float maxColorComponent() const { return std::fmax(std::fmax(r, g), b); }
};

struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  constexpr Color32() = default;
  constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
  // Channels clamped to 0..1 and rounded to the nearest byte.
  Color32(Color c)  // NOLINT: implicit like engines do
      : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}
  constexpr operator Color() const {  // NOLINT: implicit
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  constexpr bool operator==(const Color32&) const = default;

  static Color32 Lerp(Color32 x, Color32 y, float t) {
    t = Mathf::Clamp01(t);
    // The bytes are promoted to int, so q - p may be negative when fading down. The cast drops the
    // fraction: 0 to 255 at t = 0.5 gives 127.
    auto l = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(p + (q - p) * t); };
    return {l(x.r, y.r), l(x.g, y.g), l(x.b, y.b), l(x.a, y.a)};
  }

 private:
  // Clamping comes first so the rounded value fits a byte. A channel of 0.5 becomes 127.5 and
  // rounds away from zero to 128.
  static uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); }
};

}  // namespace engine
