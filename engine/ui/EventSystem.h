#pragma once
// EventSystem: turns engine input into UI events, every frame in its Update.
//
// Pointers: the mouse (ids -1 left, -2 right, -3 middle; only once it has
// moved, pressed or scrolled) and touches (their finger ids; when touches are
// down the mouse is not processed that frame). Per pointer and frame: raycast
// through every enabled raycaster, the first hit being "current"; enter/exit
// along the hierarchy as the current object changes; down on press (to the
// nearest handler up the hierarchy, else the nearest click handler becomes
// the press), potential-drag to the nearest drag handler; once the pointer
// has moved pixelDragThreshold pixels from the press: begin drag, and when
// the drag handler is another object than the pressed one, the press is
// released without a click; drag while moving; on release: up, click when
// released over the pressed object (also after a drag the pressed object
// handled itself: it can tell by eventData.dragging, still set during the
// click), else drop on the object under the pointer after a drag; end drag. Wheel motion scrolls the nearest
// scroll handler under the mouse. Pressing selects the pressed selectable
// (or clears the selection). Keys: "return"/"keypad enter" submit, "escape"
// cancels, the Horizontal/Vertical axes move the selection (with repeat).
//
// The first enabled event system is current; others stay idle.
#include <memory>
#include <vector>

#include "engine/ui/EventHandlers.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class EventSystem : public UIBehaviour {
 public:
  ~EventSystem() override;
  static EventSystem* current();

  GameObject* currentSelectedGameObject() const { return m_selected.Get(); }
  GameObject* firstSelectedGameObject() const { return m_firstSelected.Get(); }
  void SetFirstSelectedGameObject(GameObject* go) { m_firstSelected = go; }
  // Sends deselect to the old object and select to the new one. Refused (and
  // logged) while a select or deselect handler is running.
  void SetSelectedGameObject(GameObject* go);
  void SetSelectedGameObject(GameObject* go, BaseEventData& data);
  bool alreadySelecting() const { return m_selecting; }

  int pixelDragThreshold() const { return m_dragThreshold; }
  void SetPixelDragThreshold(int px) { m_dragThreshold = px < 0 ? 0 : px; }
  bool sendNavigationEvents() const { return m_sendNavigationEvents; }
  void SetSendNavigationEvents(bool v) { m_sendNavigationEvents = v; }

  // Every enabled raycaster's hits, sorted (top first).
  void RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results);
  // True when `lhs` sorts before `rhs`: camera depth and raycaster priorities,
  // then sorting layer, sorting order, drawing depth, distance, index.
  static bool RaycastComparer(const RaycastResult& lhs, const RaycastResult& rhs);
  // Whether the pointer (mouse left by default; a finger id for touches) is over an object that took an enter.
  bool IsPointerOverGameObject(int pointerId = -1) const;
  // The live record of a pointer; null when that pointer is not tracked.
  PointerEventData* GetPointerEventData(int pointerId) const;

  // One frame of input processing (Update calls it on the current system).
  void Process();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  static void RegisterType();

 private:
  PointerEventData& PointerData(int id, bool* created);
  void RemovePointerData(int id);
  void RaycastInto(PointerEventData& data);
  bool ProcessTouches();
  void ProcessMouse();
  void ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch);
  void ProcessMove(PointerEventData& data);
  void ProcessDrag(PointerEventData& data);
  void HandlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter);
  void DeselectIfSelectionChanged(GameObject* currentOverGo, BaseEventData& data);
  void SendUpdateEventToSelectedObject();
  void SendSubmitCancelAndMove();
  void ReleaseAll();

  ObjectRef<GameObject> m_firstSelected;
  ObjectRef<GameObject> m_selected;
  bool m_selecting = false;
  bool m_sendNavigationEvents = true;
  int m_dragThreshold = 10;
  float m_repeatDelay = 0.5f;
  float m_actionsPerSecond = 10.0f;

  std::vector<std::unique_ptr<PointerEventData>> m_pointers;
  std::vector<RaycastResult> m_results;
  std::vector<int> m_seenTouches;
  bool m_processing = false;
  bool m_releasePending = false;
  bool m_mouseSeen = false;
  Vector2 m_firstMouse;
  bool m_firstMouseKnown = false;
  int m_consecutiveMoves = 0;
  float m_nextMoveTime = 0.0f;
  Vector2 m_lastMoveVector;
};

}  // namespace engine
