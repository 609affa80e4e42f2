#pragma once
// The render module's front: starts the device (headless EGL by default, an
// SDL window when asked), renders each frame in the engine's Render phase and
// presents it, and captures the screen.
#include <string>

#include "engine/render/GfxDevice.h"
#include "engine/render/Image.h"

namespace engine {

class Graphics {
 public:
  // Starts (or restarts) the device; the screen size becomes the back-buffer
  // size. False with `error` set when no GL ES 3 context can be had.
  static bool Init(const gfx::DeviceOptions& options, std::string* error);
  static void Shutdown();
  static bool active();
  // What the Render phase runs: all cameras, then Present.
  static void RenderFrame();
  // Window events into Input; false once the window was closed.
  static bool PumpEvents();
  // The last rendered frame (rows bottom-up); empty without a device.
  static Image CaptureScreen();
  static bool SaveScreenshot(const std::string& path, std::string* error);
};

}  // namespace engine
