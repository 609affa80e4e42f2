#pragma once
// Legacy animation clips: keyframed curves on transforms and on named component
// properties, with events at times. Clips load from JSON (docs/formats.md,
// "Animation clips") and are shared between the components that play them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Object.h"

namespace engine {

enum class WrapMode : int { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

// How a key's value leads to the next key.
enum class KeyInterpolation : int { Hermite = 0, Linear = 1, Constant = 2 };

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;   // slope arriving at the key (Hermite)
  float outTangent = 0;  // slope leaving the key (Hermite)
  KeyInterpolation interpolation = KeyInterpolation::Hermite;  // of the segment after this key
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);
  // Holds the first value before the first key and the last after the last.
  float Evaluate(float time) const;
  const std::vector<Keyframe>& keys() const { return m_keys; }
  void AddKey(Keyframe key);  // kept in time order
  float Duration() const { return m_keys.empty() ? 0 : m_keys.back().time; }

 private:
  std::vector<Keyframe> m_keys;
};

struct AnimationEvent {
  float time = 0;
  std::string functionName;
  std::string stringParameter;
  float floatParameter = 0;
  int intParameter = 0;
};

// What a curve animates: a transform value's axis, or a component's field.
enum class CurveProperty : int {
  LocalPositionX, LocalPositionY, LocalPositionZ,
  LocalScaleX, LocalScaleY, LocalScaleZ,
  LocalEulerX, LocalEulerY, LocalEulerZ,
  LocalRotationX, LocalRotationY, LocalRotationZ, LocalRotationW,
  AnchoredPositionX, AnchoredPositionY, SizeDeltaX, SizeDeltaY,
  Active,          // the game object's active flag (value > 0.5)
  ComponentField,  // `component` type's field `field` (numbers, bools; "field.x" for vector axes)
};

struct CurveBinding {
  std::string path;       // child path from the animated object ("" for itself)
  std::string component;  // for ComponentField
  std::string field;      // for ComponentField
  CurveProperty property = CurveProperty::LocalPositionX;
  AnimationCurve curve;
};

class AnimationClip : public Object {
 public:
  const char* TypeName() const override { return "AnimationClip"; }

  // Parses a clip; null with a message naming what is wrong on bad input.
  static std::shared_ptr<AnimationClip> FromJson(std::string_view text, std::string* error = nullptr);
  static std::shared_ptr<AnimationClip> FromJsonValue(const nlohmann::json& j, std::string* error = nullptr);
  nlohmann::json ToJson() const;

  float length() const { return m_length; }
  void SetLength(float length) { m_length = length > 0 ? length : 0; }
  float frameRate() const { return m_frameRate; }
  WrapMode wrapMode() const { return m_wrapMode; }
  void SetWrapMode(WrapMode m) { m_wrapMode = m; }

  std::vector<CurveBinding>& curves() { return m_curves; }
  const std::vector<CurveBinding>& curves() const { return m_curves; }
  // Adds a curve; the length grows to cover it.
  void SetCurve(std::string path, CurveProperty property, AnimationCurve curve);
  void SetComponentCurve(std::string path, std::string component, std::string field, AnimationCurve curve);

  // The event list is shared by every state playing the clip.
  const std::vector<AnimationEvent>& events() const { return m_events; }
  void SetEvents(std::vector<AnimationEvent> events);
  void AddEvent(AnimationEvent e);  // kept in time order

  // Evaluates every curve at `time` (no wrapping) into out[0..curves-1].
  void EvaluateCurves(float time, float* out) const;

  // Property names as the JSON form spells them ("localPosition.x").
  static bool ParseProperty(std::string_view name, CurveProperty& out);
  static const char* PropertyName(CurveProperty p);

 private:
  float m_length = 0;
  float m_frameRate = 60;
  WrapMode m_wrapMode = WrapMode::Default;
  std::vector<CurveBinding> m_curves;
  std::vector<AnimationEvent> m_events;
};

// Local time inside a clip of `length` for an unwrapped time, per wrap mode.
float WrapTime(float time, float length, WrapMode mode);

}  // namespace engine
