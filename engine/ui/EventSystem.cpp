#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/BaseRaycaster.h"

namespace engine {
namespace {

constexpr int kMouseLeft = -1, kMouseRight = -2, kMouseMiddle = -3;
constexpr float kDoubleClickSeconds = 0.3f;

// Never destroyed: systems destroyed at process exit still leave this list.
std::vector<EventSystem*>& Systems() {
  static auto* v = new std::vector<EventSystem*>;
  return *v;
}

GameObject* FindCommonRoot(GameObject* a, GameObject* b) {
  if (IsNull(a) || IsNull(b)) return nullptr;
  for (Transform* ta = a->transform(); ta; ta = ta->parent())
    for (Transform* tb = b->transform(); tb; tb = tb->parent())
      if (ta == tb) return ta->gameObject();
  return nullptr;
}

bool ShouldStartDrag(Vector2 press, Vector2 now, float threshold, bool useThreshold) {
  return !useThreshold || (press - now).sqrMagnitude() >= threshold * threshold;
}

}  // namespace

EventSystem::~EventSystem() { std::erase(Systems(), this); }

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().front(); }

void EventSystem::Awake() {}

void EventSystem::OnEnable() {
  auto& v = Systems();
  if (std::find(v.begin(), v.end(), this) == v.end()) v.push_back(this);
  if (!m_selected && m_firstSelected) SetSelectedGameObject(m_firstSelected.Get());
}

void EventSystem::OnDisable() {
  ReleaseAll();
  std::erase(Systems(), this);
}

void EventSystem::Update() {
  if (current() != this) return;
  Process();
}

void EventSystem::SetSelectedGameObject(GameObject* go) {
  BaseEventData data(this);
  SetSelectedGameObject(go, data);
}

void EventSystem::SetSelectedGameObject(GameObject* go, BaseEventData& data) {
  if (m_selecting) {
    Log::Error("[EventSystem] SetSelectedGameObject to " + std::string(go ? go->name() : "none") +
               " refused: called from a select or deselect handler");
    return;
  }
  if (IsNull(go)) go = nullptr;
  if (go == m_selected.Get()) return;
  m_selecting = true;
  if (GameObject* old = m_selected.Get()) ExecuteEvents::Execute(old, data, &IDeselectHandler::OnDeselect);
  m_selected = go;
  if (go) ExecuteEvents::Execute(go, data, &ISelectHandler::OnSelect);
  m_selecting = false;
}

bool EventSystem::RaycastComparer(const RaycastResult& lhs, const RaycastResult& rhs) {
  BaseRaycaster* lm = lhs.module.Get();
  BaseRaycaster* rm = rhs.module.Get();
  if (lm != rm && lm && rm) {
    Camera* lc = lm->eventCamera();
    Camera* rc = rm->eventCamera();
    if (lc && rc && lc != rc && lc->depth() != rc->depth()) return lc->depth() > rc->depth();
    if (lm->sortOrderPriority() != rm->sortOrderPriority()) return lm->sortOrderPriority() > rm->sortOrderPriority();
    if (lm->renderOrderPriority() != rm->renderOrderPriority())
      return lm->renderOrderPriority() > rm->renderOrderPriority();
  }
  if (lhs.sortingLayer != rhs.sortingLayer) return lhs.sortingLayer > rhs.sortingLayer;
  if (lhs.sortingOrder != rhs.sortingOrder) return lhs.sortingOrder > rhs.sortingOrder;
  if (lhs.depth != rhs.depth && lm && rm && lm->rootRaycaster() == rm->rootRaycaster()) return lhs.depth > rhs.depth;
  if (lhs.distance != rhs.distance) return lhs.distance < rhs.distance;
  return lhs.index < rhs.index;
}

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
  results.clear();
  const auto& casters = BaseRaycaster::all();
  for (size_t i = 0; i < casters.size(); ++i)
    if (casters[i]->IsActive()) casters[i]->Raycast(eventData, results);
  std::stable_sort(results.begin(), results.end(), &RaycastComparer);
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  PointerEventData* d = GetPointerEventData(pointerId);
  return d && d->pointerEnter() != nullptr;
}

PointerEventData* EventSystem::GetPointerEventData(int pointerId) const {
  for (auto& p : m_pointers)
    if (p->pointerId == pointerId) return p.get();
  return nullptr;
}

