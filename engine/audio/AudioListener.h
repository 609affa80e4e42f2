#pragma once
// The ear of the scene. Output is heard only while an enabled listener is on an
// active object; `volume` scales everything and `pause` silences and holds
// every source.
#include "engine/core/Component.h"

namespace engine::audio {

class AudioListener : public Behaviour {
 public:
  AudioListener();
  ~AudioListener() override;
  const char* TypeName() const override { return "AudioListener"; }

  static float volume();
  static void SetVolume(float v);  // clamped to [0, 1]
  static bool pause();
  static void SetPause(bool paused);
  // The gain applied to the mix: 0 without an active enabled listener.
  static float EffectiveGain();
  static int ActiveCount();
};

}  // namespace engine::audio
