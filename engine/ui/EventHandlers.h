#pragma once
// Interfaces a component implements to receive event-system events, and
// ExecuteEvents, which delivers an event to the components of an object (or
// of the nearest ancestor that handles it). Only enabled behaviours on active
// objects receive events; a handler may destroy objects, later handlers on a
// destroyed object are skipped.
#include <type_traits>

#include "engine/ui/PointerEventData.h"

namespace engine {

class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};

class IPointerEnterHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IPointerDownHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IDropHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDrop(PointerEventData& e) = 0;
};
class IScrollHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnScroll(PointerEventData& e) = 0;
};
class IUpdateSelectedHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnUpdateSelected(BaseEventData& e) = 0;
};
class ISelectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSelect(BaseEventData& e) = 0;
};
class IDeselectHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnDeselect(BaseEventData& e) = 0;
};
class IMoveHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnMove(AxisEventData& e) = 0;
};
class ISubmitHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnSubmit(BaseEventData& e) = 0;
};
class ICancelHandler : public virtual IEventSystemHandler {
 public:
  virtual void OnCancel(BaseEventData& e) = 0;
};

// Event kinds by number, as scripts and event-forwarding components name them.
enum class EventTriggerType {
  PointerEnter = 0,
  PointerExit = 1,
  PointerDown = 2,
  PointerUp = 3,
  PointerClick = 4,
  Drag = 5,
  Drop = 6,
  Scroll = 7,
  UpdateSelected = 8,
  Select = 9,
  Deselect = 10,
  Move = 11,
  InitializePotentialDrag = 12,
  BeginDrag = 13,
  EndDrag = 14,
  Submit = 15,
  Cancel = 16,
};
const char* EventTriggerTypeName(EventTriggerType t);

namespace ui_detail {
using HandlerTest = bool (*)(Component*);
// Fills `out` with live handlers on `go` (at most `cap`); returns the count.
int CollectHandlers(GameObject* go, HandlerTest test, ObjectRef<Component>* out, int cap);
template <class H>
bool IsHandler(Component* c) {
  return dynamic_cast<H*>(c) != nullptr;
}
}  // namespace ui_detail

class ExecuteEvents {
 public:
  // Calls (handler->*fn)(data) on every handler of `target`; true when there was one.
  template <class H, class D, class A>
  static bool Execute(GameObject* target, D& data, void (H::*fn)(A&)) {
    static_assert(std::is_base_of_v<A, D>, "the event record does not fit the handler");
    if (IsNull(target)) return false;
    constexpr int kCap = 16;
    ObjectRef<Component> found[kCap];
    int n = ui_detail::CollectHandlers(target, &ui_detail::IsHandler<H>, found, kCap);
    for (int i = 0; i < n; ++i) {
      Component* c = found[i].Get();
      if (IsNull(c)) continue;
      (dynamic_cast<H*>(c)->*fn)(data);
    }
    return n > 0;
  }
  // The object itself or the nearest ancestor with an H handler; null when none.
  template <class H>
  static GameObject* GetEventHandler(GameObject* root) {
    return FindUp(root, &ui_detail::IsHandler<H>);
  }
  template <class H>
  static bool CanHandleEvent(GameObject* go) {
    return !IsNull(go) && ui_detail::CollectHandlers(go, &ui_detail::IsHandler<H>, nullptr, 0) > 0;
  }
  // Executes on the nearest object (from root upwards) that handles H; returns it.
  template <class H, class D, class A>
  static GameObject* ExecuteHierarchy(GameObject* root, D& data, void (H::*fn)(A&)) {
    GameObject* target = GetEventHandler<H>(root);
    if (target) Execute(target, data, fn);
    return target;
  }
  // The same by event kind (for forwarding components and scripts); an axis
  // kind (Move) needs an AxisEventData, pointer kinds a PointerEventData.
  static bool Execute(GameObject* target, BaseEventData& data, EventTriggerType type);
  static GameObject* ExecuteHierarchy(GameObject* root, BaseEventData& data, EventTriggerType type);
  static GameObject* GetEventHandler(GameObject* root, EventTriggerType type);

 private:
  static GameObject* FindUp(GameObject* root, ui_detail::HandlerTest test);
};

}  // namespace engine