PointerEventData& EventSystem::PointerData(int id, bool* created) {
  if (PointerEventData* d = GetPointerEventData(id)) {
    *created = false;
    return *d;
  }
  m_pointers.push_back(std::make_unique<PointerEventData>(this));
  m_pointers.back()->pointerId = id;
  *created = true;
  return *m_pointers.back();
}

void EventSystem::RemovePointerData(int id) {
  std::erase_if(m_pointers, [id](const std::unique_ptr<PointerEventData>& p) { return p->pointerId == id; });
}

void EventSystem::RaycastInto(PointerEventData& data) {
  RaycastAll(data, m_results);
  data.pointerCurrentRaycast = m_results.empty() ? RaycastResult{} : m_results.front();
  m_results.clear();
}

void EventSystem::Process() {
  if (!IsActive() || m_processing) return;
  m_processing = true;
  SendUpdateEventToSelectedObject();
  if (!ProcessTouches()) ProcessMouse();
  if (m_sendNavigationEvents) SendSubmitCancelAndMove();
  m_processing = false;
  if (m_releasePending) ReleaseAll();
}

void EventSystem::SendUpdateEventToSelectedObject() {
  GameObject* sel = m_selected.Get();
  if (!sel) return;
  BaseEventData data(this);
  ExecuteEvents::Execute(sel, data, &IUpdateSelectedHandler::OnUpdateSelected);
}

bool EventSystem::ProcessTouches() {
  int count = Input::touchCount();
  for (int i = 0; i < count; ++i) {
    Touch t = Input::GetTouch(i);
    bool created = false;
    PointerEventData& data = PointerData(t.fingerId, &created);
    data.Reset();
    bool pressed = t.phase == TouchPhase::Began || created;
    bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    data.delta = pressed ? Vector2() : t.position - data.position;
    data.position = t.position;
    data.button = PointerEventData::InputButton::Left;
    data.scrollDelta = {};
    RaycastInto(data);
    int id = t.fingerId;
    ProcessPress(data, pressed, released, true);
    if (!released) {
      ProcessMove(data);
      ProcessDrag(data);
    } else {
      RemovePointerData(id);
    }
  }
  return count > 0;
}

void EventSystem::ProcessMouse() {
  Vector3 m3 = Input::mousePosition();
  Vector2 pos(m3.x, m3.y);
  Vector2 wheel = Input::mouseScrollDelta();
  if (!m_firstMouseKnown) {
    m_firstMouse = pos;
    m_firstMouseKnown = true;
  }
  bool anyButton = false;
  for (int b = 0; b < 3; ++b) anyButton |= Input::GetMouseButton(b) || Input::GetMouseButtonUp(b);
  if (!m_mouseSeen && (anyButton || wheel.sqrMagnitude() > 0 || pos.x != m_firstMouse.x || pos.y != m_firstMouse.y))
    m_mouseSeen = true;
  if (!m_mouseSeen) return;

  bool created = false;
  PointerEventData& left = PointerData(kMouseLeft, &created);
  left.Reset();
  left.delta = created ? Vector2() : pos - left.position;
  left.position = pos;
  left.scrollDelta = wheel;
  left.button = PointerEventData::InputButton::Left;
  RaycastInto(left);

  static const int kIds[3] = {kMouseLeft, kMouseRight, kMouseMiddle};
  for (int b = 0; b < 3; ++b) {
    PointerEventData* data = &left;
    if (b > 0) {
      bool made = false;
      data = &PointerData(kIds[b], &made);
      data->Reset();
      data->delta = left.delta;
      data->position = pos;
      data->scrollDelta = {};
      data->button = static_cast<PointerEventData::InputButton>(b);
      data->pointerCurrentRaycast = left.pointerCurrentRaycast;
    }
    // Hover first, so a press that lands with the pointer arrives after its enter.
    if (b == 0) ProcessMove(left);
    ProcessPress(*data, Input::GetMouseButtonDown(b), Input::GetMouseButtonUp(b), false);
    ProcessDrag(*data);
  }
  if (left.IsScrolling()) {
    GameObject* target = ExecuteEvents::GetEventHandler<IScrollHandler>(left.pointerCurrentRaycast.gameObject());
    if (target) ExecuteEvents::Execute(target, left, &IScrollHandler::OnScroll);
  }
}

void EventSystem::DeselectIfSelectionChanged(GameObject* currentOverGo, BaseEventData& data) {
  GameObject* handler = ExecuteEvents::GetEventHandler<ISelectHandler>(currentOverGo);
  if (handler != m_selected.Get()) SetSelectedGameObject(nullptr, data);
}

