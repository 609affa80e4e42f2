#include "engine/ui/ScrollRect.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Scrollbar.h"

namespace engine {
namespace {

Bounds BoundsOf(RectTransform* rect, const Matrix4x4& toView) {
  Vector3 corners[4];
  rect->GetWorldCorners(corners);
  Vector3 lo = toView.MultiplyPoint3x4(corners[0]), hi = lo;
  for (int i = 1; i < 4; ++i) {
    Vector3 p = toView.MultiplyPoint3x4(corners[i]);
    lo = Vector3::Min(lo, p);
    hi = Vector3::Max(hi, p);
  }
  Bounds b;
  b.SetMinMax(lo, hi);
  return b;
}

}  // namespace

ScrollRect::~ScrollRect() { UnwireScrollbars(); }

RectTransform* ScrollRect::viewRect() const {
  if (RectTransform* v = m_viewport.Get()) return v;
  return dynamic_cast<RectTransform*>(transform());
}

Scrollbar* ScrollRect::horizontalScrollbar() const { return m_hScrollbar.Get(); }
Scrollbar* ScrollRect::verticalScrollbar() const { return m_vScrollbar.Get(); }

void ScrollRect::SetHorizontalScrollbar(Scrollbar* s) {
  m_hScrollbar = s;
  if (IsActive()) WireScrollbar(0, s);
}

void ScrollRect::SetVerticalScrollbar(Scrollbar* s) {
  m_vScrollbar = s;
  if (IsActive()) WireScrollbar(1, s);
}

void ScrollRect::WireScrollbar(int axis, Scrollbar* s) {
  ObjectRef<Scrollbar>& wired = axis == 0 ? m_hWired : m_vWired;
  int& id = axis == 0 ? m_hListener : m_vListener;
  if (Scrollbar* old = wired.Get()) old->onValueChanged().RemoveListener(id);
  wired = s;
  id = 0;
  if (s) id = s->onValueChanged().AddListener([this, axis](float v) { SetNormalizedPosition(v, axis); });
}

void ScrollRect::UnwireScrollbars() {
  if (Scrollbar* h = m_hWired.Get()) h->onValueChanged().RemoveListener(m_hListener);
  if (Scrollbar* v = m_vWired.Get()) v->onValueChanged().RemoveListener(m_vListener);
  m_hWired = nullptr;
  m_vWired = nullptr;
}

void ScrollRect::OnEnable() {
  WireScrollbar(0, m_hScrollbar.Get());
  WireScrollbar(1, m_vScrollbar.Get());
  m_hasPrev = false;
}

void ScrollRect::OnDisable() {
  UnwireScrollbars();
  m_dragging = false;
  m_scrolling = false;
  m_velocity = {};
}

void ScrollRect::UpdateBounds() {
  RectTransform* view = viewRect();
  RectTransform* content = m_content.Get();
  if (!view) return;
  Rect vr = view->rect();
  m_viewBounds = Bounds(Vector3(vr.center().x, vr.center().y, 0), Vector3(vr.width, vr.height, 0));
  if (!content) {
    m_contentBounds = Bounds();
    return;
  }
  m_contentBounds = BoundsOf(content, view->worldToLocalMatrix());
  // Content smaller than the view is treated as the view's size, placed by its pivot.
  Vector3 size = m_contentBounds.size(), pos = m_contentBounds.center;
  Vector2 pivot = content->pivot();
  Vector3 excess = m_viewBounds.size() - size;
  if (excess.x > 0) {
    pos.x -= excess.x * (pivot.x - 0.5f);
    size.x = m_viewBounds.size().x;
  }
  if (excess.y > 0) {
    pos.y -= excess.y * (pivot.y - 0.5f);
    size.y = m_viewBounds.size().y;
  }
  m_contentBounds = Bounds(pos, size);
}

Vector2 ScrollRect::CalculateOffset(Vector2 delta) const {
  Vector2 offset;
  if (m_movementType == MovementType::Unrestricted) return offset;
  Vector3 mn = m_contentBounds.min(), mx = m_contentBounds.max();
  if (m_horizontal) {
    mn.x += delta.x;
    mx.x += delta.x;
    float maxOffset = m_viewBounds.max().x - mx.x;
    float minOffset = m_viewBounds.min().x - mn.x;
    if (minOffset < -0.001f) offset.x = minOffset;
    else if (maxOffset > 0.001f) offset.x = maxOffset;
  }
  if (m_vertical) {
    mn.y += delta.y;
    mx.y += delta.y;
    float maxOffset = m_viewBounds.max().y - mx.y;
    float minOffset = m_viewBounds.min().y - mn.y;
    if (maxOffset > 0.001f) offset.y = maxOffset;
    else if (minOffset < -0.001f) offset.y = minOffset;
  }
  return offset;
}

float ScrollRect::RubberDelta(float overStretching, float viewSize) {
  if (viewSize <= 0) return 0;
  return (1 - (1 / ((std::fabs(overStretching) * 0.55f / viewSize) + 1))) * viewSize *
         (overStretching < 0 ? -1.0f : 1.0f);
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
  RectTransform* content = m_content.Get();
  if (!content) return;
  Vector2 cur = content->anchoredPosition();
  if (!m_horizontal) position.x = cur.x;
  if (!m_vertical) position.y = cur.y;
  if (position.x != cur.x || position.y != cur.y) {
    content->SetAnchoredPosition(position);
    UpdateBounds();
  }
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left) return;
  m_velocity = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left || !IsActive() || !m_content) return;
  UpdateBounds();
  m_pointerStartLocalCursor = {};
  RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), e.position, e.pressEventCamera(),
                                                           &m_pointerStartLocalCursor);
  m_contentStartPosition = m_content->anchoredPosition();
  m_dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
  if (!m_dragging || e.button != PointerEventData::InputButton::Left || !IsActive() || !m_content) return;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), e.position, e.pressEventCamera(), &local))
    return;
  UpdateBounds();
  Vector2 position = m_contentStartPosition + (local - m_pointerStartLocalCursor);
  Vector2 offset = CalculateOffset(position - m_content->anchoredPosition());
  position = position + offset;
  if (m_movementType == MovementType::Elastic) {
    // Past an edge the content follows the pointer less and less.
    if (offset.x != 0) position.x -= RubberDelta(offset.x, m_viewBounds.size().x);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, m_viewBounds.size().y);
  }
  SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left) return;
  m_dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& e) {
  if (!IsActive() || !m_content) return;
  UpdateBounds();
  Vector2 delta = e.scrollDelta;
  delta.y *= -1;  // the wheel turned away from the user shows what is above
  if (m_vertical && !m_horizontal) {
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (m_horizontal && !m_vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  if (e.IsScrolling()) m_scrolling = true;
  Vector2 position = m_content->anchoredPosition() + delta * m_scrollSensitivity;
  if (m_movementType == MovementType::Clamped) position = position + CalculateOffset(position - m_content->anchoredPosition());
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

void ScrollRect::LateUpdate() {
  RectTransform* content = m_content.Get();
  if (!content) return;
  UpdateBounds();
  float dt = Time::unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
  if (dt > 0 && !m_dragging && (offset.sqrMagnitude() > 0 || m_velocity.sqrMagnitude() > 0)) {
    Vector2 position = content->anchoredPosition();
    for (int axis = 0; axis < 2; ++axis) {
      if (m_movementType == MovementType::Elastic && offset[axis] != 0) {
        float speed = m_velocity[axis];
        float smooth = m_scrolling ? m_elasticity * 3.0f : m_elasticity;
        position[axis] = Mathf::SmoothDamp(position[axis], position[axis] + offset[axis], speed, smooth, dt);
        if (std::fabs(speed) < 1) speed = 0;
        m_velocity[axis] = speed;
      } else if (m_inertia) {
        m_velocity[axis] *= std::pow(m_decelerationRate, dt);
        if (std::fabs(m_velocity[axis]) < 1) m_velocity[axis] = 0;
        position[axis] += m_velocity[axis] * dt;
      } else {
        m_velocity[axis] = 0;
      }
    }
    if (m_movementType == MovementType::Clamped) {
      offset = CalculateOffset(position - content->anchoredPosition());
      position = position + offset;
    }
    SetContentAnchoredPosition(position);
  }
  if (m_dragging && m_inertia && dt > 0) {
    Vector2 newVelocity = (content->anchoredPosition() - m_prevPosition) / dt;
    m_velocity = Vector2::Lerp(m_velocity, newVelocity, dt * 10);
  }
  if (!m_hasPrev) {
    // The first frame only sizes the bars: nothing has moved yet.
    UpdateScrollbars(offset);
    UpdatePrevData();
  } else if (!(m_viewBounds == m_prevViewBounds) || !(m_contentBounds == m_prevContentBounds) ||
             !(content->anchoredPosition() == m_prevPosition)) {
    UpdateScrollbars(offset);
    m_onValueChanged.Invoke(normalizedPosition());
    UpdatePrevData();
  }
  UpdateScrollbarVisibility();
  m_scrolling = false;
}

void ScrollRect::UpdatePrevData() {
  if (RectTransform* c = m_content.Get()) m_prevPosition = c->anchoredPosition();
  m_prevViewBounds = m_viewBounds;
  m_prevContentBounds = m_contentBounds;
  m_hasPrev = true;
}

void ScrollRect::UpdateScrollbars(Vector2 offset) {
  if (Scrollbar* h = m_hScrollbar.Get()) {
    float cs = m_contentBounds.size().x;
    h->SetSize(cs > 0 ? Mathf::Clamp01((m_viewBounds.size().x - std::fabs(offset.x)) / cs) : 1.0f);
    h->SetValueWithoutNotify(horizontalNormalizedPosition());
  }
  if (Scrollbar* v = m_vScrollbar.Get()) {
    float cs = m_contentBounds.size().y;
    v->SetSize(cs > 0 ? Mathf::Clamp01((m_viewBounds.size().y - std::fabs(offset.y)) / cs) : 1.0f);
    v->SetValueWithoutNotify(verticalNormalizedPosition());
  }
}

void ScrollRect::UpdateScrollbarVisibility() {
  auto apply = [](Scrollbar* s, ScrollbarVisibility vis, bool needed) {
    if (!s || vis == ScrollbarVisibility::Permanent) return;
    if (s->gameObject()->activeSelf() != needed) s->gameObject()->SetActive(needed);
  };
  apply(m_hScrollbar.Get(), m_hVisibility, m_contentBounds.size().x > m_viewBounds.size().x + 0.01f);
  apply(m_vScrollbar.Get(), m_vVisibility, m_contentBounds.size().y > m_viewBounds.size().y + 0.01f);
}

float ScrollRect::horizontalNormalizedPosition() {
  UpdateBounds();
  float cs = m_contentBounds.size().x, vs = m_viewBounds.size().x;
  if (cs <= vs || Mathf::Approximately(cs, vs)) return m_viewBounds.min().x > m_contentBounds.min().x ? 1.0f : 0.0f;
  return (m_viewBounds.min().x - m_contentBounds.min().x) / (cs - vs);
}

float ScrollRect::verticalNormalizedPosition() {
  UpdateBounds();
  float cs = m_contentBounds.size().y, vs = m_viewBounds.size().y;
  if (cs <= vs || Mathf::Approximately(cs, vs)) return m_viewBounds.min().y > m_contentBounds.min().y ? 1.0f : 0.0f;
  return (m_viewBounds.min().y - m_contentBounds.min().y) / (cs - vs);
}

Vector2 ScrollRect::normalizedPosition() { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }

void ScrollRect::SetNormalizedPosition(Vector2 v) {
  SetNormalizedPosition(v.x, 0);
  SetNormalizedPosition(v.y, 1);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
  RectTransform* content = m_content.Get();
  if (!content || !std::isfinite(value)) return;
  UpdateBounds();
  float hidden = m_contentBounds.size()[axis] - m_viewBounds.size()[axis];
  float minTarget = m_viewBounds.min()[axis] - value * hidden;
  float shift = minTarget - m_contentBounds.min()[axis];
  if (std::fabs(shift) <= 0.01f) return;
  Vector2 p = content->anchoredPosition();
  p[axis] += shift;
  content->SetAnchoredPosition(p);
  m_velocity[axis] = 0;
  UpdateBounds();
}

void ScrollRect::RegisterType() {
  using S = ScrollRect;
  auto b = ComponentRegistry::Register<ScrollRect>("ScrollRect");
  b.Base("Behaviour")
      .Field("m_Content", &S::m_content)
      .Field("m_Viewport", &S::m_viewport)
      .Field("m_Horizontal", &S::m_horizontal)
      .Field("m_Vertical", &S::m_vertical)
      .Enum("m_MovementType", &S::m_movementType,
            {{"Unrestricted", MovementType::Unrestricted}, {"Elastic", MovementType::Elastic},
             {"Clamped", MovementType::Clamped}})
      .Field("m_Elasticity", &S::m_elasticity)
      .Field("m_Inertia", &S::m_inertia)
      .Field("m_DecelerationRate", &S::m_decelerationRate)
      .Field("m_ScrollSensitivity", &S::m_scrollSensitivity)
      .Property<ObjectRef<Scrollbar>>(
          "m_HorizontalScrollbar", [](const S& s) { return s.m_hScrollbar; },
          [](S& s, ObjectRef<Scrollbar> v) { s.SetHorizontalScrollbar(v.Get()); })
      .Property<ObjectRef<Scrollbar>>(
          "m_VerticalScrollbar", [](const S& s) { return s.m_vScrollbar; },
          [](S& s, ObjectRef<Scrollbar> v) { s.SetVerticalScrollbar(v.Get()); });
  static const std::vector<std::pair<std::string, ScrollbarVisibility>> kVis = {
      {"Permanent", ScrollbarVisibility::Permanent},
      {"AutoHide", ScrollbarVisibility::AutoHide},
      {"AutoHideAndExpandViewport", ScrollbarVisibility::AutoHideAndExpandViewport}};
  b.Enum("m_HorizontalScrollbarVisibility", &S::m_hVisibility, kVis);
  b.Enum("m_VerticalScrollbarVisibility", &S::m_vVisibility, kVis);
}

namespace {
const bool kRegistered = (ScrollRect::RegisterType(), true);
}

}  // namespace engine
