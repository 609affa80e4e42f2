#pragma once
// Screen metrics, fed by the host.
#include "engine/math/Rect.h"

namespace engine {

struct SleepTimeout {
  static constexpr int NeverSleep = -1;
  static constexpr int SystemSetting = -2;
};

class Screen {
 public:
  static int width();
  static int height();
  static float dpi();
  // Area not covered by notches and bars, in pixels; the full screen unless set.
  static Rect safeArea();
  static bool fullScreen();

  // Host: the output size. Keeps a custom safe area only if it still fits.
  static void SetResolution(int width, int height, bool fullScreen = true);
  static void SetDpi(float dpi);
  static void SetSafeArea(Rect area);

  static int sleepTimeout();
  static void SetSleepTimeout(int value);  // seconds, or a SleepTimeout constant

  static void Reset();  // 1280x720, 96 dpi, system sleep setting
};

}  // namespace engine
