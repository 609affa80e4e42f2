#pragma once
// The records an event system hands to handlers: the base (which event
// system, whether a handler used it), pointer events (position, press, drag,
// what lies under the pointer) and axis events (navigation moves).
#include <cstdint>

#include "engine/core/GameObject.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

namespace engine {

class BaseRaycaster;
class Camera;
class EventSystem;

// One hit of a raycaster, ordered by EventSystem::RaycastComparer.
struct RaycastResult {
  ObjectRef<GameObject> m_gameObject;
  ObjectRef<BaseRaycaster> module;  // the raycaster that found it
  float distance = 0.0f;
  float index = 0.0f;     // position in its raycaster's own result list
  int depth = 0;          // drawing position within its canvas (graphics)
  int sortingLayer = 0;   // sorting layer value
  int sortingOrder = 0;
  Vector3 worldPosition;
  Vector3 worldNormal;
  Vector2 screenPosition;
  int displayIndex = 0;

  GameObject* gameObject() const { return m_gameObject.Get(); }
  bool isValid() const;
  void Clear() { *this = RaycastResult{}; }
};

class BaseEventData {
 public:
  explicit BaseEventData(EventSystem* system = nullptr) : m_eventSystem(system) {}
  virtual ~BaseEventData() = default;
  EventSystem* eventSystem() const { return m_eventSystem; }
  bool used() const { return m_used; }
  void Use() { m_used = true; }
  void Reset() { m_used = false; }
  // The object currently selected in the event system (null when none).
  GameObject* selectedObject() const;

 private:
  EventSystem* m_eventSystem;
  bool m_used = false;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData : public BaseEventData {
 public:
  using BaseEventData::BaseEventData;
  Vector2 moveVector;
  MoveDirection moveDir = MoveDirection::None;
};

class PointerEventData : public BaseEventData {
 public:
  enum class InputButton { Left = 0, Right = 1, Middle = 2 };
  using BaseEventData::BaseEventData;

  // -1, -2, -3: mouse buttons left, right, middle; 0 and up: touch finger ids.
  int pointerId = -1;
  Vector2 position;       // screen pixels from the bottom-left
  Vector2 delta;          // movement since the last frame
  Vector2 pressPosition;  // where the press began
  Vector2 scrollDelta;
  InputButton button = InputButton::Left;
  float clickTime = 0.0f;  // unscaled time of the last click
  int clickCount = 0;
  bool eligibleForClick = false;
  bool useDragThreshold = true;
  bool dragging = false;
  RaycastResult pointerCurrentRaycast;
  RaycastResult pointerPressRaycast;

  GameObject* pointerEnter() const { return m_pointerEnter.Get(); }
  GameObject* pointerPress() const { return m_pointerPress.Get(); }
  GameObject* lastPress() const { return m_lastPress.Get(); }
  GameObject* rawPointerPress() const { return m_rawPointerPress.Get(); }
  GameObject* pointerDrag() const { return m_pointerDrag.Get(); }
  GameObject* pointerClick() const { return m_pointerClick.Get(); }
  // Setting the press remembers the previous one as lastPress.
  void SetPointerPress(GameObject* go) {
    if (m_pointerPress.Get() != go) m_lastPress = m_pointerPress;
    m_pointerPress = go;
  }
  void SetPointerEnter(GameObject* go) { m_pointerEnter = go; }
  void SetRawPointerPress(GameObject* go) { m_rawPointerPress = go; }
  void SetPointerDrag(GameObject* go) { m_pointerDrag = go; }
  void SetPointerClick(GameObject* go) { m_pointerClick = go; }

  // The camera of the raycaster behind the current (enter) or press hit; null for overlay canvases.
  Camera* enterEventCamera() const;
  Camera* pressEventCamera() const;
  bool IsPointerMoving() const { return delta.sqrMagnitude() > 0.0f; }
  bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0.0f; }

  // Objects that received an enter and no exit yet, innermost first.
  std::vector<ObjectRef<GameObject>> hovered;

 private:
  ObjectRef<GameObject> m_pointerEnter, m_pointerPress, m_lastPress, m_rawPointerPress, m_pointerDrag,
      m_pointerClick;
};

}  // namespace engine
