/*
 * Keeps the screen metrics in one static struct that the getters read and the host's setters
 * overwrite. Size and safe area are tied only in SetResolution; SetSafeArea stores its rectangle
 * unchecked.
 */
#include "engine/core/Screen.h"

namespace engine {

namespace {

struct ScreenState {
  int width = 1280, height = 720;
  float dpi = 96.0f;
  bool fullScreen = true;
  bool customSafeArea = false;
  Rect safeArea{0, 0, 1280, 720};
  int sleepTimeout = SleepTimeout::SystemSetting;
};

ScreenState& State() {
  static ScreenState s;
  return s;
}

// The bounds are inclusive, so a 1280x720 area at the origin fits a 1280x720 screen but not a
// 1024x768 one.
bool Fits(const Rect& r, int w, int h) {
  return r.xMin() >= 0 && r.yMin() >= 0 && r.xMax() <= float(w) && r.yMax() <= float(h);
}

}  // namespace

int Screen::width() { return State().width; }
int Screen::height() { return State().height; }
float Screen::dpi() { return State().dpi; }
Rect Screen::safeArea() { return State().safeArea; }
bool Screen::fullScreen() { return State().fullScreen; }

void Screen::SetResolution(int width, int height, bool fullScreen) {
  ScreenState& s = State();
  s.width = width > 0 ? width : 1;
  s.height = height > 0 ? height : 1;
  s.fullScreen = fullScreen;
  if (!s.customSafeArea || !Fits(s.safeArea, s.width, s.height)) {
    // Dropping the flag makes the area follow every later resize until the host sets a custom one
    // again.
    s.customSafeArea = false;
    s.safeArea = Rect(0, 0, float(s.width), float(s.height));
  }
}

void Screen::SetDpi(float dpi) { State().dpi = dpi > 0 ? dpi : 96.0f; }

void Screen::SetSafeArea(Rect area) {
  ScreenState& s = State();
  s.customSafeArea = true;
  s.safeArea = area;
}

int Screen::sleepTimeout() { return State().sleepTimeout; }
void Screen::SetSleepTimeout(int value) { State().sleepTimeout = value; }
void Screen::Reset() { State() = ScreenState{}; }

}  // namespace engine
