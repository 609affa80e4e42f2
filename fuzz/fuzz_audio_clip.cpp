// Clip decoding on arbitrary bytes: never a crash; a decoded clip is consistent.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/audio/AudioClip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto clip = engine::audio::AudioClip::Decode(std::span<const uint8_t>(data, size), "fuzz", &error);
  if (clip && (clip->channels() < 1 || clip->channels() > 2 || clip->samples() < 0)) std::abort();
  if (!clip && error.empty()) std::abort();
  return 0;
}
