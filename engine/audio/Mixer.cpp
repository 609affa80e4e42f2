/*
 * Sums the playing sources into one stereo buffer and clamps the result. Mix cuts a request into
 * pieces that fit m_accum, and MixBlock has each playing source add itself, scaled by its volume
 * and the listener's gain.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"

namespace engine::audio {

// Never destroyed: sources still alive at exit unregister from it.
Mixer& Mixer::Instance() {
  static Mixer* mixer = new Mixer();
  return *mixer;
}

Mixer::Mixer() { m_sources.reserve(64); }

void Mixer::Register(AudioSource* source) { m_sources.push_back(source); }

void Mixer::Unregister(AudioSource* source) {
  m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void Mixer::Mix(float* out, int frames) {
  while (frames > 0) {
    // 3000 frames become blocks of 1024, 1024 and 952.
    int n = std::min(frames, kMaxBlockFrames);
    MixBlock(out, n);
    out += n * kOutputChannels;
    frames -= n;
    m_mixedFrames += n;
  }
}

void Mixer::MixBlock(float* out, int frames) {
  const int count = frames * kOutputChannels;
  std::memset(m_accum, 0, sizeof(float) * count);
  // Skipping the sources holds their positions; a gain of 0 would still advance them.
  if (!AudioListener::pause()) {
    const float gain = AudioListener::EffectiveGain();
    // By index: a source never adds or removes sources while mixing.
    for (size_t i = 0; i < m_sources.size(); ++i) {
      AudioSource* s = m_sources[i];
      if (s->isPlaying()) s->MixInto(m_accum, frames, s->volume() * gain);
    }
  }
  // Clamped only after the last source, so a passing peak is not cut.
  for (int i = 0; i < count; ++i) out[i] = std::clamp(m_accum[i], -1.f, 1.f);
}

}  // namespace engine::audio
