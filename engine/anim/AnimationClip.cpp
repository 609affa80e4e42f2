/*
 * Interpolates keyframe curves, builds clips from JSON and writes them back, and maps unwrapped
 * play time into a clip. FromJson parses text and hands the value to FromJsonValue, which checks
 * each member, collects keys into curves and adds them through SetCurve or SetComponentCurve, then
 * installs the events. Keys and events are sorted by time as they enter, and Evaluate relies on
 * that order for its binary search. EvaluateCurves does no wrapping, so a caller that loops a clip
 * passes its time through WrapTime first.
 */
#include "engine/anim/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace engine {

namespace {
struct PropertyNameEntry {
  const char* name;
  CurveProperty property;
};
// One table serves both directions: ParseProperty reads it by name and PropertyName by value. A
// new transform property needs a row here, or JSON cannot name it and ToJson writes an empty
// property. ComponentField has no row because its curves carry their own field name.
const PropertyNameEntry kProperties[] = {
    {"localPosition.x", CurveProperty::LocalPositionX},       {"localPosition.y", CurveProperty::LocalPositionY},
    {"localPosition.z", CurveProperty::LocalPositionZ},       {"localScale.x", CurveProperty::LocalScaleX},
    {"localScale.y", CurveProperty::LocalScaleY},             {"localScale.z", CurveProperty::LocalScaleZ},
    {"localEulerAngles.x", CurveProperty::LocalEulerX},       {"localEulerAngles.y", CurveProperty::LocalEulerY},
    {"localEulerAngles.z", CurveProperty::LocalEulerZ},       {"localRotation.x", CurveProperty::LocalRotationX},
    {"localRotation.y", CurveProperty::LocalRotationY},       {"localRotation.z", CurveProperty::LocalRotationZ},
    {"localRotation.w", CurveProperty::LocalRotationW},       {"anchoredPosition.x", CurveProperty::AnchoredPositionX},
    {"anchoredPosition.y", CurveProperty::AnchoredPositionY}, {"sizeDelta.x", CurveProperty::SizeDeltaX},
    {"sizeDelta.y", CurveProperty::SizeDeltaY},               {"active", CurveProperty::Active},
};

// Returns false so that a reader can report and give up in one statement. Functions that return a
// clip write "return Fail(...), nullptr", where the comma drops the false and yields the null
// pointer.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// A missing optional member leaves out untouched and still counts as success, so the caller's
// initial value is the default. A member that is present must be a finite number even when it is
// optional.
bool ReadNumber(const nlohmann::json& j, const char* key, float& out, bool required, std::string* error,
                const std::string& where) {
  auto it = j.find(key);
  if (it == j.end()) return required ? Fail(error, where + ": missing \"" + key + "\"") : true;
  if (!it->is_number()) return Fail(error, where + ": \"" + key + "\" must be a number");
  double v = it->get<double>();
  if (!std::isfinite(v)) return Fail(error, where + ": \"" + key + "\" must be finite");
  out = static_cast<float>(v);
  return true;
}

// An optional text member; a member of another type is an error, not a throw.
bool ReadText(const nlohmann::json& j, const char* key, std::string& out, std::string* error, const std::string& where) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_string()) return Fail(error, where + ": \"" + key + "\" must be a string");
  out = it->get<std::string>();
  return true;
}

bool ParseWrap(const std::string& s, WrapMode& out) {
  static const std::pair<const char*, WrapMode> names[] = {{"Default", WrapMode::Default},
                                                           {"Once", WrapMode::Once},
                                                           {"Loop", WrapMode::Loop},
                                                           {"PingPong", WrapMode::PingPong},
                                                           {"ClampForever", WrapMode::ClampForever}};
  for (auto& [n, m] : names)
    if (s == n) return (out = m, true);
  return false;
}
const char* WrapName(WrapMode m) {
  switch (m) {
    case WrapMode::Once: return "Once";
    case WrapMode::Loop: return "Loop";
    case WrapMode::PingPong: return "PingPong";
    case WrapMode::ClampForever: return "ClampForever";
    default: return "Default";
  }
}
}  // namespace

