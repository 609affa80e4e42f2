#pragma once
// Input state the host feeds between frames; the engine latches it at the
// start of each frame so "down" and "up" last exactly one frame.
#include <string>
#include <string_view>
#include <utility>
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

  // Host side, event style (window events, scripted input). Touch phases follow
  // the events: Began on the frame a finger lands, Moved or Stationary after,
  // Ended on the frame it lifts (then it is gone from the list).
  static void AddMouseScrollDelta(Vector2 delta);
  static void TouchDown(int fingerId, Vector2 position);
  static void TouchMove(int fingerId, Vector2 position);
  static void TouchUp(int fingerId, Vector2 position, bool canceled = false);

  // Text input, for text fields. Each frame sees the events fed since the
  // last one, in order: typed text (UTF-8, already composed by the IME) or an
  // editing key pressed (repeats included): "backspace", "delete", "left",
  // "right", "home", "end", "up", "down", "return", "escape", "tab", or a
  // letter with control held ("a", "c", "v", "x").
  struct TextEvent {
    std::string text;  // typed text; empty for a key
    std::string key;
    bool shift = false;
    bool control = false;
  };
  static const std::vector<TextEvent>& textEvents();
  // The typed text of this frame, all text events joined.
  static std::string inputString();
  // The IME's text being composed (not typed yet), as of this frame.
  static const std::string& compositionString();
  static void AddTextInput(std::string_view utf8);
  static void AddEditKey(std::string_view key, bool shift = false, bool control = false);
  static void SetCompositionString(std::string_view utf8);

  // Scripted input for headless runs and tests: timed events applied at the
  // start of the frame they are due. JSON: an array of objects, each with
  // "frame" (frame number, 1 = first Step) or "time" (seconds of unscaled
  // time) and one action:
  //   {"key": "space", "down": true}           {"mouseButton": 0, "down": true}
  //   {"mouse": [x, y]}                         {"wheel": [0, 1]}
  //   {"touch": 0, "phase": "down"|"move"|"up"|"cancel", "position": [x, y]}
  //   {"axis": "Horizontal", "value": 1}
  //   {"text": "你好"}   {"editKey": "backspace", "shift": false, "control": false}
  //   {"composition": "ni"}
  // Returns false with `error` set (naming the event) on bad input; nothing is queued then.
  static bool LoadScript(const std::string& json, std::string* error);
  static bool LoadScriptFile(const std::string& path, std::string* error);
  static int pendingScriptEvents();
  static void ClearScript();

  // "Horizontal" and "Vertical" come from a value set with SetAxis, else from
  // the arrow and WASD keys (-1, 0 or 1).

  // Engine use: makes the fed state current (input phase).
  static void BeginFrame();
  static void Reset();
};

}  // namespace engine
