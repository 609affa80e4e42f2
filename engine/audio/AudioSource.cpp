/*
 * Runs a three-state player (stopped, playing, paused) whose position counts frames of its clip.
 * Play sets the state and asks for an output; the mixer, which knows a source from construction to
 * destruction, then calls MixInto to add samples and move the position on. The clip is looked up
 * again at each use, so one destroyed between two blocks ends playback instead of being read. A
 * static initializer at the end makes the components available by name.
 */
#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"
#include "engine/core/ComponentRegistry.h"

namespace engine::audio {

AudioSource::AudioSource() { Mixer::Instance().Register(this); }
AudioSource::~AudioSource() { Mixer::Instance().Unregister(this); }

void AudioSource::SetClip(AudioClip* clip) {
  // Setting the same clip again keeps the state and the position; a different one stops and
  // rewinds.
  if (clip != m_clip.Get()) Stop();
  m_clip = clip;
  m_keepClip.reset();
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  // The raw overload drops the old m_keepClip. The by-value argument holds the new clip meanwhile,
  // so passing the clip already kept cannot free it in between.
  SetClip(clip.get());
  m_keepClip = std::move(clip);
}

void AudioSource::Play() {
  AudioClip* c = m_clip.Get();
  if (!c || IsDestroyed() || !isActiveAndEnabled()) return;
  // Playing again restarts; a paused source resumes; a stopped one starts at its set position.
  if (m_state == State::Playing || m_position >= c->samples()) m_position = 0;
  m_state = State::Playing;
  EnsureOutput();
}

void AudioSource::Stop() {
  m_state = State::Stopped;
  m_position = 0;
}

void AudioSource::Pause() {
  if (m_state == State::Playing) m_state = State::Paused;
}

void AudioSource::UnPause() {
  if (m_state == State::Paused) m_state = State::Playing;
}

// NaN is handled first because clamp would let it through: its comparisons are all false.
void AudioSource::SetVolume(float v) { m_volume = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f); }

float AudioSource::time() const {
  AudioClip* c = m_clip.Get();
  return c && c->frequency() ? static_cast<float>(static_cast<double>(m_position) / c->frequency()) : 0.f;
}

void AudioSource::SetTime(float seconds) {
  AudioClip* c = m_clip.Get();
  if (!c || !std::isfinite(seconds)) return;
  // Rounds to the nearest frame: 0.5 s at 48000 gives frame 24000.
  SetTimeSamples(static_cast<int64_t>(std::llround(static_cast<double>(seconds) * c->frequency())));
}

void AudioSource::SetTimeSamples(int64_t frames) {
  AudioClip* c = m_clip.Get();
  if (!c) return;
  // The highest position is the last frame. The inner max keeps the upper bound at 0 for an empty
  // clip, since clamp needs low <= high.
  m_position = std::clamp<int64_t>(frames, 0, std::max<int64_t>(c->samples() - 1, 0));
}

void AudioSource::OnEnable() {
  if (m_playOnAwake && m_clip.Get()) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::MixInto(float* accum, int frames, float gain) {
  AudioClip* c = m_clip.Get();
  // The empty check also protects the loop below: a looping clip of 0 frames would give n = 0 and
  // never finish.
  if (!c || c->samples() == 0) {
    Stop();
    return;
  }
  // Mute zeroes the gain rather than returning, so the position still advances.
  if (m_mute) gain = 0.f;
  const float* data = c->data();
  const int64_t total = c->samples();
  const bool stereo = c->channels() == 2;
  int done = 0;
  while (done < frames) {
    if (m_position >= total) {
      if (!m_loop) {
        Stop();
        return;
      }
      m_position = 0;
    }
    // A run ends at the block's end or the clip's, whichever is nearer: a looped 300-frame clip
    // fills 800 frames as 300 + 300 + 200.
    int n = static_cast<int>(std::min<int64_t>(frames - done, total - m_position));
    float* out = accum + 2 * done;
    if (gain != 0.f) {
      if (stereo) {
        const float* in = data + 2 * m_position;
        for (int i = 0; i < 2 * n; ++i) out[i] += in[i] * gain;
      } else {
        const float* in = data + m_position;
        for (int i = 0; i < n; ++i) {
          float v = in[i] * gain;
          out[2 * i] += v;
          out[2 * i + 1] += v;
        }
      }
    }
    m_position += n;
    done += n;
  }
  // A clip ending exactly on the block's edge stops or wraps now, not one block later.
  if (m_position >= total) {
    if (m_loop) m_position = 0;
    else Stop();
  }
}

}  // namespace engine::audio

namespace engine::audio {
namespace {
// Template fields of the player and the listener.
const bool g_registered = [] {
  ComponentRegistry::Register<AudioSource>("AudioSource")
      .Property<bool>("loop", [](const AudioSource& s) { return s.loop(); }, [](AudioSource& s, bool v) { s.SetLoop(v); })
      .Property<float>("volume", [](const AudioSource& s) { return s.volume(); },
                       [](AudioSource& s, float v) { s.SetVolume(v); })
      .Property<bool>("mute", [](const AudioSource& s) { return s.mute(); }, [](AudioSource& s, bool v) { s.SetMute(v); })
      .Property<bool>("playOnAwake", [](const AudioSource& s) { return s.playOnAwake(); },
                      [](AudioSource& s, bool v) { s.SetPlayOnAwake(v); });
  ComponentRegistry::Register<AudioListener>("AudioListener");
  return true;
}();
}  // namespace
}  // namespace engine::audio
