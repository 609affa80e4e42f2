#pragma once
// Decoder internals shared by AudioClip.cpp, its tests and the benchmarks.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/AudioClip.h"

namespace engine::audio {

struct PcmData {
  SampleBuffer samples;  // interleaved
  int channels = 0;
  int frequency = 0;
};

bool DecodeWav(std::span<const uint8_t> bytes, PcmData& out, std::string* error);
bool DecodeOgg(std::span<const uint8_t> bytes, PcmData& out, std::string* error);
// Linear-interpolation resampling of interleaved frames from `from` Hz to `to` Hz.
SampleBuffer Resample(const SampleBuffer& in, int channels, int from, int to);

}  // namespace engine::audio
