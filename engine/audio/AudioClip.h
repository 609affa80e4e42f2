#pragma once
// Decoded sound: interleaved 32-bit float frames (mono or stereo) at the
// mixer's output rate. Clips come from Ogg Vorbis or WAV bytes (PCM 8/16/24/32
// bit or 32-bit float) and are resampled on decode; tests build them from samples.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Object.h"

namespace engine::audio {

// Leaves new elements uninitialised: decoders overwrite every sample they add,
// so growing a buffer costs no extra pass over tens of megabytes.
template <class T>
struct NoInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = NoInitAllocator<U>;
  };
  NoInitAllocator() = default;
  template <class U>
  NoInitAllocator(const NoInitAllocator<U>&) {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using SampleBuffer = std::vector<float, NoInitAllocator<float>>;

class AudioClip final : public Object {
 public:
  // A clip of `channels` (1 or 2) interleaved at `frequency`, resampled to the
  // output rate. Null with `error` set for bad arguments.
  static std::shared_ptr<AudioClip> Create(std::string name, std::span<const float> interleaved, int channels,
                                           int frequency, std::string* error = nullptr);
  // Ogg Vorbis ("OggS") or RIFF WAVE bytes; null with `error` set when they do not decode.
  static std::shared_ptr<AudioClip> Decode(std::span<const uint8_t> bytes, std::string name, std::string* error);

  const char* TypeName() const override { return "AudioClip"; }
  ~AudioClip() override;
  // Sample bytes held by all live clips (memory reports).
  static size_t LiveBytes();

  int channels() const { return m_channels; }
  // Rate of the stored frames (the output rate) and of the file it came from.
  int frequency() const { return m_frequency; }
  int sourceFrequency() const { return m_sourceFrequency; }
  int64_t samples() const { return m_frames; }  // frames per channel
  float length() const { return m_frequency ? static_cast<float>(static_cast<double>(m_frames) / m_frequency) : 0.f; }
  const float* data() const { return m_data.data(); }

 protected:
  // Frees the samples at once; sources playing the clip stop on their next block.
  void OnDestroyRequested(bool immediate) override;

 private:
  AudioClip();
  friend struct ClipBuilder;

  SampleBuffer m_data;
  int64_t m_frames = 0;
  int m_channels = 0;
  int m_frequency = 0;
  int m_sourceFrequency = 0;
};

}  // namespace engine::audio
