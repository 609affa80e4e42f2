#pragma once
// Where mixed audio goes. Two outputs behind one interface: the sound device
// (SDL2, fed from the main thread with queued blocks, so mixing needs no locks)
// and the null output, which mixes exactly the frames that Engine::Step's
// unscaled deltas cover and can keep them for reading back. The running output
// is pumped by an end-of-frame hook.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine::audio {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual const char* Name() const = 0;
  // True for a real sound device.
  virtual bool IsDevice() const = 0;
  // Called once a frame with the frame's unscaled delta: mixes what is due.
  virtual void Pump(double deltaSeconds) = 0;
};

class NullAudioOutput final : public AudioOutput {
 public:
  const char* Name() const override { return "null"; }
  bool IsDevice() const override { return false; }
  void Pump(double deltaSeconds) override;

  // Keeps up to `maxFrames` mixed stereo frames from now on (0 turns capture off);
  // storage is reserved here, so pumping never allocates.
  void Capture(size_t maxFrames);
  std::span<const float> Captured() const { return m_captured; }
  void ClearCaptured() { m_captured.clear(); }
  int64_t PumpedFrames() const { return m_pumped; }

 private:
  double m_due = 0;  // frames owed, with the fraction carried between frames
  int64_t m_pumped = 0;
  size_t m_captureLimit = 0;
  std::vector<float> m_captured;
};

// Starts the output the host wants: the sound device when `deviceWanted` and a
// device opens, else the null output (logged when a device was wanted). A
// running output is replaced. Returns the output now running.
AudioOutput& StartOutput(bool deviceWanted);
// Starts the null output when none runs (sources call this on Play).
AudioOutput& EnsureOutput();
// Closes the running output; nothing is mixed until one starts again.
void StopOutput();
// The running output, or null.
AudioOutput* CurrentOutput();
// The running null output, or null when the device (or nothing) runs.
NullAudioOutput* CurrentNullOutput();

// The device output, or null with `why` set when no device can be opened.
std::unique_ptr<AudioOutput> OpenDeviceOutput(std::string* why);

}  // namespace engine::audio
