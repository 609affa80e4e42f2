// Script binding: CS.PlayingAudioClip with CS.AudioEventType and CS.TweenTrigger.
#include <string>

#include "client/scene/PlayingAudioClip.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {

// Scripts pass plain integers, and casting one outside 0 to 3 would give a value that no
// enumerator names. The upper bound has to grow along with the enum.
AudioEventType EventType(int64_t v) {
  if (v < 0 || v > 3) throw luabind::detail::ArgError{2, "AudioEventType", "integer " + std::to_string(v)};
  return static_cast<AudioEventType>(v);
}
// arg is the position reported in the error, counting the object itself as 1: the trigger is 4 in
// PlaySound(type, pos, trigger) and 2 in PlayTweenSound(trigger, pos).
TweenTrigger Trigger(int64_t v, int arg) {
  if (v < 0 || v > 1) throw luabind::detail::ArgError{arg, "TweenTrigger", "integer " + std::to_string(v)};
  return static_cast<TweenTrigger>(v);
}

}  // namespace

// The overloaded methods are bound through lambdas that name one overload each. The typed
// PlaySound forms differ in their third argument, a string, a Vector3 or a Vector2, which decides
// how AudioEventArgs is filled. Enum members are exposed as integers, and assignments to them pass
// the same range checks as the calls. m_playingSoundIds has no setter, so scripts cannot replace
// the list that OnDestroy works through.
LUABIND_REGISTER(PlayingAudioClip) {
  luabind::Enum<AudioEventType>("AudioEventType")
      .Value("Normal", AudioEventType::Normal)
      .Value("Tween", AudioEventType::Tween)
      .Value("Animation", AudioEventType::Animation)
      .Value("Spine", AudioEventType::Spine);
  luabind::Enum<TweenTrigger>("TweenTrigger").Value("Start", TweenTrigger::Start).Value("End", TweenTrigger::End);

  luabind::Class<PlayingAudioClip>("PlayingAudioClip")
      .Base<engine::Behaviour>()
      .Method("PlaySound", [](PlayingAudioClip& c) { c.PlaySound(); })
      // Spine and Animation pass the animation name; Tween the position and the trigger.
      .Method("PlaySound",
              [](PlayingAudioClip& c, int64_t type, const std::string& name) {
                // The position and trigger are fillers here, since the Spine and Animation cases
                // read only the name.
                c.PlaySound(EventType(type), AudioEventArgs{name, {}, TweenTrigger::Start});
              })
      .Method("PlaySound",
              [](PlayingAudioClip& c, int64_t type, engine::Vector3 pos, int64_t trigger) {
                // Both conversions finish before PlaySound is entered, so a bad type or trigger
                // raises an error and plays nothing.
                c.PlaySound(EventType(type), AudioEventArgs{"", pos, Trigger(trigger, 4)});
              })
      .Method("PlaySound",
              [](PlayingAudioClip& c, int64_t type, engine::Vector2 pos, int64_t trigger) {
                // With z set to 0, a 2D position matches only a component whose tweenPos.z is 0 to
                // within the tolerance.
                c.PlaySound(EventType(type), AudioEventArgs{"", engine::Vector3(pos.x, pos.y, 0), Trigger(trigger, 4)});
              })
      .Method("PlayTweenSound",
              [](PlayingAudioClip& c, int64_t trigger, engine::Vector3 pos) { c.PlayTweenSound(Trigger(trigger, 2), pos); })
      .Method("PlayTweenSound",
              [](PlayingAudioClip& c, int64_t trigger, engine::Vector2 pos) { c.PlayTweenSound(Trigger(trigger, 2), pos); })
      .Method<&PlayingAudioClip::PlayAnimationSound>("PlayAnimationSound")
      .Method("PlaySpineSound", [](PlayingAudioClip& c, const std::string& a) { c.PlaySpineSound(a); })
      .Method("PlaySpineSound",
              [](PlayingAudioClip& c, const std::string& a, const std::string& clip) { c.PlaySpineSound(a, clip); })
      .Field<&PlayingAudioClip::m_audioName>("m_audioName")
      .Property("playingType", [](const PlayingAudioClip& c) { return static_cast<int64_t>(c.playingType); },
                [](PlayingAudioClip& c, int64_t v) { c.playingType = EventType(v); })
      .Field<&PlayingAudioClip::tweenPos>("tweenPos")
      .Property("tweenTrigger", [](const PlayingAudioClip& c) { return static_cast<int64_t>(c.tweenTrigger); },
                [](PlayingAudioClip& c, int64_t v) { c.tweenTrigger = Trigger(v, 3); })
      .Field<&PlayingAudioClip::spineAnimationName>("spineAnimationName")
      .Property("m_playingSoundIds", [](const PlayingAudioClip& c) { return c.PlayingSoundIds(); });
}

}  // namespace hearth
