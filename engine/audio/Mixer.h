#pragma once
// Mixes every playing source into interleaved stereo float blocks at the output
// rate. The mixing path allocates nothing: the source list only changes when a
// source is created or destroyed, and the work buffer is fixed.
#include <cstdint>
#include <vector>

namespace engine::audio {

constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr int kMaxBlockFrames = 1024;

class AudioSource;

class Mixer {
 public:
  static Mixer& Instance();

  // Writes `frames` stereo frames to `out` (2 * frames floats), advancing every
  // playing source; the sum is clamped to [-1, 1]. Silence without an enabled
  // listener (sources still advance).
  void Mix(float* out, int frames);
  // Frames mixed since start (for diagnostics and tests).
  int64_t MixedFrames() const { return m_mixedFrames; }

  // Engine use: AudioSource registers itself for its lifetime.
  void Register(AudioSource* source);
  void Unregister(AudioSource* source);
  int SourceCount() const { return static_cast<int>(m_sources.size()); }

 private:
  Mixer();
  void MixBlock(float* out, int frames);

  std::vector<AudioSource*> m_sources;
  float m_accum[kMaxBlockFrames * kOutputChannels];
  int64_t m_mixedFrames = 0;
};

}  // namespace engine::audio
