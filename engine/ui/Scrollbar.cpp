#include "engine/ui/Scrollbar.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/SelectableFields.h"

namespace engine {

float Scrollbar::value() const {
  float v = Mathf::Clamp01(m_value);
  if (m_numberOfSteps > 1) v = std::round(v * (m_numberOfSteps - 1)) / (m_numberOfSteps - 1);
  return v;
}

void Scrollbar::Set(float v, bool sendCallback) {
  if (!std::isfinite(v)) return;
  float before = value();
  m_value = v;
  float now = value();
  if (before == now) return;
  UpdateVisuals();
  if (sendCallback) m_onValueChanged.Invoke(now);
}

void Scrollbar::SetSize(float s) {
  float n = std::isfinite(s) ? Mathf::Clamp01(s) : m_size;
  if (n == m_size) return;
  m_size = n;
  UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int n) {
  m_numberOfSteps = n < 0 ? 0 : n;
  Set(m_value, true);
  UpdateVisuals();
}

void Scrollbar::SetDirection(Direction d) {
  m_direction = d;
  UpdateVisuals();
}

void Scrollbar::SetHandleRect(RectTransform* r) {
  m_handleRect = r;
  UpdateVisuals();
}

void Scrollbar::OnEnable() {
  Selectable::OnEnable();
  UpdateVisuals();
}

void Scrollbar::OnRectTransformDimensionsChange() {
  if (IsActive()) UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
  RectTransform* handle = m_handleRect.Get();
  if (!handle) return;
  int ax = axis();
  Vector2 mn(0, 0), mx(1, 1);
  float movement = value() * (1 - m_size);
  if (reverse()) {
    mn[ax] = 1 - movement - m_size;
    mx[ax] = 1 - movement;
  } else {
    mn[ax] = movement;
    mx[ax] = movement + m_size;
  }
  handle->SetAnchorMin(mn);
  handle->SetAnchorMax(mx);
}

bool Scrollbar::MayDrag(const PointerEventData& e) const {
  return IsActive() && IsInteractable() && e.button == PointerEventData::InputButton::Left;
}

void Scrollbar::UpdateDrag(const PointerEventData& e) {
  RectTransform* handle = m_handleRect.Get();
  auto* track = handle ? dynamic_cast<RectTransform*>(handle->parent()) : nullptr;
  if (!track) return;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(track, e.position, e.pressEventCamera(), &local)) return;
  Rect tr = track->rect();
  int ax = axis();
  // Where the handle's lower corner would be, in the track.
  Vector2 corner = local - m_offset - tr.position() - (handle->rect().size() - handle->sizeDelta()) * 0.5f;
  float remaining = tr.size()[ax] * (1 - m_size);
  if (remaining <= 0) {
    Set(0, true);
    return;
  }
  float v = Mathf::Clamp01(corner[ax] / remaining);
  Set(reverse() ? 1 - v : v, true);
}

void Scrollbar::OnPointerDown(PointerEventData& e) {
  if (!MayDrag(e)) return;
  Selectable::OnPointerDown(e);
  RectTransform* handle = m_handleRect.Get();
  if (!handle || RectTransformUtility::RectangleContainsScreenPoint(handle, e.position, e.enterEventCamera())) return;
  // A press on the track pages one handle size towards the pointer.
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(handle, e.position, e.pressEventCamera(), &local)) return;
  int ax = axis();
  float toward = local[ax] - handle->rect().center()[ax];
  float step = m_size > 0 ? m_size : 0.1f;
  bool forward = (toward > 0) != reverse();
  Set(value() + (forward ? step : -step), true);
}

void Scrollbar::OnBeginDrag(PointerEventData& e) {
  if (!MayDrag(e)) return;
  RectTransform* handle = m_handleRect.Get();
  if (!handle) return;
  m_offset = {};
  Vector2 local;
  if (RectTransformUtility::RectangleContainsScreenPoint(handle, e.pressPosition, e.enterEventCamera()) &&
      RectTransformUtility::ScreenPointToLocalPointInRectangle(handle, e.pressPosition, e.pressEventCamera(), &local))
    m_offset = local - handle->rect().center();
}

void Scrollbar::OnDrag(PointerEventData& e) {
  if (!MayDrag(e)) return;
  UpdateDrag(e);
}

void Scrollbar::OnMove(AxisEventData& e) {
  if (!IsActive() || !IsInteractable()) return Selectable::OnMove(e);
  bool horizontal = axis() == 0;
  float sign = 0;
  if (horizontal && e.moveDir == MoveDirection::Left) sign = -1;
  if (horizontal && e.moveDir == MoveDirection::Right) sign = 1;
  if (!horizontal && e.moveDir == MoveDirection::Up) sign = 1;
  if (!horizontal && e.moveDir == MoveDirection::Down) sign = -1;
  if (sign == 0) return Selectable::OnMove(e);
  if (reverse()) sign = -sign;
  float step = m_numberOfSteps > 1 ? 1.0f / (m_numberOfSteps - 1) : 0.1f;
  Set(value() + sign * step, true);
  e.Use();
}

void Scrollbar::RegisterType() {
  auto b = ComponentRegistry::Register<Scrollbar>("Scrollbar");
  SelectableFields<Scrollbar>::Add(b);
  b.Property<ObjectRef<RectTransform>>(
      "m_HandleRect", [](const Scrollbar& s) { return s.m_handleRect; },
      [](Scrollbar& s, ObjectRef<RectTransform> r) { s.SetHandleRect(r.Get()); });
  b.Enum("m_Direction", &Scrollbar::m_direction,
         {{"LeftToRight", Direction::LeftToRight}, {"RightToLeft", Direction::RightToLeft},
          {"BottomToTop", Direction::BottomToTop}, {"TopToBottom", Direction::TopToBottom}});
  b.Property<float>("m_Value", [](const Scrollbar& s) { return s.m_value; },
                    [](Scrollbar& s, float v) { s.SetValueWithoutNotify(v); });
  b.Property<float>("m_Size", [](const Scrollbar& s) { return s.m_size; }, [](Scrollbar& s, float v) { s.SetSize(v); });
  b.Property<int>("m_NumberOfSteps", [](const Scrollbar& s) { return s.m_numberOfSteps; },
                  [](Scrollbar& s, int v) { s.SetNumberOfSteps(v); });
}

namespace {
const bool kRegistered = (Scrollbar::RegisterType(), true);
}

}  // namespace engine
