// The mixing path allocates nothing: counted with a replaced global operator new
// (left out of sanitizer builds, which own the allocator).
#include <gtest/gtest.h>

#if !defined(__SANITIZE_ADDRESS__)
#include <atomic>
#include <cstdlib>
#include <new>

#include "AudioTestSupport.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/core/GameObject.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  // Counts only while the flag is set, so setup and the test framework stay out of the total.
  if (g_counting) ++g_allocations;
  // malloc(0) may return null, which would look like a failure here, so at least one byte is
  // requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace engine::audio::test {
namespace {

TEST_F(AudioTest, MixingAndPumpingAllocateNothing) {
  auto* go = GameObject::Create("mix");
  go->AddComponent<AudioListener>();
  std::vector<float> mono(3000, 0.1f), stereo(2 * 5000, 0.2f);
  auto a = AudioClip::Create("a", mono, 1, kOutputRate);
  auto b = AudioClip::Create("b", stereo, 2, kOutputRate);
  for (int i = 0; i < 16; ++i) {
    auto* s = go->AddComponent<AudioSource>();
    // Odd sources get the 3000-frame mono clip, even ones the 5000-frame stereo clip. Unlooped
    // mono ones end in the Mix call, unlooped stereo ones during Pump.
    s->SetClip(i % 2 ? a : b);
    s->SetLoop(i % 3 != 0);  // some end while mixing
    s->Play();
  }
  // Capture and the output vector are set up before counting starts, so their own allocations
  // don't count.
  Out().Capture(48000);
  std::vector<float> out(2 * 3000);
  g_counting = true;
  Mixer::Instance().Mix(out.data(), 3000);
  Out().Pump(0.5);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  // 0.5 s is 24000 frames; the 3000 mixed directly are not captured.
  EXPECT_EQ(Out().Captured().size(), size_t(2 * 24000));
}

}  // namespace
}  // namespace engine::audio::test
#endif