void EventSystem::ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch) {
  GameObject* over = data.pointerCurrentRaycast.gameObject();
  if (pressed) {
    data.eligibleForClick = true;
    data.delta = {};
    data.dragging = false;
    data.useDragThreshold = true;
    data.pressPosition = data.position;
    data.pointerPressRaycast = data.pointerCurrentRaycast;
    DeselectIfSelectionChanged(over, data);
    if (touch && data.pointerEnter() != over) {
      HandlePointerExitAndEnter(data, over);
      data.SetPointerEnter(over);
    }
    GameObject* newPressed = ExecuteEvents::ExecuteHierarchy(over, data, &IPointerDownHandler::OnPointerDown);
    if (!newPressed) newPressed = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
    float now = Time::unscaledTime();
    if (newPressed && newPressed == data.lastPress() && now - data.clickTime < kDoubleClickSeconds)
      ++data.clickCount;
    else
      data.clickCount = 1;
    data.clickTime = now;
    data.SetPointerPress(newPressed);
    data.SetRawPointerPress(over);
    data.SetPointerDrag(ExecuteEvents::GetEventHandler<IDragHandler>(over));
    if (GameObject* drag = data.pointerDrag())
      ExecuteEvents::Execute(drag, data, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
  }
  if (released) {
    over = data.pointerCurrentRaycast.gameObject();  // handlers above may have changed the scene
    if (GameObject* press = data.pointerPress()) ExecuteEvents::Execute(press, data, &IPointerUpHandler::OnPointerUp);
    GameObject* upHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
    GameObject* press = data.pointerPress();
    if (press && press == upHandler && data.eligibleForClick) {
      data.SetPointerClick(press);
      ExecuteEvents::Execute(press, data, &IPointerClickHandler::OnPointerClick);
    } else if (data.pointerDrag() && data.dragging) {
      ExecuteEvents::ExecuteHierarchy(over, data, &IDropHandler::OnDrop);
    }
    data.eligibleForClick = false;
    data.SetPointerPress(nullptr);
    data.SetRawPointerPress(nullptr);
    if (GameObject* drag = data.pointerDrag(); drag && data.dragging)
      ExecuteEvents::Execute(drag, data, &IEndDragHandler::OnEndDrag);
    data.dragging = false;
    data.SetPointerDrag(nullptr);
    if (touch) {
      HandlePointerExitAndEnter(data, nullptr);
      data.SetPointerEnter(nullptr);
    } else if (over != data.pointerEnter()) {
      HandlePointerExitAndEnter(data, nullptr);
      HandlePointerExitAndEnter(data, over);
    }
  }
}

void EventSystem::ProcessMove(PointerEventData& data) { HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.gameObject()); }

void EventSystem::ProcessDrag(PointerEventData& data) {
  if (!data.IsPointerMoving() || !data.pointerDrag()) return;
  if (!data.dragging &&
      ShouldStartDrag(data.pressPosition, data.position, static_cast<float>(m_dragThreshold), data.useDragThreshold)) {
    ExecuteEvents::Execute(data.pointerDrag(), data, &IBeginDragHandler::OnBeginDrag);
    data.dragging = true;
  }
  if (!data.dragging) return;
  if (data.pointerPress() != data.pointerDrag()) {
    if (GameObject* press = data.pointerPress()) ExecuteEvents::Execute(press, data, &IPointerUpHandler::OnPointerUp);
    data.eligibleForClick = false;
    data.SetPointerPress(nullptr);
    data.SetRawPointerPress(nullptr);
  }
  if (GameObject* drag = data.pointerDrag()) ExecuteEvents::Execute(drag, data, &IDragHandler::OnDrag);
}

