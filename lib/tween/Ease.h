#pragma once
// Easing curves. The integer values are the codes scripts pass.
namespace tween {

enum class Ease : int {
  Unset = 0, Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad, InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart, InQuint, OutQuint, InOutQuint, InExpo, OutExpo, InOutExpo, InCirc, OutCirc,
  InOutCirc, InElastic, OutElastic, InOutElastic, InBack, OutBack, InOutBack, InBounce, OutBounce, InOutBounce,
  Flash, InFlash, OutFlash, InOutFlash, Count
};

// Defaults of the shape parameters: the back overshoot, and the elastic
// amplitude/period (a period of 0 means 0.3 of the duration).
inline constexpr float kDefaultOvershoot = 1.70158f;
inline constexpr float kDefaultElasticAmplitude = 1.0f;
inline constexpr float kDefaultPeriod = 0.0f;

// Eased fraction (0 at the start, 1 at the end; may leave 0..1 for elastic and
// back) of `time` seconds into `duration`. `overshoot` is the back overshoot,
// the elastic amplitude, or the number of flashes; `period` is the elastic
// period, or for the flashes the power (-1..1) that eases the swing in or out.
// Unset eases as OutQuad (the library's default ease).
float Evaluate(Ease ease, float time, float duration, float overshoot = kDefaultOvershoot,
               float period = kDefaultPeriod);

namespace detail {
// The curves not handled inline; `t` is already clamped to 0..d, d > 0.
float EvaluateOther(Ease ease, float t, float d, float s, float p);
}  // namespace detail

// Evaluate, with the power curves (the common ones) inline so per-frame loops
// pay no call for them.
[[gnu::always_inline]] inline float EvaluateInline(Ease ease, float t, float d, float s = kDefaultOvershoot, float p = kDefaultPeriod) {
  if (d <= 0) return 1;
  if (t <= 0) t = 0;
  if (t >= d) t = d;
  // Each curve works on x = t / d (halves: x = 2t / d) and u = x - 1 (or x - 2).
  switch (ease) {
    case Ease::Linear: return t / d;
    case Ease::InQuad: {
      const float x = t / d;
      return x * x;
    }
    case Ease::Unset:
    case Ease::OutQuad: {
      const float x = t / d;
      return -x * (x - 2);
    }
    case Ease::InOutQuad: {
      float x = t / (d * 0.5f);
      if (x < 1) return 0.5f * x * x;
      x -= 1;
      return -0.5f * (x * (x - 2) - 1);
    }
    case Ease::InCubic: {
      const float x = t / d;
      return x * x * x;
    }
    case Ease::OutCubic: {
      const float u = t / d - 1;
      return u * u * u + 1;
    }
    case Ease::InOutCubic: {
      float x = t / (d * 0.5f);
      if (x < 1) return 0.5f * x * x * x;
      x -= 2;
      return 0.5f * (x * x * x + 2);
    }
    case Ease::InQuart: {
      const float x = t / d;
      return x * x * x * x;
    }
    case Ease::OutQuart: {
      const float u = t / d - 1;
      return -(u * u * u * u - 1);
    }
    case Ease::InOutQuart: {
      float x = t / (d * 0.5f);
      if (x < 1) return 0.5f * x * x * x * x;
      x -= 2;
      return -0.5f * (x * x * x * x - 2);
    }
    case Ease::InQuint: {
      const float x = t / d;
      return x * x * x * x * x;
    }
    case Ease::OutQuint: {
      const float u = t / d - 1;
      return u * u * u * u * u + 1;
    }
    case Ease::InOutQuint: {
      float x = t / (d * 0.5f);
      if (x < 1) return 0.5f * x * x * x * x * x;
      x -= 2;
      return 0.5f * (x * x * x * x * x + 2);
    }
    default: return detail::EvaluateOther(ease, t, d, s, p);
  }
}

// Ease code from its script name ("OutQuad"); Unset for unknown names.
Ease EaseFromName(const char* name);
const char* EaseName(Ease ease);

}  // namespace tween
