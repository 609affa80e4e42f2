#pragma once
// Input state the host feeds between frames; the engine latches it at the
// start of each frame so "down" and "up" last exactly one frame.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
  int tapCount = 1;
};

class Input {
 public:
  // Keys by lower-case name ("space", "a", "escape", "left shift").
  static bool GetKey(std::string_view name);
  static bool GetKeyDown(std::string_view name);
  static bool GetKeyUp(std::string_view name);
  static bool anyKey();
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  static Vector3 mousePosition();
  static Vector2 mouseScrollDelta();
  static int touchCount();
  static Touch GetTouch(int index);  // a default touch when out of range
  static bool touchSupported();
  static float GetAxis(std::string_view name);
  static float GetAxisRaw(std::string_view name) { return GetAxis(name); }

  // Host side: the state as of now, seen by the next frame.
  static void SetKey(std::string_view name, bool down);
  static void SetMouseButton(int button, bool down);
  static void SetMousePosition(Vector3 position);
  static void SetMouseScrollDelta(Vector2 delta);
  static void SetTouches(std::vector<Touch> touches);
  static void SetAxis(std::string_view name, float value);
  static void SetTouchSupported(bool supported);

  // Engine use: makes the fed state current (input phase).
  static void BeginFrame();
  static void Reset();
};

}  // namespace engine
