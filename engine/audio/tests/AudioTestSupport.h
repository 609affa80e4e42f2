#pragma once
// Shared helpers of the audio tests: WAV bytes built in memory, and a fixture
// that runs the null output with capture so tests read back what was mixed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/AudioOutput.h"

namespace engine::audio::test {

// A RIFF WAVE file: `format` 1 (PCM) or 3 (float), samples interleaved in [-1, 1].
std::vector<uint8_t> MakeWav(int format, int bits, int channels, int rate, const std::vector<float>& samples);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Steps `frames` engine frames of `dt` seconds.
  void Step(int frames = 1, float dt = 1.f / 60.f);
  NullAudioOutput& Out() { return *m_out; }

  NullAudioOutput* m_out = nullptr;
};

}  // namespace engine::audio::test
