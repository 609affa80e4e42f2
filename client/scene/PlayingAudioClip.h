#pragma once
// Plays a configured sound effect when its object's tween, animation or
// skeletal animation reaches a point, and stops the sounds it started when the
// object is destroyed. The sound name maps to "Assets/Res/Audio/<name>.ogg".
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace hearth {

enum class AudioEventType : int32_t { Normal = 0, Tween = 1, Animation = 2, Spine = 3 };
enum class TweenTrigger : int32_t { Start = 0, End = 1 };

// What a trigger passes: the animation name (Animation, Spine) or the tween
// position and trigger point (Tween).
struct AudioEventArgs {
  std::string name;
  engine::Vector3 position;
  TweenTrigger trigger = TweenTrigger::Start;
};

class PlayingAudioClip : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "PlayingAudioClip"; }

  void PlaySound();
  void PlaySound(AudioEventType aType, const AudioEventArgs& args);
  // These call PlaySound(type, args) on every PlayingAudioClip of this object.
  void PlayTweenSound(TweenTrigger trigger, engine::Vector3 pos);
  void PlayTweenSound(TweenTrigger trigger, engine::Vector2 pos) { PlayTweenSound(trigger, engine::Vector3(pos.x, pos.y, 0)); }
  void PlaySpineSound(const std::string& aniName);
  // The clip name has no effect on which sound plays.
  void PlaySpineSound(const std::string& aniName, const std::string& clipName);
  // This component only.
  void PlayAnimationSound(const std::string& clipName);

  const std::vector<int32_t>& PlayingSoundIds() const { return m_playingSoundIds; }

  std::string m_audioName;
  AudioEventType playingType = AudioEventType::Normal;
  engine::Vector3 tweenPos;
  TweenTrigger tweenTrigger = TweenTrigger::Start;
  std::string spineAnimationName;

 protected:
  void OnDestroy() override;

 private:
  void PlayAll(AudioEventType type, const AudioEventArgs& args);
  std::vector<int32_t> m_playingSoundIds;
};

}  // namespace hearth
