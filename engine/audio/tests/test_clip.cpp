// Clip decoding: WAV sample formats, Ogg Vorbis, resampling, and clean failures.
#include <gtest/gtest.h>

#include <cmath>

#include "AudioTestSupport.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioClip_private.h"
#include "engine/audio/Mixer.h"

namespace engine::audio::test {
namespace {

// Six values, so the same data reads as 6 mono frames or 3 stereo frames.
const std::vector<float> kRamp = {0.f, 0.5f, -0.5f, 0.25f, -1.f, 0.75f};

// Round trip through MakeWav: each case writes the ramp in one format and must read back the same
// values, channel count and rate.
TEST(ClipDecode, WavSampleFormatsDecodeToTheSameValues) {
  struct Case {
    int format, bits, channels;
    float tolerance;
  } cases[] = {{1, 8, 1, 1.f / 100}, {1, 8, 2, 1.f / 100}, {1, 16, 1, 1e-4f}, {1, 16, 2, 1e-4f},
               {1, 24, 2, 1e-6f},    {1, 32, 1, 1e-6f},    {3, 32, 1, 0.f},    {3, 32, 2, 0.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " bits " + std::to_string(c.bits) + " channels " +
                 std::to_string(c.channels));
    PcmData pcm;
    std::string error;
    ASSERT_TRUE(DecodeWav(MakeWav(c.format, c.bits, c.channels, 8000, kRamp), pcm, &error)) << error;
    EXPECT_EQ(pcm.channels, c.channels);
    EXPECT_EQ(pcm.frequency, 8000);
    ASSERT_EQ(pcm.samples.size(), kRamp.size());
    // The extra 1/32767 leaves room for a decoder that divides by 32768 where MakeWav multiplied
    // by 32767. It applies to the float cases too, whose own tolerance is 0.
    for (size_t i = 0; i < kRamp.size(); ++i) EXPECT_NEAR(pcm.samples[i], kRamp[i], c.tolerance + 1.f / 32767) << i;
  }
}

TEST(ClipDecode, ClipAtOutputRateKeepsItsSamplesAndLength) {
  std::string error;
  auto clip = AudioClip::Decode(MakeWav(3, 32, 2, kOutputRate, kRamp), "ramp", &error);
  ASSERT_TRUE(clip) << error;
  EXPECT_EQ(clip->GetName(), "ramp");
  EXPECT_EQ(clip->channels(), 2);
  EXPECT_EQ(clip->samples(), 3);
  EXPECT_EQ(clip->frequency(), kOutputRate);
  // Compared exactly: at the output rate no interpolation may touch the samples.
  for (size_t i = 0; i < kRamp.size(); ++i) EXPECT_EQ(clip->data()[i], kRamp[i]);
}

TEST(ClipDecode, ResamplingKeepsDurationAndInterpolates) {
  // 1 kHz ramp 0, 1, 2, ... / 10 resampled to 48 kHz: 48 output frames per input frame.
  std::vector<float> in;
  for (int i = 0; i < 10; ++i) in.push_back(i / 10.f);
  auto clip = AudioClip::Create("r", in, 1, 1000);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->sourceFrequency(), 1000);
  // 10 input frames times 48 is 480, which at 48 kHz is still the 0.01 s of the source.
  EXPECT_EQ(clip->samples(), 480);
  EXPECT_NEAR(clip->length(), 0.01f, 1e-6);
  EXPECT_NEAR(clip->data()[24], 0.05f, 1e-6);  // halfway between 0 and 0.1
  // Output frame 144 falls exactly on input frame 3, so it must equal that sample.
  EXPECT_NEAR(clip->data()[48 * 3], 0.3f, 1e-6);
}

TEST(ClipDecode, OggMonoAndStereoDecodeWithTheirLength) {
  std::string error;
  auto mono = AudioClip::Decode(ReadFileBytes("tests/data/tone_mono_22k.ogg"), "m", &error);
  ASSERT_TRUE(mono) << error;
  EXPECT_EQ(mono->channels(), 1);
  EXPECT_EQ(mono->sourceFrequency(), 22050);
  // The tolerance of 0.002 s is about 44 frames at 22050 Hz.
  EXPECT_NEAR(mono->length(), 0.25f, 0.002f);
  auto stereo = AudioClip::Decode(ReadFileBytes("tests/data/tone_stereo_48k.ogg"), "s", &error);
  ASSERT_TRUE(stereo) << error;
  EXPECT_EQ(stereo->channels(), 2);
  EXPECT_EQ(stereo->samples(), 4800);
  // A 0.5-amplitude tone: the peak is near 0.5, never silence or overflow.
  float peak = 0;
  // samples() counts frames, so the interleaved stereo data holds twice as many floats.
  for (int64_t i = 0; i < stereo->samples() * 2; ++i) peak = std::max(peak, std::fabs(stereo->data()[i]));
  EXPECT_GT(peak, 0.4f);
  EXPECT_LT(peak, 0.6f);
}

// Each case damages one thing and expects a null clip plus an error containing the given text. The
// edits index the header MakeWav writes: 8 is "WAVE", 20 the format, 22 the channels, 24 to 27 the
// rate, 32 the block alignment and 34 the bits. Cutting to 36 bytes ends right after the fmt
// chunk; cutting to 30 leaves 10 of its 16 body bytes.
TEST(ClipDecode, BadBytesFailWithAReason) {
  // Gives `edit` a fresh valid file each time, so the cases don't affect one another.
  auto wav = [](auto edit) {
    auto b = MakeWav(1, 16, 1, 8000, kRamp);
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "neither Ogg Vorbis nor WAV"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "neither Ogg Vorbis nor WAV"},
      {"corrupt ogg header", ReadFileBytes("tests/data/corrupt_header.ogg"), "Ogg Vorbis"},
      {"truncated ogg", ReadFileBytes("tests/data/truncated.ogg"), "Ogg Vorbis"},
      {"riff not wave", wav([](auto& b) { b[8] = 'X'; }), "not a RIFF WAVE"},
      {"adpcm", wav([](auto& b) { b[20] = 2; }), "not PCM or float"},
      {"three channels", wav([](auto& b) { b[22] = 3; }), "3 channels"},
      {"zero rate", wav([](auto& b) { b[24] = b[25] = b[26] = b[27] = 0; }), "sample rate 0"},
      {"12-bit", wav([](auto& b) { b[34] = 12; }), "12 bits"},
      {"block align", wav([](auto& b) { b[32] = 7; }), "block alignment"},
      {"no data chunk", wav([](auto& b) { b.resize(36); }), "no data chunk"},
      {"fmt cut short", wav([](auto& b) { b.resize(30); }), "format chunk is truncated"},
  };
  for (auto& c : cases) {
    std::string error;
    // EXPECT rather than ASSERT, so one failing case doesn't hide the rest.
    EXPECT_EQ(AudioClip::Decode(c.bytes, "x", &error), nullptr) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ClipDecode, CutOffWavDataKeepsTheWholeFramesPresent) {
  auto b = MakeWav(1, 16, 2, 8000, kRamp);  // 3 frames of 4 bytes
  // The header still announces 12 data bytes but 9 remain: two whole frames of 4 bytes, so 4
  // samples, and one byte left over.
  b.resize(b.size() - 3);                   // the last frame is cut
  PcmData pcm;
  std::string error;
  ASSERT_TRUE(DecodeWav(b, pcm, &error)) << error;
  EXPECT_EQ(pcm.samples.size(), 4u);
}

TEST(ClipDecode, CreateRejectsBadShapes) {
  std::string error;
  EXPECT_EQ(AudioClip::Create("x", kRamp, 3, 8000, &error), nullptr);
  EXPECT_NE(error.find("1 or 2 channels"), std::string::npos);
  // A rate of 0 has no duration to resample from, so it is refused like the channel count above.
  EXPECT_EQ(AudioClip::Create("x", kRamp, 1, 0, &error), nullptr);
}

TEST(ClipDecode, DestroyingAClipFreesItsSamples) {
  auto clip = AudioClip::Create("x", kRamp, 1, kOutputRate);
  // The shared pointer still owns the C++ object, so it can be queried after Destroy, but it
  // counts as null and reports no frames.
  Object::Destroy(clip.get());
  EXPECT_TRUE(IsNull(clip.get()));
  EXPECT_EQ(clip->samples(), 0);
}

}  // namespace
}  // namespace engine::audio::test
