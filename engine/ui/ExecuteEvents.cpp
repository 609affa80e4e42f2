#include <algorithm>

#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/BaseRaycaster.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/EventSystem.h"

namespace engine {

namespace ui_detail {
int CollectHandlers(GameObject* go, HandlerTest test, ObjectRef<Component>* out, int cap) {
  if (IsNull(go) || !go->activeInHierarchy()) return 0;
  int n = 0;
  for (int i = 0; i < go->componentCount(); ++i) {
    Component* c = go->GetComponentAtIndex(i);
    if (IsNull(c) || !test(c)) continue;
    auto* b = dynamic_cast<Behaviour*>(c);
    if (b && !b->isActiveAndEnabled()) continue;
    if (n < cap) out[n] = c;
    ++n;
    if (out && n >= cap) break;
  }
  return n;
}
}  // namespace ui_detail

GameObject* ExecuteEvents::FindUp(GameObject* root, ui_detail::HandlerTest test) {
  if (IsNull(root)) return nullptr;
  for (Transform* t = root->transform(); t; t = t->parent())
    if (ui_detail::CollectHandlers(t->gameObject(), test, nullptr, 0) > 0) return t->gameObject();
  return nullptr;
}

namespace {

template <class H, class D, class A>
bool Call(GameObject* target, BaseEventData& data, void (H::*fn)(A&)) {
  auto* d = dynamic_cast<D*>(&data);
  return d && ExecuteEvents::Execute(target, *d, fn);
}

ui_detail::HandlerTest TestFor(EventTriggerType type) {
  using namespace ui_detail;
  switch (type) {
    case EventTriggerType::PointerEnter: return &IsHandler<IPointerEnterHandler>;
    case EventTriggerType::PointerExit: return &IsHandler<IPointerExitHandler>;
    case EventTriggerType::PointerDown: return &IsHandler<IPointerDownHandler>;
    case EventTriggerType::PointerUp: return &IsHandler<IPointerUpHandler>;
    case EventTriggerType::PointerClick: return &IsHandler<IPointerClickHandler>;
    case EventTriggerType::Drag: return &IsHandler<IDragHandler>;
    case EventTriggerType::Drop: return &IsHandler<IDropHandler>;
    case EventTriggerType::Scroll: return &IsHandler<IScrollHandler>;
    case EventTriggerType::UpdateSelected: return &IsHandler<IUpdateSelectedHandler>;
    case EventTriggerType::Select: return &IsHandler<ISelectHandler>;
    case EventTriggerType::Deselect: return &IsHandler<IDeselectHandler>;
    case EventTriggerType::Move: return &IsHandler<IMoveHandler>;
    case EventTriggerType::InitializePotentialDrag: return &IsHandler<IInitializePotentialDragHandler>;
    case EventTriggerType::BeginDrag: return &IsHandler<IBeginDragHandler>;
    case EventTriggerType::EndDrag: return &IsHandler<IEndDragHandler>;
    case EventTriggerType::Submit: return &IsHandler<ISubmitHandler>;
    case EventTriggerType::Cancel: return &IsHandler<ICancelHandler>;
  }
  return nullptr;
}

}  // namespace

bool ExecuteEvents::Execute(GameObject* target, BaseEventData& data, EventTriggerType type) {
  using P = PointerEventData;
  using B = BaseEventData;
  switch (type) {
    case EventTriggerType::PointerEnter: return Call<IPointerEnterHandler, P>(target, data, &IPointerEnterHandler::OnPointerEnter);
    case EventTriggerType::PointerExit: return Call<IPointerExitHandler, P>(target, data, &IPointerExitHandler::OnPointerExit);
    case EventTriggerType::PointerDown: return Call<IPointerDownHandler, P>(target, data, &IPointerDownHandler::OnPointerDown);
    case EventTriggerType::PointerUp: return Call<IPointerUpHandler, P>(target, data, &IPointerUpHandler::OnPointerUp);
    case EventTriggerType::PointerClick: return Call<IPointerClickHandler, P>(target, data, &IPointerClickHandler::OnPointerClick);
    case EventTriggerType::Drag: return Call<IDragHandler, P>(target, data, &IDragHandler::OnDrag);
    case EventTriggerType::Drop: return Call<IDropHandler, P>(target, data, &IDropHandler::OnDrop);
    case EventTriggerType::Scroll: return Call<IScrollHandler, P>(target, data, &IScrollHandler::OnScroll);
    case EventTriggerType::UpdateSelected: return Call<IUpdateSelectedHandler, B>(target, data, &IUpdateSelectedHandler::OnUpdateSelected);
    case EventTriggerType::Select: return Call<ISelectHandler, B>(target, data, &ISelectHandler::OnSelect);
    case EventTriggerType::Deselect: return Call<IDeselectHandler, B>(target, data, &IDeselectHandler::OnDeselect);
    case EventTriggerType::Move: return Call<IMoveHandler, AxisEventData>(target, data, &IMoveHandler::OnMove);
    case EventTriggerType::InitializePotentialDrag:
      return Call<IInitializePotentialDragHandler, P>(target, data, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
    case EventTriggerType::BeginDrag: return Call<IBeginDragHandler, P>(target, data, &IBeginDragHandler::OnBeginDrag);
    case EventTriggerType::EndDrag: return Call<IEndDragHandler, P>(target, data, &IEndDragHandler::OnEndDrag);
    case EventTriggerType::Submit: return Call<ISubmitHandler, B>(target, data, &ISubmitHandler::OnSubmit);
    case EventTriggerType::Cancel: return Call<ICancelHandler, B>(target, data, &ICancelHandler::OnCancel);
  }
  return false;
}

GameObject* ExecuteEvents::GetEventHandler(GameObject* root, EventTriggerType type) {
  auto test = TestFor(type);
  return test ? FindUp(root, test) : nullptr;
}

GameObject* ExecuteEvents::ExecuteHierarchy(GameObject* root, BaseEventData& data, EventTriggerType type) {
  GameObject* target = GetEventHandler(root, type);
  if (target) Execute(target, data, type);
  return target;
}

const char* EventTriggerTypeName(EventTriggerType t) {
  static const char* const kNames[] = {"PointerEnter", "PointerExit", "PointerDown", "PointerUp", "PointerClick",
                                       "Drag", "Drop", "Scroll", "UpdateSelected", "Select", "Deselect", "Move",
                                       "InitializePotentialDrag", "BeginDrag", "EndDrag", "Submit", "Cancel"};
  int i = static_cast<int>(t);
  return i >= 0 && i < 17 ? kNames[i] : "";
}

GameObject* BaseEventData::selectedObject() const {
  return m_eventSystem ? m_eventSystem->currentSelectedGameObject() : nullptr;
}

bool RaycastResult::isValid() const { return module.Get() != nullptr && gameObject() != nullptr; }

Camera* PointerEventData::enterEventCamera() const {
  auto* m = pointerCurrentRaycast.module.Get();
  return m ? m->eventCamera() : nullptr;
}

Camera* PointerEventData::pressEventCamera() const {
  auto* m = pointerPressRaycast.module.Get();
  return m ? m->eventCamera() : nullptr;
}

// ---- BaseRaycaster registry ----

namespace {
// Never destroyed: raycasters destroyed at process exit still leave this list.
std::vector<BaseRaycaster*>& Raycasters() {
  static auto* v = new std::vector<BaseRaycaster*>;
  return *v;
}
}  // namespace

BaseRaycaster::~BaseRaycaster() { std::erase(Raycasters(), this); }
void BaseRaycaster::OnEnable() {
  auto& v = Raycasters();
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
}
void BaseRaycaster::OnDisable() { std::erase(Raycasters(), this); }
const std::vector<BaseRaycaster*>& BaseRaycaster::all() { return Raycasters(); }

}  // namespace engine
