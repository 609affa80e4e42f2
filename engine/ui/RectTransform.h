#pragma once
// A Transform with a rectangle laid out against its parent's rectangle.
// Anchors and pivot are fractions of the parent rectangle and of this one.
#include "engine/core/Transform.h"
#include "engine/math/Rect.h"

namespace engine {

class RectTransform : public Transform {
 public:
  const char* TypeName() const override { return "RectTransform"; }

  Vector2 anchorMin() const { return m_anchorMin; }
  void SetAnchorMin(Vector2 v);
  Vector2 anchorMax() const { return m_anchorMax; }
  void SetAnchorMax(Vector2 v);
  Vector2 pivot() const { return m_pivot; }
  void SetPivot(Vector2 v);
  // Pivot position relative to the anchor reference point.
  Vector2 anchoredPosition() const { return m_anchoredPosition; }
  void SetAnchoredPosition(Vector2 v);
  // Size beyond the distance between the anchors.
  Vector2 sizeDelta() const { return m_sizeDelta; }
  void SetSizeDelta(Vector2 v);
  // Lower-left and upper-right corners relative to the anchors.
  Vector2 offsetMin() const;
  void SetOffsetMin(Vector2 v);
  Vector2 offsetMax() const;
  void SetOffsetMax(Vector2 v);
  // The rectangle in local space (the pivot at the origin).
  Rect rect() const;
  void SetSizeWithCurrentAnchors(int axis, float size);

  // Size of the rectangle laid out against; a parent RectTransform's rect, else
  // the value set here (a canvas sets the screen size on its root).
  Vector2 ParentSize() const;
  void SetRootSize(Vector2 size);

  static void RegisterType();

 protected:
  void OnParentChanged() override { UpdateLocalPosition(); }

 private:
  void UpdateLocalPosition();

  Vector2 m_anchorMin{0.5f, 0.5f};
  Vector2 m_anchorMax{0.5f, 0.5f};
  Vector2 m_pivot{0.5f, 0.5f};
  Vector2 m_anchoredPosition;
  Vector2 m_sizeDelta{100.0f, 100.0f};
  Vector2 m_rootSize;
};

}  // namespace engine