void EventSystem::HandlePointerExitAndEnter(PointerEventData& data, GameObject* newEnter) {
  if (!newEnter || !data.pointerEnter()) {
    // Exit everything still hovered (innermost first), live objects only.
    auto hovered = std::move(data.hovered);
    data.hovered.clear();
    for (auto& h : hovered)
      if (GameObject* go = h.Get()) ExecuteEvents::Execute(go, data, &IPointerExitHandler::OnPointerExit);
    if (!newEnter) {
      data.SetPointerEnter(nullptr);
      return;
    }
  }
  if (data.pointerEnter() == newEnter) return;
  GameObject* common = FindCommonRoot(data.pointerEnter(), newEnter);
  if (GameObject* old = data.pointerEnter()) {
    for (Transform* t = old->transform(); t; t = t->parent()) {
      if (common && common->transform() == t) break;
      GameObject* go = t->gameObject();
      ExecuteEvents::Execute(go, data, &IPointerExitHandler::OnPointerExit);
      std::erase_if(data.hovered, [go](const ObjectRef<GameObject>& r) { return r.Get() == go || !r.Get(); });
    }
  }
  data.SetPointerEnter(newEnter);
  // Enter from the new object up to (not including) the common root; collected first so handlers may reparent.
  Transform* path[64];
  int n = 0;
  for (Transform* t = newEnter->transform(); t && n < 64; t = t->parent()) {
    if (common && t->gameObject() == common) break;
    path[n++] = t;
  }
  std::vector<ObjectRef<GameObject>> entered;
  for (int i = 0; i < n; ++i) entered.emplace_back(path[i]->gameObject());
  for (auto& e : entered) {
    GameObject* go = e.Get();
    if (!go) continue;
    ExecuteEvents::Execute(go, data, &IPointerEnterHandler::OnPointerEnter);
    data.hovered.push_back(go);
  }
}

void EventSystem::SendSubmitCancelAndMove() {
  GameObject* sel = m_selected.Get();
  if (!sel) return;
  BaseEventData data(this);
  if (Input::GetKeyDown("return") || Input::GetKeyDown("keypad enter"))
    ExecuteEvents::Execute(sel, data, &ISubmitHandler::OnSubmit);
  if (Input::GetKeyDown("escape") && m_selected.Get()) ExecuteEvents::Execute(m_selected.Get(), data, &ICancelHandler::OnCancel);

  sel = m_selected.Get();
  if (!sel) return;
  Vector2 move(Input::GetAxisRaw("Horizontal"), Input::GetAxisRaw("Vertical"));
  if (move.sqrMagnitude() < 0.25f) {
    m_consecutiveMoves = 0;
    return;
  }
  float now = Time::unscaledTime();
  bool similar = m_consecutiveMoves > 0 && Vector2::Dot(move, m_lastMoveVector) > 0;
  if (similar && now < m_nextMoveTime) return;
  AxisEventData axis(this);
  axis.moveVector = move;
  if (std::fabs(move.x) > std::fabs(move.y)) axis.moveDir = move.x > 0 ? MoveDirection::Right : MoveDirection::Left;
  else axis.moveDir = move.y > 0 ? MoveDirection::Up : MoveDirection::Down;
  ExecuteEvents::Execute(sel, axis, &IMoveHandler::OnMove);
  if (!similar) m_consecutiveMoves = 0;
  // The first repeat waits the repeat delay, later ones follow at the action rate.
  m_nextMoveTime = now + (m_consecutiveMoves == 0 ? m_repeatDelay : 1.0f / m_actionsPerSecond);
  ++m_consecutiveMoves;
  m_lastMoveVector = move;
}

void EventSystem::ReleaseAll() {
  // A disabled system lets go of presses and drags so nothing stays stuck;
  // from inside its own processing, once that has finished with the records.
  if (m_processing) {
    m_releasePending = true;
    return;
  }
  m_releasePending = false;
  for (auto& p : m_pointers) {
    PointerEventData& d = *p;
    if (GameObject* press = d.pointerPress()) ExecuteEvents::Execute(press, d, &IPointerUpHandler::OnPointerUp);
    if (GameObject* drag = d.pointerDrag(); drag && d.dragging) ExecuteEvents::Execute(drag, d, &IEndDragHandler::OnEndDrag);
    d.SetPointerPress(nullptr);
    d.SetPointerDrag(nullptr);
    d.dragging = false;
    HandlePointerExitAndEnter(d, nullptr);
  }
  m_pointers.clear();
}

void EventSystem::RegisterType() {
  ComponentRegistry::Register<EventSystem>("EventSystem")
      .Base("Behaviour")
      .Field("m_FirstSelected", &EventSystem::m_firstSelected)
      .Field("m_sendNavigationEvents", &EventSystem::m_sendNavigationEvents)
      .Field("m_DragThreshold", &EventSystem::m_dragThreshold);
}

namespace {
const bool kRegistered = (EventSystem::RegisterType(), true);
}

}  // namespace engine
