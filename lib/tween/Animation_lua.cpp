// CS.Engine.Animation / AnimationState / AnimationClip / Animator: the legacy
// animation component and the animator switch as scripts drive them. (Bound
// here, beside the tweens, because engine modules stay free of the binding layer.)
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>

#include "engine/anim/Animation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "lib/luabind/Class.h"

namespace {
using engine::Animation;
using engine::AnimationClip;
using engine::AnimationEvent;
using engine::AnimationState;
using engine::Animator;
using engine::WrapMode;
using luabind::FunctionRef;

// Wrap modes cross from scripts as plain integers and are checked here before the cast. The
// wrapMode setters below all pass through it, so a bad number raises before the object is touched.
WrapMode WrapArg(int64_t v) {
  switch (v) {
    // The accepted codes are not contiguous: 3 is rejected although it lies between 2 and 4, so a
    // range check would not do. A new WrapMode value has to be added here as well as to the enum
    // binding.
    case 0: case 1: case 2: case 4: case 8: return static_cast<WrapMode>(v);
    default: throw luabind::Error("[Animation] unknown wrap mode " + std::to_string(v));
  }
}

// Parses a clip; a bad clip raises a script error naming the fault.
std::shared_ptr<AnimationClip> ClipArg(const std::string& json) {
  // FromJson reports its reason through this string, which is carried into the script error.
  // Callers can therefore use the returned clip without a null check.
  std::string error;
  auto clip = AnimationClip::FromJson(json, &error);
  if (!clip) throw luabind::Error("[Animation] bad clip: " + error);
  return clip;
}
}  // namespace

