// Template fields of the animation components: clips travel inline in the
// clip JSON form (docs/formats.md, "Animation clips").
#include <nlohmann/json.hpp>

#include "engine/anim/Animation.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"

namespace engine {

namespace {
const std::pair<const char*, WrapMode> kWrapNames[] = {{"Default", WrapMode::Default},
                                                       {"Once", WrapMode::Once},
                                                       {"Loop", WrapMode::Loop},
                                                       {"PingPong", WrapMode::PingPong},
                                                       {"ClampForever", WrapMode::ClampForever}};
// Accepts the name or the enum's number, so "PingPong" and 4 mean the same. Numbers between the
// defined values, such as 3, match no row and return false with out unchanged.
bool ReadWrap(const nlohmann::json& j, WrapMode& out) {
  for (auto& [n, m] : kWrapNames)
    if ((j.is_string() && j.get<std::string>() == n) || (j.is_number_integer() && j.get<int>() == static_cast<int>(m)))
      return (out = m, true);
  return false;
}
const char* WrapText(WrapMode m) {
  for (auto& [n, w] : kWrapNames)
    if (w == m) return n;
  return "Default";
}
// Logs the parser's message under the owner's name and returns null, so the field readers only
// need to pass the failure on.
std::shared_ptr<AnimationClip> ReadClip(const nlohmann::json& j, const char* owner) {
  std::string error;
  auto clip = AnimationClip::FromJsonValue(j, &error);
  if (!clip) Log::Error(std::string("[") + owner + "] bad clip in template: " + error);
  return clip;
}
}  // namespace

struct AnimationFields {
  // Clips are added as they are read. A bad one ends the read with false, but those before it stay
  // in the player.
  static bool ReadClips(Animation& a, const nlohmann::json& j, const FieldContext&) {
    if (!j.is_array()) return false;
    for (auto& c : j) {
      auto clip = ReadClip(c, "Animation");
      if (!clip) return false;
      a.m_player.AddClip(clip);
      // Covers the default being named before its clip exists: ReadDefault has then stored only
      // the name, and the link is made here. When the clips come first, ReadDefault finds the
      // state itself.
      if (!a.m_defaultName.empty() && clip->GetName() == a.m_defaultName) a.m_clip = clip;
    }
    return true;
  }
  static nlohmann::json WriteClips(const Animation& a, const FieldContext&) {
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; i < a.GetClipCount(); ++i) {
      AnimationState* s = a.GetStateAt(i);
      if (s->clip()) {
        nlohmann::json c = s->clip()->ToJson();
        // A state can be registered under a name other than its clip's own. ReadClips passes no
        // separate name to AddClip, so the state's name is written over the clip's in the JSON.
        c["name"] = s->name();
        out.push_back(std::move(c));
      }
    }
    return out;
  }
  // Null clears the default clip. A name with no matching state still succeeds and is remembered,
  // so that ReadClips can resolve it later.
  static bool ReadDefault(Animation& a, const nlohmann::json& j, const FieldContext&) {
    if (j.is_null()) return (a.m_clip.reset(), true);
    if (!j.is_string()) return false;
    a.m_defaultName = j.get<std::string>();
    if (AnimationState* s = a.GetState(a.m_defaultName)) a.m_clip = s->clipShared();
    return true;
  }
  static nlohmann::json WriteDefault(const Animation& a, const FieldContext&) {
    if (!a.m_clip) return nullptr;
    return a.m_clip->GetName();
  }
};

struct AnimatorFields {
  static bool ReadStates(Animator& a, const nlohmann::json& j, const FieldContext&) {
    if (!j.is_array()) return false;
    for (auto& s : j) {
      // Each entry needs a string name and a clip. The types are tested first because
      // get<std::string>() throws on a value that is not a string.
      if (!s.is_object() || !s.contains("name") || !s["name"].is_string() || !s.contains("clip")) return false;
      auto clip = ReadClip(s["clip"], "Animator");
      if (!clip) return false;
      a.AddState(s["name"].get<std::string>(), clip);
    }
    return true;
  }
  // Unlike WriteClips, the state name sits beside the clip, so the clip keeps its own name and
  // both survive a reload.
  static nlohmann::json WriteStates(const Animator& a, const FieldContext&) {
    nlohmann::json out = nlohmann::json::array();
    for (int i = 0; i < a.m_player.GetClipCount(); ++i) {
      AnimationState* s = a.m_player.GetStateAt(i);
      if (s->clip()) out.push_back({{"name", s->name()}, {"clip", s->clip()->ToJson()}});
    }
    return out;
  }
};

void Animation::RegisterType() {
  ComponentRegistry::Register<Animation>("Animation")
      .Base("Behaviour")
      .Property<bool>("playAutomatically", [](const Animation& a) { return a.playAutomatically(); },
                      [](Animation& a, bool v) { a.SetPlayAutomatically(v); })
      .Custom(
          "wrapMode",
          [](Animation& a, const nlohmann::json& j, const FieldContext&) {
            WrapMode m;
            if (!ReadWrap(j, m)) return false;
            a.SetWrapMode(m);
            return true;
          },
          [](const Animation& a, const FieldContext&) -> nlohmann::json { return WrapText(a.wrapMode()); })
      .Custom("clips", &AnimationFields::ReadClips, &AnimationFields::WriteClips)
      .Custom("clip", &AnimationFields::ReadDefault, &AnimationFields::WriteDefault);
}

void Animator::RegisterType() {
  ComponentRegistry::Register<Animator>("Animator")
      .Base("Behaviour")
      .Property<float>("speed", [](const Animator& a) { return a.speed(); }, [](Animator& a, float v) { a.SetSpeed(v); })
      .Property<std::string>("defaultState", [](const Animator& a) { return a.defaultState(); },
                             [](Animator& a, std::string v) { a.SetDefaultState(std::move(v)); })
      .Custom("states", &AnimatorFields::ReadStates, &AnimatorFields::WriteStates);
}

namespace {
// The initialiser runs during static initialisation, so both types register without an explicit
// call. The registry must therefore accept registrations that early.
const bool g_registered = [] {
  Animation::RegisterType();
  Animator::RegisterType();
  return true;
}();
}  // namespace

}  // namespace engine
