// The sound device through SDL2's audio queue. Mixing stays on the main thread:
// each frame tops the device queue up to a fixed latency, so no callback thread
// touches sources.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/Mixer.h"

namespace engine::audio {

namespace {

// About 85 ms queued: covers frames up to ~50 ms long without gaps.
constexpr uint32_t kTargetQueuedFrames = 4096;

class SdlAudioOutput final : public AudioOutput {
 public:
  explicit SdlAudioOutput(SDL_AudioDeviceID device) : m_device(device) { SDL_PauseAudioDevice(m_device, 0); }
  ~SdlAudioOutput() override {
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  const char* Name() const override { return "SDL2 device"; }
  bool IsDevice() const override { return true; }

  void Pump(double) override {
    constexpr uint32_t frameBytes = sizeof(float) * kOutputChannels;
    uint32_t queued = SDL_GetQueuedAudioSize(m_device) / frameBytes;
    if (queued >= kTargetQueuedFrames) return;
    uint32_t frames = kTargetQueuedFrames - queued;
    while (frames > 0) {
      int n = static_cast<int>(std::min<uint32_t>(frames, kMaxBlockFrames));
      Mixer::Instance().Mix(m_block, n);
      SDL_QueueAudio(m_device, m_block, static_cast<uint32_t>(n) * frameBytes);
      frames -= static_cast<uint32_t>(n);
    }
  }

 private:
  SDL_AudioDeviceID m_device;
  float m_block[kMaxBlockFrames * kOutputChannels];
};

}  // namespace

std::unique_ptr<AudioOutput> OpenDeviceOutput(std::string* why) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (why) *why = SDL_GetError();
    return nullptr;
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0) {
    if (why) *why = std::string("audio driver '") + (driver ? driver : "none") + "' has no device";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_F32SYS;
  want.channels = kOutputChannels;
  want.samples = 1024;
  want.callback = nullptr;  // queued: fed from the main thread
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    if (why) *why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return std::make_unique<SdlAudioOutput>(dev);
}

}  // namespace engine::audio
