/*
 * Computes the eased fraction for curves that are too long to inline, and maps ease codes to names
 * and back. Callers enter through Evaluate or EvaluateInline, which clamp the time and settle the
 * power curves; the remaining codes arrive in EvaluateOther, which holds the short formulas and
 * hands bounce, elastic and flash curves to helpers. Nothing here keeps state, so equal arguments
 * give equal results. The name table is indexed by the enum's integer value, so both must change
 * together.
 */
#include "lib/tween/Ease.h"

#include <cmath>
#include <cstring>

namespace tween {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi * 0.5f;

// Four parabolas joined end to end. 7.5625 is 2.75 squared, so the first arc reaches 1 exactly at
// t = 1/2.75, and the later arcs dip to 0.75, 0.9375 and 0.984375. At half time, t becomes 0.5 -
// 0.5455 = -0.0455 and the result is about 0.766.
float OutBounce(float t, float d) {
  t /= d;
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) return (t -= 1.5f / 2.75f, 7.5625f * t * t + 0.75f);
  if (t < 2.5f / 2.75f) return (t -= 2.25f / 2.75f, 7.5625f * t * t + 0.9375f);
  return (t -= 2.625f / 2.75f, 7.5625f * t * t + 0.984375f);
}
// The out curve mirrored in both time and value.
float InBounce(float t, float d) { return 1 - OutBounce(d - t, d); }
// Each half runs at double speed and is scaled into half the range. With d = 2 and t = 0.5 this is
// InBounce(1, 2) * 0.5, about 0.117.
float InOutBounce(float t, float d) {
  return t < d * 0.5f ? InBounce(t * 2, d) * 0.5f : OutBounce(t * 2 - d, d) * 0.5f + 0.5f;
}

// Elastic curves: `a` the amplitude (at least 1), `p` the period in seconds.
float ElasticShift(float a, float p) { return a < 1 ? p / 4 : p / (2 * kPi) * std::asin(1 / a); }

float InElastic(float t, float d, float a, float p) {
  // The exact ends are returned directly, because the decaying sine still has a small remainder at
  // its far end: 2^-10 is about 0.001, not 0.
  if (t == 0) return 0;
  if ((t /= d) == 1) return 1;
  if (p == 0) p = d * 0.3f;
  if (a < 1) a = 1;
  // The shift is chosen so that the sine equals 1/a at the loud end. The product with the
  // amplitude is then 1, and the curve meets its end value without a jump.
  float s = ElasticShift(a, p);
  t -= 1;
  return -(a * std::pow(2.0f, 10 * t) * std::sin((t * d - s) * (2 * kPi) / p));
}
// The swing is loudest at the start and decays around 1. Just after t = 0 the sine term is -1,
// which cancels the + 1 and starts the curve at 0.
float OutElastic(float t, float d, float a, float p) {
  if (t == 0) return 0;
  if ((t /= d) == 1) return 1;
  if (p == 0) p = d * 0.3f;
  if (a < 1) a = 1;
  float s = ElasticShift(a, p);
  return a * std::pow(2.0f, -10 * t) * std::sin((t * d - s) * (2 * kPi) / p) + 1;
}
float InOutElastic(float t, float d, float a, float p) {
  if (t == 0) return 0;
  if ((t /= d * 0.5f) == 2) return 1;
  // The default period is 0.45 of the duration, longer than the 0.3 of the one-sided curves.
  if (p == 0) p = d * (0.3f * 1.5f);
  if (a < 1) a = 1;
  float s = ElasticShift(a, p);
  // Time now runs from -1 to 1. The growing half and the decaying half both give 0.5 at 0, so they
  // join there.
  t -= 1;
  if (t < 0) return -0.5f * (a * std::pow(2.0f, 10 * t) * std::sin((t * d - s) * (2 * kPi) / p));
  return a * std::pow(2.0f, -10 * t) * std::sin((t * d - s) * (2 * kPi) / p) * 0.5f + 1;
}

// Flashes: the value swings between start and end `count` times; an odd count
// ends at the end value, an even one back at the start. Each swing is shaped
// by `power` (-1 eases each swing out, 1 eases it in, 0 keeps it linear), and
// the envelope of the swings follows the variant: Flash keeps full swings,
// InFlash grows them, OutFlash shrinks them towards the end value, InOutFlash
// grows then shrinks.
float FlashCurve(float t, float d, float count, float power, int variant) {
  if (d <= 0) return 1;
  float frac = t / d;
  if (frac >= 1) frac = 1;
  if (count < 1) count = 1;
  float steps = std::round(count);
  float stepLen = 1.0f / steps;
  // Swings are numbered from 1, and ceil gives a boundary to the swing that is ending. With count
  // 4 and frac 0.6, the swing is ceil(2.4) = 3 and local is (0.6 - 0.5) / 0.25 = 0.4.
  float index = std::ceil(frac / stepLen);
  // At frac 0 ceil yields 0, which would count as a falling swing and start the flash at the end
  // value.
  if (index < 1) index = 1;
  float local = (frac - (index - 1) * stepLen) / stepLen;  // 0..1 inside the swing
  if (power > 1) power = 1;
  if (power < -1) power = -1;
  float shaped = local;
  // The exponent runs from 1 to 3 as the power goes from 0 to 1; negative powers apply the same
  // exponent to the mirrored swing.
  if (power > 0) shaped = std::pow(local, 1 + power * 2);
  else if (power < 0) shaped = 1 - std::pow(1 - local, 1 - power * 2);
  bool rising = static_cast<int>(index) % 2 == 1;
  float v = rising ? shaped : 1 - shaped;
  float envelope = 1;
  switch (variant) {
    case 1: envelope = frac; break;
    case 2: envelope = 1 - frac; break;
    case 3: envelope = frac < 0.5f ? frac * 2 : (1 - frac) * 2; break;
    default: break;
  }
  // For OutFlash with count 3 at frac 0.5, v is 0.5, the envelope 0.5 and the resting value 1,
  // giving 1 - 0.5 * 0.5 = 0.75.
  bool endsHigh = static_cast<int>(steps) % 2 == 1;
  float rest = variant == 2 || variant == 3 ? (endsHigh ? 1.0f : 0.0f) : 0.0f;
  // Shrinking envelopes settle on the resting value; growing ones swing from 0.
  if (variant == 2 || variant == 3) return rest + (v - rest) * envelope;
  return v * envelope;
}

