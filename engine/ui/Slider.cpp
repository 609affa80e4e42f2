#include "engine/ui/Slider.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/SelectableFields.h"

namespace engine {

float Slider::ClampValue(float v) const {
  if (!std::isfinite(v)) v = m_minValue;
  float lo = std::fmin(m_minValue, m_maxValue), hi = std::fmax(m_minValue, m_maxValue);
  v = Mathf::Clamp(v, lo, hi);
  return m_wholeNumbers ? std::round(v) : v;
}

float Slider::value() const { return ClampValue(m_value); }

float Slider::normalizedValue() const {
  if (m_minValue == m_maxValue) return 0.0f;
  return Mathf::InverseLerp(m_minValue, m_maxValue, value());
}

void Slider::SetNormalizedValue(float v) { SetValue(Mathf::Lerp(m_minValue, m_maxValue, v)); }

void Slider::SetMinValue(float v) {
  m_minValue = v;
  Set(m_value, true);
  UpdateVisuals();
}

void Slider::SetMaxValue(float v) {
  m_maxValue = v;
  Set(m_value, true);
  UpdateVisuals();
}

void Slider::SetWholeNumbers(bool v) {
  m_wholeNumbers = v;
  Set(m_value, true);
  UpdateVisuals();
}

void Slider::SetDirection(Direction d) {
  m_direction = d;
  UpdateVisuals();
}

void Slider::SetFillRect(RectTransform* r) {
  m_fillRect = r;
  UpdateVisuals();
}

void Slider::SetHandleRect(RectTransform* r) {
  m_handleRect = r;
  UpdateVisuals();
}

void Slider::Set(float v, bool sendCallback) {
  float nv = ClampValue(v);
  if (m_value == nv) return;
  m_value = nv;
  UpdateVisuals();
  if (sendCallback) m_onValueChanged.Invoke(nv);
}

void Slider::OnEnable() {
  Selectable::OnEnable();
  m_value = ClampValue(m_value);
  UpdateVisuals();
}

void Slider::OnRectTransformDimensionsChange() {
  if (IsActive()) UpdateVisuals();
}

void Slider::UpdateVisuals() {
  float nv = normalizedValue();
  int ax = axis();
  if (RectTransform* fill = m_fillRect.Get()) {
    Vector2 mn(0, 0), mx(1, 1);
    if (auto* img = fill->gameObject()->GetComponent<ui::Image>(); img && img->type() == ui::Image::Type::Filled) {
      img->SetFillAmount(nv);
    } else if (reverse()) {
      mn[ax] = 1 - nv;
    } else {
      mx[ax] = nv;
    }
    fill->SetAnchorMin(mn);
    fill->SetAnchorMax(mx);
  }
  if (RectTransform* handle = m_handleRect.Get()) {
    Vector2 mn(0, 0), mx(1, 1);
    mn[ax] = mx[ax] = reverse() ? 1 - nv : nv;
    handle->SetAnchorMin(mn);
    handle->SetAnchorMax(mx);
  }
}

bool Slider::MayDrag(const PointerEventData& e) const {
  return IsActive() && IsInteractable() && e.button == PointerEventData::InputButton::Left;
}

// The rect the pointer is measured against: the handle's parent, else the fill's.
static RectTransform* ClickRect(RectTransform* handle, RectTransform* fill) {
  RectTransform* src = handle ? handle : fill;
  if (!src || !src->parent()) return nullptr;
  return dynamic_cast<RectTransform*>(src->parent());
}

void Slider::UpdateDrag(const PointerEventData& e) {
  RectTransform* area = ClickRect(m_handleRect.Get(), m_fillRect.Get());
  if (!area) return;
  Rect r = area->rect();
  int ax = axis();
  if (r.size()[ax] <= 0) return;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(area, e.position, e.pressEventCamera(), &local)) return;
  local = local - r.position() - m_offset;
  float v = Mathf::Clamp01(local[ax] / r.size()[ax]);
  SetNormalizedValue(reverse() ? 1 - v : v);
}

void Slider::OnPointerDown(PointerEventData& e) {
  if (!MayDrag(e)) return;
  Selectable::OnPointerDown(e);
  m_offset = {};
  RectTransform* handle = m_handleRect.Get();
  if (handle && RectTransformUtility::RectangleContainsScreenPoint(handle, e.position, e.enterEventCamera())) {
    // Grabbing the handle keeps it where it was grabbed instead of jumping to the pointer.
    Vector2 local;
    if (RectTransformUtility::ScreenPointToLocalPointInRectangle(handle, e.position, e.pressEventCamera(), &local))
      m_offset = local - handle->rect().center();
  } else {
    UpdateDrag(e);
  }
}

void Slider::OnDrag(PointerEventData& e) {
  if (!MayDrag(e)) return;
  UpdateDrag(e);
}

void Slider::OnMove(AxisEventData& e) {
  if (!IsActive() || !IsInteractable()) return Selectable::OnMove(e);
  float step = m_wholeNumbers ? 1.0f : (m_maxValue - m_minValue) * 0.1f;
  bool horizontal = axis() == 0;
  float sign = 0;
  switch (e.moveDir) {
    case MoveDirection::Left: sign = horizontal ? -1 : 0; break;
    case MoveDirection::Right: sign = horizontal ? 1 : 0; break;
    case MoveDirection::Up: sign = horizontal ? 0 : 1; break;
    case MoveDirection::Down: sign = horizontal ? 0 : -1; break;
    case MoveDirection::None: break;
  }
  if (sign == 0) return Selectable::OnMove(e);
  if (reverse()) sign = -sign;
  SetValue(value() + sign * step);
  e.Use();
}

void Slider::RegisterType() {
  auto b = ComponentRegistry::Register<Slider>("Slider");
  SelectableFields<Slider>::Add(b);
  b.Property<ObjectRef<RectTransform>>(
      "m_FillRect", [](const Slider& s) { return s.m_fillRect; }, [](Slider& s, ObjectRef<RectTransform> r) { s.SetFillRect(r.Get()); });
  b.Property<ObjectRef<RectTransform>>(
      "m_HandleRect", [](const Slider& s) { return s.m_handleRect; },
      [](Slider& s, ObjectRef<RectTransform> r) { s.SetHandleRect(r.Get()); });
  b.Enum("m_Direction", &Slider::m_direction,
         {{"LeftToRight", Direction::LeftToRight}, {"RightToLeft", Direction::RightToLeft},
          {"BottomToTop", Direction::BottomToTop}, {"TopToBottom", Direction::TopToBottom}});
  b.Property<float>("m_MinValue", [](const Slider& s) { return s.m_minValue; }, [](Slider& s, float v) { s.SetMinValue(v); });
  b.Property<float>("m_MaxValue", [](const Slider& s) { return s.m_maxValue; }, [](Slider& s, float v) { s.SetMaxValue(v); });
  b.Property<bool>("m_WholeNumbers", [](const Slider& s) { return s.m_wholeNumbers; },
                   [](Slider& s, bool v) { s.SetWholeNumbers(v); });
  b.Property<float>("m_Value", [](const Slider& s) { return s.m_value; },
                    [](Slider& s, float v) { s.SetValueWithoutNotify(v); });
}

namespace {
const bool kRegistered = (Slider::RegisterType(), true);
}

}  // namespace engine
