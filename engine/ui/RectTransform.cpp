#include "engine/ui/RectTransform.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"

namespace engine {

Vector2 RectTransform::ParentSize() const {
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect().size();
  return m_rootSize;
}

void RectTransform::SetRootSize(Vector2 size) {
  m_rootSize = size;
  UpdateLocalPosition();
}

Rect RectTransform::rect() const {
  Vector2 ps = ParentSize();
  Vector2 size{ps.x * (m_anchorMax.x - m_anchorMin.x) + m_sizeDelta.x,
               ps.y * (m_anchorMax.y - m_anchorMin.y) + m_sizeDelta.y};
  return Rect(-m_pivot.x * size.x, -m_pivot.y * size.y, size.x, size.y);
}

// The local position follows from the anchors, the pivot and the parent rectangle.
void RectTransform::UpdateLocalPosition() {
  Vector2 ps = ParentSize();
  Vector2 parentPivot{0.5f, 0.5f};
  if (auto* p = dynamic_cast<const RectTransform*>(parent())) parentPivot = p->pivot();
  Vector2 anchorRef{ps.x * (m_anchorMin.x + (m_anchorMax.x - m_anchorMin.x) * m_pivot.x - parentPivot.x),
                    ps.y * (m_anchorMin.y + (m_anchorMax.y - m_anchorMin.y) * m_pivot.y - parentPivot.y)};
  Vector3 lp = localPosition();
  Vector2 xy = anchorRef + m_anchoredPosition;
  if (lp.x != xy.x || lp.y != xy.y) SetLocalPosition({xy.x, xy.y, lp.z});
  for (int i = 0; i < childCount(); ++i)
    if (auto* c = dynamic_cast<RectTransform*>(GetChild(i))) c->UpdateLocalPosition();
}

void RectTransform::SetAnchorMin(Vector2 v) {
  m_anchorMin = v;
  UpdateLocalPosition();
}
void RectTransform::SetAnchorMax(Vector2 v) {
  m_anchorMax = v;
  UpdateLocalPosition();
}
void RectTransform::SetPivot(Vector2 v) {
  m_pivot = v;
  UpdateLocalPosition();
}
void RectTransform::SetAnchoredPosition(Vector2 v) {
  m_anchoredPosition = v;
  UpdateLocalPosition();
}
void RectTransform::SetSizeDelta(Vector2 v) {
  m_sizeDelta = v;
  UpdateLocalPosition();
}

Vector2 RectTransform::offsetMin() const {
  return m_anchoredPosition - Vector2::Scale(m_sizeDelta, m_pivot);
}
Vector2 RectTransform::offsetMax() const {
  return m_anchoredPosition + Vector2::Scale(m_sizeDelta, Vector2::one() - m_pivot);
}

void RectTransform::SetOffsetMin(Vector2 v) {
  Vector2 offset = v - offsetMin();
  m_sizeDelta -= offset;
  m_anchoredPosition += Vector2::Scale(offset, Vector2::one() - m_pivot);
  UpdateLocalPosition();
}

void RectTransform::SetOffsetMax(Vector2 v) {
  Vector2 offset = v - offsetMax();
  m_sizeDelta += offset;
  m_anchoredPosition += Vector2::Scale(offset, m_pivot);
  UpdateLocalPosition();
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  if (axis < 0 || axis > 1) return;
  Vector2 ps = ParentSize();
  m_sizeDelta[axis] = size - ps[axis] * (m_anchorMax[axis] - m_anchorMin[axis]);
  UpdateLocalPosition();
}

void RectTransform::RegisterType() {
  using RT = RectTransform;
  ComponentRegistry::Register<RT>("RectTransform")
      .Property<Vector2>("anchorMin", [](const RT& r) { return r.anchorMin(); }, [](RT& r, Vector2 v) { r.SetAnchorMin(v); })
      .Property<Vector2>("anchorMax", [](const RT& r) { return r.anchorMax(); }, [](RT& r, Vector2 v) { r.SetAnchorMax(v); })
      .Property<Vector2>("pivot", [](const RT& r) { return r.pivot(); }, [](RT& r, Vector2 v) { r.SetPivot(v); })
      .Property<Vector2>("anchoredPosition", [](const RT& r) { return r.anchoredPosition(); },
                         [](RT& r, Vector2 v) { r.SetAnchoredPosition(v); })
      .Property<Vector2>("sizeDelta", [](const RT& r) { return r.sizeDelta(); }, [](RT& r, Vector2 v) { r.SetSizeDelta(v); });
}

namespace {
const bool kRegistered = (RectTransform::RegisterType(), true);
}

}  // namespace engine
