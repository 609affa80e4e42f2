#pragma once
// A Transform with a rectangle laid out against its parent's rectangle.
// Anchors and pivot are fractions of the parent rectangle and of this one.
// The rectangle and the local position are cached: a change recomputes this
// transform, and its children only when its own rectangle changed.
#include <memory>

#include "engine/core/Transform.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector4.h"

namespace engine {

class Camera;
class UIBehaviour;
struct UIComponents;

class RectTransform : public Transform {
 public:
  enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };

  static constexpr char kTypeName[] = "RectTransform";
  const char* TypeName() const override { return kTypeName; }
  // `t` as a RectTransform, or null; a virtual call instead of a dynamic_cast
  // on the layout and drawing paths.
  static RectTransform* Of(Transform* t) {
    return t && t->TypeName() == kTypeName ? static_cast<RectTransform*>(t) : nullptr;
  }
  static const RectTransform* Of(const Transform* t) {
    return t && t->TypeName() == kTypeName ? static_cast<const RectTransform*>(t) : nullptr;
  }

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
  Rect rect() const { return m_rectValid && !m_deferred ? m_rect : RectSlow(); }
  // Module use: the cached rectangle when it is current (what rect() returns), else null.
  const Rect* currentRect() const { return m_rectValid && !m_deferred ? &m_rect : nullptr; }
  // axis 0: width, 1: height; sizeDelta changes so the rect has `size`.
  void SetSizeWithCurrentAnchors(int axis, float size);
  // Anchors this rect to one parent edge, `inset` from it, with `size` along that axis.
  void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);
  // Sets several values with one recomputation (layout groups, canvases).
  void SetLayout(Vector2 anchorMin, Vector2 anchorMax, Vector2 anchoredPosition, Vector2 sizeDelta);

  // Corners bottom-left, top-left, top-right, bottom-right.
  void GetLocalCorners(Vector3 (&corners)[4]) const;
  void GetWorldCorners(Vector3 (&corners)[4]) const;

  // Size of the rectangle laid out against; a parent RectTransform's rect, else
  // the value set here (a canvas sets the screen size on its root).
  Vector2 ParentSize() const;
  void SetRootSize(Vector2 size);
  // Counts every change of the rectangle (size or position in the parent).
  uint32_t rectVersion() const { return m_rectVersion; }

  // Module use (the layout pass): while deferring, a resized rect marks its
  // children instead of recomputing them at once, since the pass usually sets
  // them itself right after; ending the deferral recomputes the rest.
  // Calls nest; every end recomputes the children still waiting.
  static void BeginDeferredChildUpdates();
  static void EndDeferredChildUpdates();
  // Module use (flat layout plans): sets the four values and recomputes at
  // once, deferring or not, against the parent's rect size and pivot (which
  // the plan has at hand). `behaviours` are all of the object's UI behaviours
  // (the plan knows them), told of a change without looking them up. With
  // `cascade` false a resize leaves the children alone: the plan recomputes
  // every one of them itself next (RecomputePlanned). Returns whether the
  // rect or the position changed; `resized`: whether the rect did.
  bool SetLayoutPlanned(Vector2 anchorMin, Vector2 anchorMax, Vector2 anchoredPosition, Vector2 sizeDelta,
                        Vector2 parentSize, Vector2 parentPivot, bool cascade, bool* resized, UIBehaviour* const* behaviours,
                        int behaviourCount);
  // The recomputation a resized parent owes this rect, for the plan that
  // skipped the parent's cascade; same arguments as SetLayoutPlanned.
  bool RecomputePlanned(Vector2 parentSize, Vector2 parentPivot, bool cascade, bool* resized,
                        UIBehaviour* const* behaviours, int behaviourCount);
  // Module use (flat layout plans): SetLayoutPlanned for a rect without
  // children, told to no behaviour (the plan tells them), inline.
  bool SetLayoutPlannedLeaf(Vector2 amin, Vector2 amax, Vector2 pos, Vector2 sizeDelta, Vector2 parentSize,
                            Vector2 parentPivot) {
    m_anchorMin = amin, m_anchorMax = amax, m_anchoredPosition = pos, m_sizeDelta = sizeDelta;
    return RecomputePlannedLeaf(parentSize, parentPivot);
  }
  bool RecomputePlannedLeaf(Vector2 parentSize, Vector2 parentPivot) {
    bool resized;
    if (!RecomputeOwn(parentSize, parentPivot, &resized)) return false;
    ++m_rectVersion;
    return true;
  }
  // Module use: SetLayout with unchanged values would do nothing (the rect is
  // computed or waits for its deferred recomputation).
  bool layoutSettled() const { return m_rectValid || m_deferred; }
  // Module use: a layout plan lays this rect out and keeps its values between
  // rebuilds; from now on a change of them through a setter is counted in
  // PlannedEditVersion(), which tells the plans to read them again.
  void MarkPlanned() { m_planned = true; }
  static uint64_t& PlannedEditVersion();

  static void RegisterType();
  RectTransform();
  ~RectTransform() override;
  // Module use: the object's UI components by role (see UIComponents.h).
  UIComponents& uiComponents() const;
  UIComponents* uiComponentsIfMade() const { return m_ui.get(); }

 protected:
  void OnParentChanged() override;

 private:
  // Recomputes the rect and the local position; notifies and cascades on change.
  void Recalculate();
  // Recalculate without the notification; true when the rect or position changed.
  bool Recompute();
  // Recompute against a parent size and pivot; `cascade` false skips the children.
  bool RecomputeAgainst(Vector2 ps, Vector2 parentPivot, bool cascade, bool* resizedOut);
  // This rect and local position against a parent size and pivot (the
  // children left alone); true when either changed, `resized`: the rect.
  bool RecomputeOwn(Vector2 ps, Vector2 parentPivot, bool* resized) {
    m_deferred = false;
    const Rect old = m_rect;
    const bool wasValid = m_rectValid;
    m_rect = ComputeRect(ps, m_anchorMin, m_anchorMax, m_sizeDelta, m_pivot);
    m_rectValid = true;
    const Vector2 anchorRef{ps.x * (m_anchorMin.x + (m_anchorMax.x - m_anchorMin.x) * m_pivot.x - parentPivot.x),
                            ps.y * (m_anchorMin.y + (m_anchorMax.y - m_anchorMin.y) * m_pivot.y - parentPivot.y)};
    const Vector3 lp = localPosition();
    const Vector2 xy = anchorRef + m_anchoredPosition;
    const bool moved = lp.x != xy.x || lp.y != xy.y;
    if (moved) SetLocalPosition({xy.x, xy.y, lp.z});
    *resized = !wasValid || !(old == m_rect);
    return *resized || moved;
  }
  static Rect ComputeRect(Vector2 ps, Vector2 amin, Vector2 amax, Vector2 sizeDelta, Vector2 pivot) {
    const Vector2 size{ps.x * (amax.x - amin.x) + sizeDelta.x, ps.y * (amax.y - amin.y) + sizeDelta.y};
    return Rect(-pivot.x * size.x, -pivot.y * size.y, size.x, size.y);
  }
  void NotifyDimensionsChanged();
  void NoteEdit() {
    if (m_planned) ++PlannedEditVersion();
  }
  // rect() when the cached one is not current.
  Rect RectSlow() const;

  Vector2 m_anchorMin{0.5f, 0.5f};
  Vector2 m_anchorMax{0.5f, 0.5f};
  Vector2 m_pivot{0.5f, 0.5f};
  Vector2 m_anchoredPosition;
  Vector2 m_sizeDelta{100.0f, 100.0f};
  Vector2 m_rootSize;
  mutable Rect m_rect;
  mutable bool m_rectValid = false;
  bool m_deferred = false;  // waits for a recomputation after the parent resized
  bool m_planned = false;   // see MarkPlanned
  uint32_t m_rectVersion = 0;
  mutable std::unique_ptr<UIComponents> m_ui;
};

// Screen points are pixels from the bottom-left of the screen. A null camera
// means a screen-space overlay canvas (world units are screen pixels).
class RectTransformUtility {
 public:
  // The point where the screen ray meets the rect's plane, in world space.
  static bool ScreenPointToWorldPointInRectangle(const RectTransform* rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector3* worldPoint);
  // The same point in the rect's local space (pivot at the origin).
  static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, Vector2 screenPoint, const Camera* cam,
                                                 Vector2* localPoint);
  // Inside the rect shrunk by padding (left, bottom, right, top; negative grows).
  static bool RectangleContainsScreenPoint(const RectTransform* rect, Vector2 screenPoint, const Camera* cam,
                                           Vector4 padding = {});
  static Vector2 WorldToScreenPoint(const Camera* cam, Vector3 worldPoint);
  // The screen-space bounding rectangle of the rect's world corners.
  static Rect ScreenRect(const RectTransform* rect, const Camera* cam);
};

}  // namespace engine