// Member pointers are bound directly where the C++ signature fits, and lambdas adapt the rest. The
// unary plus turns a captureless lambda into a plain function pointer, which gives each Method
// call, including overloads of one name, a concrete signature.
LUABIND_REGISTER(EngineAnimation) {
  luabind::Enum<WrapMode>("Engine.WrapMode")
      .Value("Default", WrapMode::Default)
      .Value("Once", WrapMode::Once)
      .Value("Loop", WrapMode::Loop)
      .Value("PingPong", WrapMode::PingPong)
      .Value("ClampForever", WrapMode::ClampForever);

  // Length and frame rate have no setter here, so scripts can only read them. Events are edited by
  // appending with AddEvent or dropping all of them with ClearEvents; there is no binding to
  // remove a single one.
  luabind::Class<AnimationClip>("Engine.AnimationClip")
      .Base<engine::Object>()
      .Property<&AnimationClip::length>("length")
      .Property<&AnimationClip::frameRate>("frameRate")
      .Property("wrapMode", [](const AnimationClip& c) { return static_cast<int64_t>(c.wrapMode()); },
                [](AnimationClip& c, int64_t v) { c.SetWrapMode(WrapArg(v)); })
      .Property("eventCount", [](const AnimationClip& c) { return static_cast<int>(c.events().size()); })
      .Method("GetEvent", +[](const AnimationClip& c, int i) {
        // {time, functionName, stringParameter, floatParameter, intParameter}, 0-based index.
        if (i < 0 || i >= static_cast<int>(c.events().size())) throw luabind::Error("[Animation] no event " + std::to_string(i));
        // The index is known to be in range here, because the check above raises for negative
        // values and for values from the event count upwards. With two events, 0 and 1 pass and 2
        // raises.
        const AnimationEvent& e = c.events()[i];
        // make_tuple stores decayed copies of the fields, so the result does not refer back into
        // the clip's event list. The order is what scripts unpack by position.
        return std::make_tuple(e.time, e.functionName, e.stringParameter, e.floatParameter, e.intParameter);
      })
      .Method("AddEvent", +[](AnimationClip& c, float time, std::string fn, std::string text) {
        // Only time, function name and string come from the script; the float and int parameters
        // keep whatever a default AnimationEvent holds.
        AnimationEvent e;
        e.time = time;
        e.functionName = std::move(fn);
        e.stringParameter = std::move(text);
        c.AddEvent(std::move(e));
      })
      .Method("ClearEvents", +[](AnimationClip& c) { c.SetEvents({}); })
      .Method("ToJson", +[](const AnimationClip& c) { return c.ToJson().dump(); });

  // Time and normalizedTime are separate writable views with their own setters, while name, length
  // and clip are read-only. The wrap mode set here belongs to the state and is separate from the
  // clip's and the component's own properties.
  luabind::Class<AnimationState>("Engine.AnimationState")
      .Property<&AnimationState::name>("name")
      .Property<&AnimationState::length>("length")
      .Property<&AnimationState::time, &AnimationState::SetTime>("time")
      .Property<&AnimationState::normalizedTime, &AnimationState::SetNormalizedTime>("normalizedTime")
      .Property<&AnimationState::speed, &AnimationState::SetSpeed>("speed")
      .Property<&AnimationState::weight, &AnimationState::SetWeight>("weight")
      .Property<&AnimationState::enabled, &AnimationState::SetEnabled>("enabled")
      .Property("wrapMode", [](const AnimationState& s) { return static_cast<int64_t>(s.wrapMode()); },
                [](AnimationState& s, int64_t v) { s.SetWrapMode(WrapArg(v)); })
      .Property("clip", [](const AnimationState& s) { return s.clip(); });

  // Methods taking a clip or state name receive a string_view, which is passed straight on and not
  // kept by these lambdas. Overloads with fewer arguments call the matching engine overload, so
  // the engine supplies its own defaults.
  luabind::Class<Animation>("Engine.Animation")
      .Base<engine::Behaviour>()
      .Property<&Animation::isPlaying>("isPlaying")
      .Property<&Animation::playAutomatically, &Animation::SetPlayAutomatically>("playAutomatically")
      .Property("wrapMode", [](const Animation& a) { return static_cast<int64_t>(a.wrapMode()); },
                [](Animation& a, int64_t v) { a.SetWrapMode(WrapArg(v)); })
      .Property("clip", [](const Animation& a) { return a.clip(); })
      .Method("GetClipCount", +[](const Animation& a) { return a.GetClipCount(); })
      .Method("GetClip", +[](const Animation& a, std::string_view n) { return a.GetClip(n); })
      .Method("GetState", +[](const Animation& a, std::string_view n) { return a.GetState(n); })
      .Method("AddClipJson", +[](Animation& a, std::string json) {
        // This overload files the clip under the name found in the JSON and returns that name, so
        // a script can play a clip without knowing its name beforehand.
        auto clip = ClipArg(json);
        // The name must be taken before the move below, which may leave the pointer empty.
        std::string name = clip->GetName();
        a.AddClip(std::move(clip));
        return name;
      })
      .Method("AddClipJson", +[](Animation& a, std::string json, std::string name) {
        // Here the caller's name is used for the registration. It is passed without a move because
        // it is also the return value.
        a.AddClip(ClipArg(json), name);
        return name;
      })
      .Method("SetDefaultClip", +[](Animation& a, std::string_view n) {
        // The default clip is chosen among the clips that already have a state. An unknown name
        // returns false and leaves the current default as it was.
        AnimationState* s = a.GetState(n);
        if (!s) return false;
        a.SetClip(s->clipShared());
        return true;
      })
      .Method("RemoveClip", +[](Animation& a, std::string_view n) { a.RemoveClip(n); })
      .Method("Play", +[](Animation& a) { return a.Play(); })
      .Method("Play", +[](Animation& a, std::string_view n) { return a.Play(n); })
      .Method("PlayFrom", +[](Animation& a, std::string_view n, float t) { return a.PlayFrom(n, t); })
      .Method("CrossFade", +[](Animation& a, std::string_view n) { return a.CrossFade(n); })
      .Method("CrossFade", +[](Animation& a, std::string_view n, float f) { return a.CrossFade(n, f); })
      .Method("Stop", +[](Animation& a) { a.Stop(); })
      .Method("Stop", +[](Animation& a, std::string_view n) { a.Stop(n); })
      .Method("Rewind", +[](Animation& a) { a.Rewind(); })
      .Method("IsPlaying", +[](const Animation& a, std::string_view n) { return a.IsPlaying(n); })
      .Method("Sample", +[](Animation& a) { a.Sample(); })
      // fn(functionName, stringParameter, floatParameter, intParameter, stateName); nil clears it.
      .Method("SetEventListener", +[](Animation& a, FunctionRef fn) {
        // A nil function clears the listener outright, so no wrapper around an empty reference is
        // ever installed.
        if (fn.IsEmpty()) return a.SetEventListener(nullptr);
        // The reference is captured by value, so the wrapper holds its own copy of it for as long
        // as the listener is kept.
        a.SetEventListener([fn](const AnimationEvent& e, AnimationState& s) {
          luabind::CallResult r = fn.Call(e.functionName, e.stringParameter, e.floatParameter, e.intParameter, s.name());
          // A script error is logged with its traceback and goes no further, so one failing
          // listener does not raise out of the event dispatch.
          if (!r) engine::Log::Exception("[Animation] event listener failed: " + r.error, r.traceback);
        });
      });

  // AddStateJson parses through ClipArg first, so a bad clip raises before AddState runs and no
  // state is added for it.
  luabind::Class<Animator>("Engine.Animator")
      .Base<engine::Behaviour>()
      .Property<&Animator::currentState>("currentState")
      .Property<&Animator::normalizedTime>("normalizedTime")
      .Property<&Animator::speed, &Animator::SetSpeed>("speed")
      .Method("HasState", +[](const Animator& a, std::string_view n) { return a.HasState(n); })
      .Method("AddStateJson", +[](Animator& a, std::string name, std::string json) { a.AddState(std::move(name), ClipArg(json)); })
      .Method("Play", +[](Animator& a, std::string_view n) { return a.Play(n); })
      .Method("Play", +[](Animator& a, std::string_view n, float t) { return a.Play(n, t); });
}
