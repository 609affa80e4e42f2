#include "engine/audio/AudioOutput.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/Mixer.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine::audio {

namespace {
struct OutputState {
  std::unique_ptr<AudioOutput> output;
  int hook = 0;
};
OutputState& State() {
  static OutputState s;
  return s;
}

AudioOutput& Install(std::unique_ptr<AudioOutput> out) {
  auto& s = State();
  s.output = std::move(out);
  if (s.hook == 0)
    s.hook = Engine::Instance().AddFrameHook(FramePhase::EndOfFrame, [] {
      if (auto& o = State().output) o->Pump(Time::unscaledDeltaTime());
    });
  return *s.output;
}
}  // namespace

void NullAudioOutput::Pump(double deltaSeconds) {
  if (!(deltaSeconds > 0)) return;
  m_due += deltaSeconds * kOutputRate;
  auto frames = static_cast<int64_t>(std::floor(m_due + 1e-6));
  m_due -= static_cast<double>(frames);
  float block[kMaxBlockFrames * kOutputChannels];
  Mixer& mixer = Mixer::Instance();
  while (frames > 0) {
    int n = static_cast<int>(std::min<int64_t>(frames, kMaxBlockFrames));
    mixer.Mix(block, n);
    size_t room = m_captureLimit * kOutputChannels - std::min(m_captured.size(), m_captureLimit * kOutputChannels);
    size_t keep = std::min(room, static_cast<size_t>(n) * kOutputChannels);
    m_captured.insert(m_captured.end(), block, block + keep);
    frames -= n;
    m_pumped += n;
  }
}

void NullAudioOutput::Capture(size_t maxFrames) {
  m_captureLimit = maxFrames;
  m_captured.clear();
  m_captured.shrink_to_fit();
  m_captured.reserve(maxFrames * kOutputChannels);
}

AudioOutput& StartOutput(bool deviceWanted) {
  if (deviceWanted) {
    std::string why;
    if (auto device = OpenDeviceOutput(&why)) {
      Log::Info(std::string("[Audio] output: ") + device->Name());
      return Install(std::move(device));
    }
    Log::Warning("[Audio] no sound device (" + why + "); using the null output");
  }
  return Install(std::make_unique<NullAudioOutput>());
}

AudioOutput& EnsureOutput() {
  if (auto& o = State().output) return *o;
  return Install(std::make_unique<NullAudioOutput>());
}

void StopOutput() { State().output.reset(); }

AudioOutput* CurrentOutput() { return State().output.get(); }

NullAudioOutput* CurrentNullOutput() { return dynamic_cast<NullAudioOutput*>(State().output.get()); }

}  // namespace engine::audio
