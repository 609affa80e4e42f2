#pragma once
// Layout groups: place their active children (those not ignoring layout) in
// a row, a column or a grid, and report their own min / preferred / flexible
// sizes from the children's, so groups nest.
#include <algorithm>
#include <vector>

#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/ui/ILayout.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class RectTransform;
class LayoutPlan;

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
  bool operator==(const RectOffset&) const = default;
};

enum class TextAnchor {
  UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

class LayoutGroup : public UIBehaviour, public ILayoutElement, public ILayoutController {
 public:
  RectOffset padding() const { return m_padding; }
  void SetPadding(RectOffset p) { m_padding = p, SetDirty(); }
  TextAnchor childAlignment() const { return m_childAlignment; }
  void SetChildAlignment(TextAnchor a) { m_childAlignment = a, SetDirty(); }

  void CalculateLayoutInputHorizontal() override;
  float minWidth() const override { return m_totalMin[0]; }
  float preferredWidth() const override { return m_totalPreferred[0]; }
  float flexibleWidth() const override { return m_totalFlexible[0]; }
  float minHeight() const override { return m_totalMin[1]; }
  float preferredHeight() const override { return m_totalPreferred[1]; }
  float flexibleHeight() const override { return m_totalFlexible[1]; }

  // Children laid out, as of the last CalculateLayoutInputHorizontal.
  const std::vector<RectTransform*>& rectChildren() const { return m_rectChildren; }
  // True (and marks the layout) when the set of laid-out children changed since the last layout.
  bool CheckChildrenChanged();

  void OnEnable() override;
  void OnDisable() override;
  void OnRectTransformDimensionsChange() override { SetDirty(); }
  void OnTransformParentChanged() override { SetDirty(); }

  // Enabled groups (the frame update checks them for added or removed children).
  static const std::vector<LayoutGroup*>& all();

 protected:
  void SetDirty();
  RectTransform* rt() const;
  void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
  float GetTotalMinSize(int axis) const { return m_totalMin[axis]; }
  float GetTotalPreferredSize(int axis) const { return m_totalPreferred[axis]; }
  float GetTotalFlexibleSize(int axis) const { return m_totalFlexible[axis]; }
  // 0 (left / top), 0.5 or 1 (right / bottom) of the surplus space.
  float GetAlignmentOnAxis(int axis) const;
  // Where content of `requiredSpaceWithoutPadding` starts along the axis.
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  // Positions a child from the parent's left (axis 0) or top (axis 1) edge.
  static void SetChildAlongAxis(RectTransform* child, int axis, float pos, float size, float scale = 1.0f);
  static void SetChildPosAlongAxis(RectTransform* child, int axis, float pos, float scale = 1.0f);
  void CollectChildren();

  RectOffset m_padding;
  TextAnchor m_childAlignment = TextAnchor::UpperLeft;
  std::vector<RectTransform*> m_rectChildren;

 private:
  friend class LayoutPlan;
  void Unlist();
  Vector2 m_totalMin, m_totalPreferred, m_totalFlexible;
  int m_slot = -1;
};

// Totals of a row or column's children along one axis: summed along the
// group's direction with spacing between them, the largest across it; padding
// counts either way. Shared by the groups and the flat layout plan.
struct ChildAxisTotals {
  ChildAxisTotals(float padding, float spacing, bool across)
      : min(padding), preferred(padding), m_padding(padding), m_spacing(spacing), m_across(across) {}
  void Add(float mn, float pr, float fl) {
    if (m_across) {
      min = std::max(mn + m_padding, min);
      preferred = std::max(pr + m_padding, preferred);
      flexible = std::max(fl, flexible);
    } else {
      min += mn + m_spacing;
      preferred += pr + m_spacing;
      flexible += fl;
    }
    m_any = true;
  }
  // Drops the spacing after the last child; preferred is never below min.
  void Finish() {
    if (!m_across && m_any) {
      min -= m_spacing;
      preferred -= m_spacing;
    }
    preferred = std::max(min, preferred);
  }
  float min, preferred, flexible = 0;

