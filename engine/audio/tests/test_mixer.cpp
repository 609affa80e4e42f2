// Sources, listener, mixer and the null output, read back through capture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "AudioTestSupport.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/core/GameObject.h"

namespace engine::audio::test {
namespace {

// A constant signal lets any one output sample show the gain applied. Creating it at the output
// rate keeps the frame count as given, with no resampling.
std::shared_ptr<AudioClip> Constant(float value, int frames, int channels = 1) {
  std::vector<float> s(size_t(frames) * channels, value);
  return AudioClip::Create("const", s, channels, kOutputRate);
}

class MixerTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // Listener volume and pause are static, so a value left by an earlier test would carry over
    // without this.
    AudioListener::SetVolume(1);
    AudioListener::SetPause(false);
    m_host = GameObject::Create("host");
    m_listener = m_host->AddComponent<AudioListener>();
  }
  AudioSource* Source(std::shared_ptr<AudioClip> clip, bool loop = false) {
    auto* s = GameObject::Create("src")->AddComponent<AudioSource>();
    s->SetClip(std::move(clip));
    s->SetLoop(loop);
    return s;
  }
  // Captured audio is interleaved, so the second value from the end is the left sample of the last
  // frame. -9 lies outside the mixer's [-1, 1], so an empty capture cannot pass for a mixed value.
  float LastLeft() const { return m_out->Captured().empty() ? -9.f : m_out->Captured().end()[-2]; }
  GameObject* m_host = nullptr;
  AudioListener* m_listener = nullptr;
};

TEST_F(MixerTest, NullOutputMixesExactlyTheFramesOfTheDeltas) {
  Step(60, 1.f / 60.f);
  // One step of 1/60 s is 800 frames, the unit behind most counts in these tests.
  EXPECT_EQ(Out().PumpedFrames(), 48000);
  Step(3, 0.0105f);  // 504 frames each, the fraction carried
  EXPECT_EQ(Out().PumpedFrames(), 48000 + 1512);
  // A delta of 0 must mix nothing, so the total stays put.
  Step(1, 0.f);
  EXPECT_EQ(Out().PumpedFrames(), 49512);
}

TEST_F(MixerTest, SoundPlaysForItsLengthThenStops) {
  auto* s = Source(Constant(0.5f, 4800));  // 0.1 s
  s->Play();
  EXPECT_TRUE(s->isPlaying());
  Step(5);  // 4000 frames
  EXPECT_TRUE(s->isPlaying());
  EXPECT_NEAR(s->time(), 4000.f / 48000, 1e-6);
  Step(1);  // 4800: exactly the end
  // The sixth step ends exactly on the clip's last frame. MixInto checks for the end again after
  // its loop, so the source stops in this step and not in the next.
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->timeSamples(), 0);
}

TEST_F(MixerTest, VolumesScaleTheMixedSamples) {
  Out().Capture(4800);
  auto* s = Source(Constant(0.5f, 48000));
  s->SetVolume(0.4f);
  s->Play();
  Step();
  // 0.5 * 0.4 = 0.2; halving the listener volume below gives 0.1.
  EXPECT_FLOAT_EQ(LastLeft(), 0.2f);
  AudioListener::SetVolume(0.5f);
  Step();
  EXPECT_FLOAT_EQ(LastLeft(), 0.1f);
  s->SetMute(true);
  Step();
  EXPECT_EQ(LastLeft(), 0.f);
  // Mute only silences: the source keeps playing.
  EXPECT_TRUE(s->isPlaying());
  s->SetVolume(7.f);
  EXPECT_EQ(s->volume(), 1.f);
}

TEST_F(MixerTest, GoldenMixOfTwoClipsWithinTolerance) {
  // A mono 1 kHz sine at 0.6 volume and a stereo pair of ramps at full volume.
  constexpr int n = 800;
  std::vector<float> sine(n), ramps(2 * n);
  for (int i = 0; i < n; ++i) {
    sine[i] = 0.5f * std::sin(2 * 3.14159265f * 1000.f * i / kOutputRate);
    ramps[2 * i] = 0.3f * i / n;
    ramps[2 * i + 1] = -0.3f * i / n;
  }
  Out().Capture(n);
  auto* a = Source(AudioClip::Create("sine", sine, 1, kOutputRate));
  auto* b = Source(AudioClip::Create("ramps", ramps, 2, kOutputRate));
  a->SetVolume(0.6f);
  a->Play();
  b->Play();
  Step();  // 800 frames
  auto got = Out().Captured();
  ASSERT_EQ(got.size(), size_t(2 * n));
  for (int i = 0; i < n; ++i) {
    // The mono sine goes to both channels at the same level, while each ramp stays on its own
    // side.
    ASSERT_NEAR(got[2 * i], 0.6f * sine[i] + ramps[2 * i], 1e-6f) << i;
    ASSERT_NEAR(got[2 * i + 1], 0.6f * sine[i] + ramps[2 * i + 1], 1e-6f) << i;
  }
  // The clip is as long as the step, so it was heard in full and has already stopped.
  EXPECT_FALSE(a->isPlaying());
}

