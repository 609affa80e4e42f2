#pragma once
// A player of one clip on a scene object: play, stop, pause, loop, volume, mute
// and a read/write play position. Playback advances as the output pulls mixed
// audio; disabling the component stops it, enabling it again replays the clip
// when playOnAwake is set.
#include <cstdint>
#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

namespace engine::audio {

class AudioSource : public Behaviour {
 public:
  AudioSource();
  ~AudioSource() override;
  const char* TypeName() const override { return "AudioSource"; }

  // The clip is held weakly (assets belong to their cache): a destroyed clip
  // stops the source. The shared form also keeps the clip alive.
  AudioClip* clip() const { return m_clip.Get(); }
  void SetClip(AudioClip* clip);
  void SetClip(std::shared_ptr<AudioClip> clip);

  // Restarts a playing source, resumes a paused one, starts a stopped one at its
  // position (0 unless set); nothing without a clip or while not active and enabled. Starts the null output when none runs.
  void Play();
  void Stop();
  void Pause();
  void UnPause();
  // Playing and not paused.
  bool isPlaying() const { return m_state == State::Playing; }
  bool isPaused() const { return m_state == State::Paused; }

  bool loop() const { return m_loop; }
  void SetLoop(bool loop) { m_loop = loop; }
  float volume() const { return m_volume; }
  void SetVolume(float v);  // clamped to [0, 1]
  bool mute() const { return m_mute; }
  void SetMute(bool mute) { m_mute = mute; }
  bool playOnAwake() const { return m_playOnAwake; }
  void SetPlayOnAwake(bool v) { m_playOnAwake = v; }

  // Seconds and frames into the clip.
  float time() const;
  void SetTime(float seconds);
  int64_t timeSamples() const { return m_position; }
  void SetTimeSamples(int64_t frames);

  // Mixer use: adds up to `frames` frames times `gain` to `accum` (stereo) and
  // advances; stops at the clip's end unless looping.
  void MixInto(float* accum, int frames, float gain);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  enum class State : uint8_t { Stopped, Playing, Paused };
  ObjectRef<AudioClip> m_clip;
  std::shared_ptr<AudioClip> m_keepClip;
  int64_t m_position = 0;
  float m_volume = 1.f;
  State m_state = State::Stopped;
  bool m_loop = false;
  bool m_mute = false;
  bool m_playOnAwake = true;
};

}  // namespace engine::audio