// The stable sort keeps keys with equal times in the order given. That order matters, because two
// keys at one time form a jump from the first value to the second.
AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : m_keys(std::move(keys)) {
  std::stable_sort(m_keys.begin(), m_keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

void AnimationCurve::AddKey(Keyframe key) {
  auto it = std::upper_bound(m_keys.begin(), m_keys.end(), key.time,
                             [](float t, const Keyframe& k) { return t < k.time; });
  m_keys.insert(it, key);
}

// Times at or outside the end keys return early, so the search below runs only with at least two
// keys and t strictly between the first and last times.
float AnimationCurve::Evaluate(float t) const {
  const size_t n = m_keys.size();
  if (n == 0) return 0;
  if (t <= m_keys[0].time) return m_keys[0].value;
  if (t >= m_keys[n - 1].time) return m_keys[n - 1].value;
  // First key after t (binary search; curves are short, so this stays cheap).
  size_t lo = 0, hi = n - 1;
  // Keeps key[lo].time <= t < key[hi].time until the two are neighbours. With keys at 0, 1, 1 and
  // 2, t = 1 settles on the second key at time 1, so the later of two equal keys wins.
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (m_keys[mid].time <= t)
      lo = mid;
    else
      hi = mid;
  }
  const Keyframe& a = m_keys[lo];
  const Keyframe& b = m_keys[hi];
  float dt = b.time - a.time;
  if (dt <= 0) return b.value;
  float s = (t - a.time) / dt;
  // The earlier key decides how the whole segment is shaped; the mode of the later key applies
  // only to the segment after it.
  switch (a.interpolation) {
    case KeyInterpolation::Constant: return a.value;
    case KeyInterpolation::Linear: return a.value + (b.value - a.value) * s;
    case KeyInterpolation::Hermite: break;
  }
  float s2 = s * s, s3 = s2 * s;
  // Tangents are slopes per second, while s runs from 0 to 1, so they are scaled by the segment
  // length. From value 1 with out slope 2 to value 3 with in slope -1 over 2 seconds, m0 is 4 and
  // m1 is -2; at s = 0.25 the result is 1.96875.
  float m0 = a.outTangent * dt, m1 = b.inTangent * dt;
  return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * m1;
}

bool AnimationClip::ParseProperty(std::string_view name, CurveProperty& out) {
  for (auto& e : kProperties)
    if (name == e.name) return (out = e.property, true);
  return false;
}

const char* AnimationClip::PropertyName(CurveProperty p) {
  for (auto& e : kProperties)
    if (e.property == p) return e.name;
  return "";
}

// Appends without looking for an existing curve, so two curves on the same path and property both
// stay, in the order added. The length only grows here: a curve ending before the current length
// leaves it alone.
void AnimationClip::SetCurve(std::string path, CurveProperty property, AnimationCurve curve) {
  m_length = std::max(m_length, curve.Duration());
  CurveBinding b;
  b.path = std::move(path);
  b.property = property;
  b.curve = std::move(curve);
  m_curves.push_back(std::move(b));
}

void AnimationClip::SetComponentCurve(std::string path, std::string component, std::string field, AnimationCurve curve) {
  m_length = std::max(m_length, curve.Duration());
  CurveBinding b;
  b.path = std::move(path);
  b.component = std::move(component);
  b.field = std::move(field);
  // Marks the binding as one whose target is given by component and field; ToJson uses this value
  // to choose which names to write.
  b.property = CurveProperty::ComponentField;
  b.curve = std::move(curve);
  m_curves.push_back(std::move(b));
}

void AnimationClip::SetEvents(std::vector<AnimationEvent> events) {
  m_events = std::move(events);
  std::stable_sort(m_events.begin(), m_events.end(),
                   [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
}

// upper_bound places the event after those already at the same time, so ties keep the order of
// insertion, as the stable sort in SetEvents does.
void AnimationClip::AddEvent(AnimationEvent e) {
  auto it = std::upper_bound(m_events.begin(), m_events.end(), e.time,
                             [](float t, const AnimationEvent& x) { return t < x.time; });
  m_events.insert(it, std::move(e));
}

// The caller must supply room for curves().size() floats. Slot i belongs to m_curves[i], so adding
// or reordering curves changes what each slot means.
void AnimationClip::EvaluateCurves(float time, float* out) const {
  for (size_t i = 0; i < m_curves.size(); ++i) out[i] = m_curves[i].curve.Evaluate(time);
}

std::shared_ptr<AnimationClip> AnimationClip::FromJson(std::string_view text, std::string* error) {
  // The false argument turns off exceptions: malformed text comes back as a discarded value, which
  // is reported through error like other bad input.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    Fail(error, "clip: not valid JSON");
    return nullptr;
  }
  return FromJsonValue(j, error);
}

// Builds into a fresh clip and returns null at the first fault, so a caller does not receive a
// half-read clip. Messages carry the index of the faulty curve, key or event, such as "curve 0 key
// 2". Unknown members are ignored.
std::shared_ptr<AnimationClip> AnimationClip::FromJsonValue(const nlohmann::json& j, std::string* error) {
  if (!j.is_object()) return Fail(error, "clip: must be an object"), nullptr;
  auto clip = std::make_shared<AnimationClip>();
  if (auto it = j.find("name"); it != j.end()) {
    if (!it->is_string()) return Fail(error, "clip: \"name\" must be a string"), nullptr;
    clip->SetName(it->get<std::string>());
  }
  // -1 stands for "not given". The value is kept aside until the curves are in, because adding
  // them raises m_length.
  float length = -1;
  if (!ReadNumber(j, "length", length, false, error, "clip")) return nullptr;
  if (!ReadNumber(j, "frameRate", clip->m_frameRate, false, error, "clip")) return nullptr;
  if (auto it = j.find("wrapMode"); it != j.end()) {
    if (!it->is_string() || !ParseWrap(it->get<std::string>(), clip->m_wrapMode))
      return Fail(error, "clip: unknown \"wrapMode\" (Default, Once, Loop, PingPong, ClampForever)"), nullptr;
  }
  if (auto it = j.find("curves"); it != j.end()) {
    if (!it->is_array()) return Fail(error, "clip: \"curves\" must be an array"), nullptr;
    for (size_t ci = 0; ci < it->size(); ++ci) {
      const auto& c = (*it)[ci];
      std::string where = "curve " + std::to_string(ci);
      if (!c.is_object()) return Fail(error, where + ": must be an object"), nullptr;
      std::string path, comp;
      if (!ReadText(c, "path", path, error, where) || !ReadText(c, "component", comp, error, where)) return nullptr;
      auto prop = c.find("property");
      if (prop == c.end() || !prop->is_string()) return Fail(error, where + ": missing \"property\""), nullptr;
      std::vector<Keyframe> keys;
      auto ks = c.find("keys");
      if (ks == c.end() || !ks->is_array() || ks->empty())
        return Fail(error, where + ": \"keys\" must be a non-empty array"), nullptr;
      for (size_t ki = 0; ki < ks->size(); ++ki) {
        const auto& k = (*ks)[ki];
        std::string kw = where + " key " + std::to_string(ki);
        if (!k.is_object()) return Fail(error, kw + ": must be an object"), nullptr;
        Keyframe key;
        if (!ReadNumber(k, "time", key.time, true, error, kw) || !ReadNumber(k, "value", key.value, true, error, kw) ||
            !ReadNumber(k, "inTangent", key.inTangent, false, error, kw) ||
            !ReadNumber(k, "outTangent", key.outTangent, false, error, kw))
          return nullptr;
        std::string interp = "hermite";
        if (!ReadText(k, "interpolation", interp, error, kw)) return nullptr;
        if (interp == "hermite")
          key.interpolation = KeyInterpolation::Hermite;
        else if (interp == "linear")
          key.interpolation = KeyInterpolation::Linear;
        else if (interp == "constant")
          key.interpolation = KeyInterpolation::Constant;
        else
          return Fail(error, kw + ": \"interpolation\" must be hermite, linear or constant"), nullptr;
        keys.push_back(key);
      }
      std::string name = prop->get<std::string>();
      // Transform and RectTransform curves use the fixed property table, and so does a curve with
      // no component. For another component the property text is stored as the field name without
      // a check here, so a misspelt field does not fail the parse.
      if (!comp.empty() && comp != "Transform" && comp != "RectTransform") {
        clip->SetComponentCurve(path, comp, name, AnimationCurve(std::move(keys)));
      } else {
        CurveProperty p;
        if (!ParseProperty(name, p)) return Fail(error, where + ": unknown transform property \"" + name + "\""), nullptr;
        clip->SetCurve(path, p, AnimationCurve(std::move(keys)));
      }
    }
  }
  if (auto it = j.find("events"); it != j.end()) {
    if (!it->is_array()) return Fail(error, "clip: \"events\" must be an array"), nullptr;
    std::vector<AnimationEvent> events;
    for (size_t ei = 0; ei < it->size(); ++ei) {
      const auto& e = (*it)[ei];
      std::string where = "event " + std::to_string(ei);
      if (!e.is_object()) return Fail(error, where + ": must be an object"), nullptr;
      AnimationEvent ev;
      if (!ReadNumber(e, "time", ev.time, true, error, where) ||
          !ReadNumber(e, "floatParameter", ev.floatParameter, false, error, where))
        return nullptr;
      auto fn = e.find("functionName");
      if (fn == e.end() || !fn->is_string() || fn->get<std::string>().empty())
        return Fail(error, where + ": missing \"functionName\""), nullptr;
      ev.functionName = fn->get<std::string>();
      if (!ReadText(e, "stringParameter", ev.stringParameter, error, where)) return nullptr;
      if (auto ip = e.find("intParameter"); ip != e.end()) {
        // A huge unsigned value can turn negative when read as long long: 18446744073709551615
        // would become -1 and pass the first two tests. The separate unsigned comparison catches
        // it. A number written as 2.0 is refused too, since it is not stored as an integer.
        if (!ip->is_number_integer() || ip->get<long long>() < INT32_MIN || ip->get<long long>() > INT32_MAX ||
            (ip->is_number_unsigned() && ip->get<unsigned long long>() > INT32_MAX))
          return Fail(error, where + ": \"intParameter\" must be a 32-bit integer"), nullptr;
        ev.intParameter = ip->get<int>();
      }
      events.push_back(std::move(ev));
    }
    clip->SetEvents(std::move(events));
  }
  // An explicit length overrides the one derived from the curves, even when shorter: keys up to 2
  // seconds with length 1 give a clip of length 1. A missing or negative length keeps the derived
  // value. Events do not extend the length.
  if (length >= 0) clip->m_length = length;
  return clip;
}

// Writes the form FromJsonValue reads. The length is written out explicitly, so one that differs
// from the last key's time survives a reload.
nlohmann::json AnimationClip::ToJson() const {
  nlohmann::json j;
  j["name"] = GetName();
  j["length"] = m_length;
  j["frameRate"] = m_frameRate;
  j["wrapMode"] = WrapName(m_wrapMode);
  j["curves"] = nlohmann::json::array();
  for (auto& c : m_curves) {
    nlohmann::json cj;
    cj["path"] = c.path;
    if (c.property == CurveProperty::ComponentField) {
      cj["component"] = c.component;
      cj["property"] = c.field;
    } else {
      cj["property"] = PropertyName(c.property);
    }
    cj["keys"] = nlohmann::json::array();
    for (auto& k : c.curve.keys()) {
      // Indexed by the enum's numeric value, so the order must match KeyInterpolation: Hermite 0,
      // Linear 1, Constant 2.
      static const char* interp[] = {"hermite", "linear", "constant"};
      cj["keys"].push_back({{"time", k.time}, {"value", k.value}, {"inTangent", k.inTangent},
                            {"outTangent", k.outTangent}, {"interpolation", interp[static_cast<int>(k.interpolation)]}});
    }
    j["curves"].push_back(std::move(cj));
  }
  j["events"] = nlohmann::json::array();
  for (auto& e : m_events)
    j["events"].push_back({{"time", e.time}, {"functionName", e.functionName}, {"stringParameter", e.stringParameter},
                           {"floatParameter", e.floatParameter}, {"intParameter", e.intParameter}});
  return j;
}

// A clip without length maps to 0, which also keeps fmod from dividing by zero. Default and Once
// clamp just as ClampForever does; stopping a finished state is not decided here.
float WrapTime(float time, float length, WrapMode mode) {
  if (length <= 0) return 0;
  switch (mode) {
    case WrapMode::Loop: {
      // fmod keeps the sign of time, so backward play needs the shift: with length 1, -0.25
      // becomes 0.75. A time of exactly one length wraps to 0, not to the last frame.
      float t = std::fmod(time, length);
      return t < 0 ? t + length : t;
    }
    case WrapMode::PingPong: {
      // One cycle is there and back, twice the length. With length 1, 1.25 is on the way back and
      // gives 2 - 1.25 = 0.75, while exactly 1 still gives the last frame.
      float t = std::fmod(time, 2 * length);
      if (t < 0) t += 2 * length;
      return t > length ? 2 * length - t : t;
    }
    default: return std::clamp(time, 0.0f, length);
  }
}

}  // namespace engine