TEST_F(MixerTest, LoudSumsAreClampedNotWrapped) {
  Out().Capture(800);
  Source(Constant(0.8f, 48000))->Play();
  Source(Constant(0.8f, 48000))->Play();
  Source(Constant(-0.9f, 48000, 2))->Play();
  Source(Constant(-0.9f, 48000, 2))->Play();
  Step();
  // The left sum runs 0.8, 1.6, 0.7, -0.2. Clamping after each source would give 1 - 0.9 - 0.9 =
  // -0.8 instead.
  EXPECT_NEAR(LastLeft(), -0.2f, 1e-6);  // sums past 1 on the way are kept until the end
  Source(Constant(0.9f, 48000))->Play();
  Source(Constant(0.9f, 48000))->Play();
  Out().Capture(800);
  Step();
  // The two new sources bring the sum to -0.2 + 1.8 = 1.6, which is cut to 1.
  EXPECT_NEAR(LastLeft(), 1.f, 1e-6);
}

TEST_F(MixerTest, LoopedClipKeepsGoingAcrossFrames) {
  Out().Capture(48000);
  auto* s = Source(Constant(0.25f, 300), true);  // shorter than one frame
  s->Play();
  Step(30);
  EXPECT_TRUE(s->isPlaying());
  auto got = Out().Captured();
  ASSERT_EQ(got.size(), size_t(2 * 800 * 30));
  // Each 800-frame step crosses the loop point at least twice, so a gap or an overlap at the seam
  // would show as a value other than 0.25.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], 0.25f) << i;
  // 24000 is a multiple of 300, so the position must have wrapped to 0 rather than rest at the
  // clip's end.
  EXPECT_EQ(s->timeSamples(), (800 * 30) % 300);
}

TEST_F(MixerTest, WithoutAnEnabledListenerSourcesAdvanceSilently) {
  Out().Capture(800);
  m_listener->SetEnabled(false);
  auto* s = Source(Constant(0.5f, 4800));
  s->Play();
  Step();
  EXPECT_EQ(LastLeft(), 0.f);
  // Unlike a global pause, a missing listener silences the mix but lets time pass.
  EXPECT_EQ(s->timeSamples(), 800);
  m_listener->SetEnabled(true);
  Out().Capture(800);
  Step();
  EXPECT_EQ(LastLeft(), 0.5f);
}

TEST_F(MixerTest, PauseHoldsThePositionAndUnPauseResumes) {
  auto* s = Source(Constant(0.5f, 48000));
  s->Play();
  Step();
  s->Pause();
  EXPECT_FALSE(s->isPlaying());
  Step(3);
  // Three paused steps leave the position at the 800 frames of the first.
  EXPECT_EQ(s->timeSamples(), 800);
  s->UnPause();
  Step();
  EXPECT_EQ(s->timeSamples(), 1600);
  s->Play();  // playing: restarts
  EXPECT_EQ(s->timeSamples(), 0);
  s->Stop();
  s->SetTime(0.5f);
  s->Play();  // stopped with a position: starts there
  EXPECT_EQ(s->timeSamples(), 24000);
  AudioListener::SetPause(true);
  Step();
  // Pausing the listener holds each source in place without changing the source's own state.
  EXPECT_EQ(s->timeSamples(), 24000);
  AudioListener::SetPause(false);
}

TEST_F(MixerTest, DisablingStopsAndEnablingReplays) {
  auto* s = Source(Constant(0.5f, 48000));
  s->Play();
  Step();
  s->SetEnabled(false);
  EXPECT_FALSE(s->isPlaying());
  s->Play();  // ignored while disabled
  EXPECT_FALSE(s->isPlaying());
  // Replays because playOnAwake is true by default. It starts from 0 because disabling went
  // through Stop, which rewinds.
  s->SetEnabled(true);
  EXPECT_TRUE(s->isPlaying());
  EXPECT_EQ(s->timeSamples(), 0);
}

TEST_F(MixerTest, DestroyedClipStopsItsSourceAndDestroyedSourcesLeaveTheMixer) {
  auto clip = Constant(0.5f, 48000);
  auto* s = Source(nullptr);
  // The raw form takes no ownership, so the test's own `clip` is the only shared pointer to it.
  s->SetClip(clip.get());
  s->Play();
  Step();
  Object::Destroy(clip.get());
  // The source notices on its next mix: MixInto finds no clip and stops.
  Step();
  EXPECT_FALSE(s->isPlaying());
  EXPECT_EQ(s->clip(), nullptr);
  int before = Mixer::Instance().SourceCount();
  Object::Destroy(s->gameObject());
  Step();
  EXPECT_EQ(Mixer::Instance().SourceCount(), before - 1);
}

TEST_F(MixerTest, PlayWithoutAnOutputStartsTheNullOutput) {
  StopOutput();
  auto* s = Source(Constant(0.5f, 4800));
  s->Play();
  // Asks for the current output because the fixture's m_out was taken before StopOutput.
  ASSERT_NE(CurrentNullOutput(), nullptr);
  Step(6);
  EXPECT_FALSE(s->isPlaying());
}

TEST_F(MixerTest, TemplatesAddPlayersAndListenersByName) {
  auto* go = GameObject::Create("t");
  // Works through the names registered by the static initializer in AudioSource.cpp.
  EXPECT_NE(dynamic_cast<AudioSource*>(go->AddComponent("AudioSource")), nullptr);
  EXPECT_NE(dynamic_cast<AudioListener*>(go->AddComponent("AudioListener")), nullptr);
}

TEST_F(MixerTest, DeviceWantedWithoutADeviceFallsBackToNull) {
  // SDL's dummy driver opens without hardware, and OpenDeviceOutput turns it down by name, so the
  // result is the same on a machine with a sound card.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioOutput& out = StartOutput(true);
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(out.IsDevice());
  EXPECT_STREQ(out.Name(), "null");
}

}  // namespace
}  // namespace engine::audio::test
