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

// Ease code from its script name ("OutQuad"); Unset for unknown names.
Ease EaseFromName(const char* name);
const char* EaseName(Ease ease);

}  // namespace tween