const char* const kNames[] = {
    "Unset",     "Linear",    "InSine",     "OutSine",  "InOutSine",  "InQuad",      "OutQuad",  "InOutQuad",
    "InCubic",   "OutCubic",  "InOutCubic", "InQuart",  "OutQuart",   "InOutQuart",  "InQuint",  "OutQuint",
    "InOutQuint", "InExpo",   "OutExpo",    "InOutExpo", "InCirc",    "OutCirc",     "InOutCirc", "InElastic",
    "OutElastic", "InOutElastic", "InBack", "OutBack",  "InOutBack",  "InBounce",    "OutBounce", "InOutBounce",
    "Flash",     "InFlash",   "OutFlash",   "InOutFlash"};
// This catches a missing or extra name but not two swapped ones; the order has to follow the enum
// by hand.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<int>(Ease::Count));

}  // namespace

float Evaluate(Ease ease, float t, float d, float s, float p) { return EvaluateInline(ease, t, d, s, p); }

namespace detail {
// Relies on the caller's clamp: d is above 0 so the divisions hold, and a finished tween has t
// exactly equal to d, which the equality tests for the end depend on.
float EvaluateOther(Ease ease, float t, float d, float s, float p) {
  switch (ease) {
    case Ease::InSine: return -std::cos(t / d * kHalfPi) + 1;
    case Ease::OutSine: return std::sin(t / d * kHalfPi);
    case Ease::InOutSine: return -0.5f * (std::cos(kPi * t / d) - 1);
    case Ease::InExpo: return t == 0 ? 0 : std::pow(2.0f, 10 * (t / d - 1));
    case Ease::OutExpo: return t == d ? 1 : (-std::pow(2.0f, -10 * t / d) + 1);
    case Ease::InOutExpo:
      if (t == 0) return 0;
      if (t == d) return 1;
      if ((t /= d * 0.5f) < 1) return 0.5f * std::pow(2.0f, 10 * (t - 1));
      return 0.5f * (-std::pow(2.0f, -10 * --t) + 2);
    case Ease::InCirc: return -(std::sqrt(1 - (t /= d) * t) - 1);
    case Ease::OutCirc: return std::sqrt(1 - (t = t / d - 1) * t);
    case Ease::InOutCirc:
      if ((t /= d * 0.5f) < 1) return -0.5f * (std::sqrt(1 - t * t) - 1);
      return 0.5f * (std::sqrt(1 - (t -= 2) * t) + 1);
    case Ease::InElastic: return InElastic(t, d, s, p);
    case Ease::OutElastic: return OutElastic(t, d, s, p);
    case Ease::InOutElastic: return InOutElastic(t, d, s, p);
    case Ease::InBack: return (t /= d) * t * ((s + 1) * t - s);
    case Ease::OutBack: return ((t = t / d - 1) * t * ((s + 1) * t + s) + 1);
    case Ease::InOutBack:
      s *= 1.525f;
      if ((t /= d * 0.5f) < 1) return 0.5f * (t * t * ((s + 1) * t - s));
      return 0.5f * ((t -= 2) * t * ((s + 1) * t + s) + 2);
    case Ease::InBounce: return InBounce(t, d);
    case Ease::OutBounce: return OutBounce(t, d);
    case Ease::InOutBounce: return InOutBounce(t, d);
    case Ease::Flash: return FlashCurve(t, d, s, p, 0);
    case Ease::InFlash: return FlashCurve(t, d, s, p, 1);
    case Ease::OutFlash: return FlashCurve(t, d, s, p, 2);
    case Ease::InOutFlash: return FlashCurve(t, d, s, p, 3);
    default: break;  // the power curves are handled inline (Ease.h)
  }
  // Codes without a case, such as an out-of-range integer cast to Ease, move linearly.
  return t / d;
}
}  // namespace detail

// The match is exact and case-sensitive. Unknown names and null give the same result as the name
// "Unset", so a caller cannot tell them apart.
Ease EaseFromName(const char* name) {
  if (!name) return Ease::Unset;
  for (int i = 0; i < static_cast<int>(Ease::Count); ++i)
    if (std::strcmp(kNames[i], name) == 0) return static_cast<Ease>(i);
  return Ease::Unset;
}

// Returns a pointer to a string literal, which the caller must not free.
const char* EaseName(Ease ease) {
  int i = static_cast<int>(ease);
  return i >= 0 && i < static_cast<int>(Ease::Count) ? kNames[i] : "Unset";
}

}  // namespace tween
