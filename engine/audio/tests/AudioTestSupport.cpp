/*
 * Builds WAV bytes and runs the engine for the audio tests. SetUp resets the engine and starts the
 * null output, Step advances engine frames, and TearDown resets the engine before it stops the
 * output.
 */
#include "AudioTestSupport.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace engine::audio::test {

namespace {
// Low byte first, as RIFF requires, whatever the host's byte order.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
}  // namespace

std::vector<uint8_t> MakeWav(int format, int bits, int channels, int rate, const std::vector<float>& samples) {
  std::vector<uint8_t> data;
  for (float s : samples) {
    // Float samples are written as 32 bits whatever `bits` says, so callers pass 32 to keep the
    // header in step.
    if (format == 3) {
      uint32_t u;
      std::memcpy(&u, &s, 4);
      Put32(data, u);
    } else if (bits == 8) {
      // 8-bit WAV is unsigned around 128: 0.5 becomes 64 + 128 = 192.
      data.push_back(uint8_t(std::lround(s * 127.f) + 128));
    } else if (bits == 16) {
      Put16(data, uint16_t(int16_t(std::lround(s * 32767.f))));
    } else if (bits == 24) {
      int32_t v = int32_t(std::lround(s * 8388607.f));
      data.push_back(uint8_t(v));
      data.push_back(uint8_t(v >> 8));
      data.push_back(uint8_t(v >> 16));
    } else {
      // Scaled in double: as a float, 2147483647 rounds up to 2^31, which would overflow for a
      // sample of 1.
      Put32(data, uint32_t(int32_t(std::llround(double(s) * 2147483647.0))));
    }
  }
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  // Counts what follows this field: "WAVE", the fmt header and body, the data header and the
  // samples.
  Put32(b, uint32_t(4 + 8 + 16 + 8 + data.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, uint32_t(format));
  Put16(b, uint32_t(channels));
  Put32(b, uint32_t(rate));
  Put32(b, uint32_t(rate * channels * bits / 8));
  Put16(b, uint32_t(channels * bits / 8));
  Put16(b, uint32_t(bits));
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void AudioTest::SetUp() {
  Engine::Reset();
  Log::Reset();
  Log::SetConsoleEnabled(false);
  Application::SetPlaying(true);
  m_out = dynamic_cast<NullAudioOutput*>(&StartOutput(false));
  ASSERT_NE(m_out, nullptr);
}

void AudioTest::TearDown() {
  Engine::Reset();
  StopOutput();
}

void AudioTest::Step(int frames, float dt) {
  for (int i = 0; i < frames; ++i) Engine::Instance().Step(dt);
}

}  // namespace engine::audio::test