 private:
  float m_padding, m_spacing;
  bool m_across, m_any = false;
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing() const { return m_spacing; }
  void SetSpacing(float s) { m_spacing = s, SetDirty(); }
  bool childForceExpandWidth() const { return m_childForceExpandWidth; }
  void SetChildForceExpandWidth(bool v) { m_childForceExpandWidth = v, SetDirty(); }
  bool childForceExpandHeight() const { return m_childForceExpandHeight; }
  void SetChildForceExpandHeight(bool v) { m_childForceExpandHeight = v, SetDirty(); }
  bool childControlWidth() const { return m_childControlWidth; }
  void SetChildControlWidth(bool v) { m_childControlWidth = v, SetDirty(); }
  bool childControlHeight() const { return m_childControlHeight; }
  void SetChildControlHeight(bool v) { m_childControlHeight = v, SetDirty(); }
  bool childScaleWidth() const { return m_childScaleWidth; }
  void SetChildScaleWidth(bool v) { m_childScaleWidth = v, SetDirty(); }
  bool childScaleHeight() const { return m_childScaleHeight; }
  void SetChildScaleHeight(bool v) { m_childScaleHeight = v, SetDirty(); }
  bool reverseArrangement() const { return m_reverseArrangement; }
  void SetReverseArrangement(bool v) { m_reverseArrangement = v, SetDirty(); }

 protected:
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);

  float m_spacing = 0;
  bool m_childForceExpandWidth = true, m_childForceExpandHeight = true;
  bool m_childControlWidth = true, m_childControlHeight = true;
  bool m_childScaleWidth = false, m_childScaleHeight = false;
  bool m_reverseArrangement = false;

 private:
  friend class LayoutPlan;
  // Controlled children's layout sizes (min, preferred, flexible) per axis as
  // CalcAlongAxis gathered them, for the SetChildrenAlongAxis that follows it;
  // taken once, so a later direct call asks the children again.
  std::vector<Vector3> m_childSizes[2];
  bool m_childSizesValid[2] = {false, false};
  void GetChildSizes(RectTransform* child, int axis, bool control, bool forceExpand, float* min, float* preferred,
                     float* flexible) const;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, false); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, false); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, false); }
  static void RegisterType();
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, true); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, true); }
  void SetLayoutVertical() override { SetChildrenAlongAxis(1, true); }
  static void RegisterType();
};

class GridLayoutGroup : public LayoutGroup {
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  Corner startCorner() const { return m_startCorner; }
  void SetStartCorner(Corner c) { m_startCorner = c, SetDirty(); }
  Axis startAxis() const { return m_startAxis; }
  void SetStartAxis(Axis a) { m_startAxis = a, SetDirty(); }
  Vector2 cellSize() const { return m_cellSize; }
  void SetCellSize(Vector2 s) { m_cellSize = s, SetDirty(); }
  Vector2 spacing() const { return m_spacing; }
  void SetSpacing(Vector2 s) { m_spacing = s, SetDirty(); }
  Constraint constraint() const { return m_constraint; }
  void SetConstraint(Constraint c) { m_constraint = c, SetDirty(); }
  // Columns (FixedColumnCount) or rows (FixedRowCount); at least 1.
  int constraintCount() const { return m_constraintCount; }
  void SetConstraintCount(int n) { m_constraintCount = n < 1 ? 1 : n, SetDirty(); }

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
  void SetLayoutVertical() override { SetCellsAlongAxis(1); }
  static void RegisterType();

 private:
  void SetCellsAlongAxis(int axis);
  Corner m_startCorner = Corner::UpperLeft;
  Axis m_startAxis = Axis::Horizontal;
  Vector2 m_cellSize{100, 100};
  Vector2 m_spacing;
  Constraint m_constraint = Constraint::Flexible;
  int m_constraintCount = 2;
};

}  // namespace engine
