#include "engine/ui/LayoutGroup.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {
// ceil(a / b) for a >= 0, b > 0, without overflow for b near INT_MAX.
int CeilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }

std::vector<LayoutGroup*>& Groups() {
  static auto* v = new std::vector<LayoutGroup*>();
  return *v;
}
}  // namespace

const std::vector<LayoutGroup*>& LayoutGroup::all() { return Groups(); }

RectTransform* LayoutGroup::rt() const { return RectTransform::Of(transform()); }

void LayoutGroup::SetDirty() {
  if (RectTransform* r = rt()) LayoutRebuilder::MarkLayoutForRebuild(r);
}

void LayoutGroup::OnEnable() {
  ++UILayoutPlanVersion();
  if (m_slot < 0) {
    m_slot = static_cast<int>(Groups().size());
    Groups().push_back(this);
  }
  SetDirty();
}

void LayoutGroup::Unlist() {
  if (m_slot < 0) return;
  auto& g = Groups();
  g[static_cast<size_t>(m_slot)] = g.back();
  g[static_cast<size_t>(m_slot)]->m_slot = m_slot;
  g.pop_back();
  m_slot = -1;
}

void LayoutGroup::OnDisable() {
  ++UILayoutPlanVersion();
  Unlist();
  m_rectChildren.clear();
  SetDirty();
}

void LayoutGroup::CollectChildren() {
  m_rectChildren.clear();
  RectTransform* self = rt();
  if (!self) return;
  for (int i = 0; i < self->childCount(); ++i) {
    auto* c = RectTransform::Of(self->GetChild(i));
    if (!c || !c->gameObject()->activeInHierarchy() || LayoutUtility::IgnoresLayout(c)) continue;
    m_rectChildren.push_back(c);
  }
}

bool LayoutGroup::CheckChildrenChanged() {
  RectTransform* self = rt();
  if (!self) return false;
  size_t k = 0;
  bool changed = false;
  for (int i = 0; i < self->childCount() && !changed; ++i) {
    auto* c = RectTransform::Of(self->GetChild(i));
    if (!c || !c->gameObject()->activeInHierarchy() || LayoutUtility::IgnoresLayout(c)) continue;
    changed = k >= m_rectChildren.size() || m_rectChildren[k] != c;
    ++k;
  }
  changed = changed || k != m_rectChildren.size();
  if (changed) SetDirty();
  return changed;
}

void LayoutGroup::CalculateLayoutInputHorizontal() { CollectChildren(); }

void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
  m_totalMin[axis] = totalMin;
  m_totalPreferred[axis] = totalPreferred;
  m_totalFlexible[axis] = totalFlexible;
}

float LayoutGroup::GetAlignmentOnAxis(int axis) const {
  int a = static_cast<int>(m_childAlignment);
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + (axis == 0 ? m_padding.horizontal() : m_padding.vertical());
  float available = rt()->rect().size()[axis];
  float surplus = available - required;
  return (axis == 0 ? m_padding.left : m_padding.top) + surplus * GetAlignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform* child, int axis, float pos, float size, float scale) {
  if (!child) return;
  child->SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos, size);
  (void)scale;
}

void LayoutGroup::SetChildPosAlongAxis(RectTransform* child, int axis, float pos, float scale) {
  if (!child) return;
  SetChildAlongAxis(child, axis, pos, child->sizeDelta()[axis], scale);
}

// --- horizontal and vertical ---

void HorizontalOrVerticalLayoutGroup::GetChildSizes(RectTransform* child, int axis, bool control, bool forceExpand,
                                                    float* min, float* preferred, float* flexible) const {
  if (!control) {
    *min = child->sizeDelta()[axis];
    *preferred = *min;
    *flexible = 0;
  } else {
    LayoutUtility::GetSizes(child, axis, min, preferred, flexible);
  }
  if (forceExpand) *flexible = std::max(*flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  const float combinedPadding = axis == 0 ? m_padding.horizontal() : m_padding.vertical();
  const bool control = axis == 0 ? m_childControlWidth : m_childControlHeight;
  const bool useScale = axis == 0 ? m_childScaleWidth : m_childScaleHeight;
  const bool expand = axis == 0 ? m_childForceExpandWidth : m_childForceExpandHeight;
  ChildAxisTotals totals(combinedPadding, m_spacing, isVertical != (axis == 1));
  std::vector<Vector3>& cache = m_childSizes[axis];
  cache.resize(control ? m_rectChildren.size() : 0);
  m_childSizesValid[axis] = control;
  for (size_t i = 0; i < m_rectChildren.size(); ++i) {
    RectTransform* child = m_rectChildren[i];
    float mn, pr, fl;
    GetChildSizes(child, axis, control, expand, &mn, &pr, &fl);
    if (control) cache[i] = {mn, pr, fl};
    if (useScale) {
      float s = child->localScale()[axis];
      mn *= s, pr *= s, fl *= s;
    }
    totals.Add(mn, pr, fl);
  }
  totals.Finish();
  SetLayoutInputForAxis(totals.min, totals.preferred, totals.flexible, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  const float size = rt()->rect().size()[axis];
  const bool control = axis == 0 ? m_childControlWidth : m_childControlHeight;
  const bool useScale = axis == 0 ? m_childScaleWidth : m_childScaleHeight;
  const bool expand = axis == 0 ? m_childForceExpandWidth : m_childForceExpandHeight;
  const float alignment = GetAlignmentOnAxis(axis);
  const bool alongOtherAxis = isVertical != (axis == 1);
  const int n = static_cast<int>(m_rectChildren.size());
  auto indexAt = [&](int i) { return static_cast<size_t>(m_reverseArrangement ? n - 1 - i : i); };
  // The sizes CalcAlongAxis gathered, when it ran for these children.
  const bool cached = control && m_childSizesValid[axis] && m_childSizes[axis].size() == m_rectChildren.size();
  m_childSizesValid[axis] = false;
  auto sizesAt = [&](size_t k, RectTransform* child, float* mn, float* pr, float* fl) {
    if (!cached) return GetChildSizes(child, axis, control, expand, mn, pr, fl);
    const Vector3 v = m_childSizes[axis][k];
    *mn = v.x, *pr = v.y, *fl = v.z;
  };
  if (alongOtherAxis) {
    const float inner = size - (axis == 0 ? m_padding.horizontal() : m_padding.vertical());
    for (int i = 0; i < n; ++i) {
      const size_t k = indexAt(i);
      RectTransform* child = m_rectChildren[k];
      float mn, pr, fl;
      sizesAt(k, child, &mn, &pr, &fl);
      const float scale = useScale ? child->localScale()[axis] : 1.0f;
      const float required = std::clamp(inner, mn, fl > 0 ? std::max(size, mn) : std::max(pr, mn));
      const float start = GetStartOffset(axis, required * scale);
      if (control) {
        SetChildAlongAxis(child, axis, start, required, scale);
      } else {
        const float offsetInCell = (required - child->sizeDelta()[axis]) * alignment;
        SetChildPosAlongAxis(child, axis, start + offsetInCell, scale);
      }
    }
    return;
  }
  float pos = axis == 0 ? m_padding.left : m_padding.top;
  float itemFlexibleMultiplier = 0;
  const float surplus = size - GetTotalPreferredSize(axis);
  if (surplus > 0) {
    if (GetTotalFlexibleSize(axis) == 0)
      pos = GetStartOffset(axis, GetTotalPreferredSize(axis) - (axis == 0 ? m_padding.horizontal() : m_padding.vertical()));
    else if (GetTotalFlexibleSize(axis) > 0)
      itemFlexibleMultiplier = surplus / GetTotalFlexibleSize(axis);
  }
  float minMaxLerp = 0;
  if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
    minMaxLerp = std::clamp((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)),
                            0.0f, 1.0f);
  for (int i = 0; i < n; ++i) {
    const size_t k = indexAt(i);
    RectTransform* child = m_rectChildren[k];
    float mn, pr, fl;
    sizesAt(k, child, &mn, &pr, &fl);
    const float scale = useScale ? child->localScale()[axis] : 1.0f;
    float childSize = mn + (pr - mn) * minMaxLerp;
    childSize += fl * itemFlexibleMultiplier;
    if (control) {
      SetChildAlongAxis(child, axis, pos, childSize, scale);
    } else {
      const float offsetInCell = (childSize - child->sizeDelta()[axis]) * alignment;
      SetChildPosAlongAxis(child, axis, pos + offsetInCell, scale);
    }
    pos += childSize * scale + m_spacing;
  }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, false);
}

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, true);
}

// --- grid ---

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  const int count = static_cast<int>(m_rectChildren.size());
  int minColumns, preferredColumns;
  if (m_constraint == Constraint::FixedColumnCount) {
    minColumns = preferredColumns = m_constraintCount;
  } else if (m_constraint == Constraint::FixedRowCount) {
    minColumns = preferredColumns = CeilDiv(count, m_constraintCount);
  } else {
    minColumns = 1;
    preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
  }
  const float p = m_padding.horizontal();
  SetLayoutInputForAxis(p + (m_cellSize.x + m_spacing.x) * minColumns - m_spacing.x,
                        p + (m_cellSize.x + m_spacing.x) * preferredColumns - m_spacing.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  const int count = static_cast<int>(m_rectChildren.size());
  int minRows;
  if (m_constraint == Constraint::FixedColumnCount) {
    minRows = CeilDiv(count, m_constraintCount);
  } else if (m_constraint == Constraint::FixedRowCount) {
    minRows = m_constraintCount;
  } else {
    const float width = rt()->rect().width;
    const float step = m_cellSize.x + m_spacing.x;
    const int cellCountX =
        step <= 0 ? std::max(count, 1)
                  : std::max(1, static_cast<int>(std::floor((width - m_padding.horizontal() + m_spacing.x + 0.001f) / step)));
    minRows = CeilDiv(count, cellCountX);
  }
  const float space = m_padding.vertical() + (m_cellSize.y + m_spacing.y) * minRows - m_spacing.y;
  SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  const int count = static_cast<int>(m_rectChildren.size());
  if (axis == 0) {
    // Sizes first; positions are set with the vertical pass, once both sizes are known.
    for (RectTransform* c : m_rectChildren) {
      c->SetLayout({0, 1}, {0, 1}, c->anchoredPosition(), m_cellSize);
    }
    return;
  }
  if (count == 0) return;
  const Rect r = rt()->rect();
  const float stepX = m_cellSize.x + m_spacing.x, stepY = m_cellSize.y + m_spacing.y;
  int cellCountX = 1, cellCountY = 1;
  if (m_constraint == Constraint::FixedColumnCount) {
    cellCountX = m_constraintCount;
    if (count > cellCountX) cellCountY = CeilDiv(count, cellCountX);
  } else if (m_constraint == Constraint::FixedRowCount) {
    cellCountY = m_constraintCount;
    if (count > cellCountY) cellCountX = CeilDiv(count, cellCountY);
  } else {
    // A cell with no extent along an axis fits any number of times: one line.
    cellCountX = stepX <= 0 ? INT_MAX
                            : std::max(1, static_cast<int>(std::floor((r.width - m_padding.horizontal() + m_spacing.x + 0.001f) / stepX)));
    cellCountY = stepY <= 0 ? INT_MAX
                            : std::max(1, static_cast<int>(std::floor((r.height - m_padding.vertical() + m_spacing.y + 0.001f) / stepY)));
  }
  const int cornerX = static_cast<int>(m_startCorner) % 2;
  const int cornerY = static_cast<int>(m_startCorner) / 2;
  int cellsPerMainAxis, actualX, actualY;
  if (m_startAxis == Axis::Horizontal) {
    cellsPerMainAxis = cellCountX;
    actualX = std::clamp(cellCountX, 1, count);
    actualY = std::clamp(cellCountY, 1, CeilDiv(count, cellsPerMainAxis));
  } else {
    cellsPerMainAxis = cellCountY;
    actualY = std::clamp(cellCountY, 1, count);
    actualX = std::clamp(cellCountX, 1, CeilDiv(count, cellsPerMainAxis));
  }
  const float requiredX = actualX * m_cellSize.x + (actualX - 1) * m_spacing.x;
  const float requiredY = actualY * m_cellSize.y + (actualY - 1) * m_spacing.y;
  const float startX = GetStartOffset(0, requiredX), startY = GetStartOffset(1, requiredY);
  for (int i = 0; i < count; ++i) {
    int px, py;
    if (m_startAxis == Axis::Horizontal) {
      px = i % cellsPerMainAxis, py = i / cellsPerMainAxis;
    } else {
      px = i / cellsPerMainAxis, py = i % cellsPerMainAxis;
    }
    if (cornerX == 1) px = actualX - 1 - px;
    if (cornerY == 1) py = actualY - 1 - py;
    RectTransform* c = m_rectChildren[static_cast<size_t>(i)];
    // Top-left anchored cell: the pivot sits `pivot` of the way into the cell.
    Vector2 pv = c->pivot();
    Vector2 pos{startX + stepX * px + m_cellSize.x * pv.x, -(startY + stepY * py) - m_cellSize.y * (1.0f - pv.y)};
    c->SetLayout({0, 1}, {0, 1}, pos, m_cellSize);
  }
}

// --- registration ---

namespace {
template <class T>
void GroupFields(ComponentTypeBuilder<T>& b) {
  b.Base("Behaviour");
  b.template Property<std::vector<int>>(
      "padding",
      [](const T& g) {
        RectOffset p = g.padding();
        return std::vector<int>{p.left, p.right, p.top, p.bottom};
      },
      [](T& g, std::vector<int> v) {
        if (v.size() == 4) g.SetPadding({v[0], v[1], v[2], v[3]});
      });
  b.Custom(
      "childAlignment",
      [](T& g, const nlohmann::json& j, const FieldContext&) {
        static const char* kNames[] = {"UpperLeft",  "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                                       "MiddleRight", "LowerLeft",  "LowerCenter", "LowerRight"};
        int v = -1;
        if (j.is_number_integer()) v = j.get<int>();
        for (int i = 0; i < 9 && j.is_string(); ++i)
          if (j.get<std::string>() == kNames[i]) v = i;
        if (v < 0 || v > 8) return false;
        g.SetChildAlignment(static_cast<TextAnchor>(v));
        return true;
      },
      [](const T& g, const FieldContext&) -> nlohmann::json { return static_cast<int>(g.childAlignment()); });
}

template <class T>
void LineFields(ComponentTypeBuilder<T>& b) {
  GroupFields(b);
  b.template Property<float>("spacing", [](const T& g) { return g.spacing(); }, [](T& g, float v) { g.SetSpacing(v); });
  using Get = bool (HorizontalOrVerticalLayoutGroup::*)() const;
  using Set = void (HorizontalOrVerticalLayoutGroup::*)(bool);
  const std::tuple<const char*, Get, Set> flags[] = {
      {"childForceExpandWidth", &T::childForceExpandWidth, &T::SetChildForceExpandWidth},
      {"childForceExpandHeight", &T::childForceExpandHeight, &T::SetChildForceExpandHeight},
      {"childControlWidth", &T::childControlWidth, &T::SetChildControlWidth},
      {"childControlHeight", &T::childControlHeight, &T::SetChildControlHeight},
      {"childScaleWidth", &T::childScaleWidth, &T::SetChildScaleWidth},
      {"childScaleHeight", &T::childScaleHeight, &T::SetChildScaleHeight},
      {"reverseArrangement", &T::reverseArrangement, &T::SetReverseArrangement}};
  for (const auto& [name, get, set] : flags)
    b.template Property<bool>(name, [get](const T& g) { return (g.*get)(); }, [set](T& g, bool v) { (g.*set)(v); });
}
}  // namespace

void HorizontalLayoutGroup::RegisterType() {
  auto b = ComponentRegistry::Register<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  LineFields(b);
}

void VerticalLayoutGroup::RegisterType() {
  auto b = ComponentRegistry::Register<VerticalLayoutGroup>("VerticalLayoutGroup");
  LineFields(b);
}

void GridLayoutGroup::RegisterType() {
  using G = GridLayoutGroup;
  auto b = ComponentRegistry::Register<G>("GridLayoutGroup");
  GroupFields(b);
  b.Property<Vector2>("cellSize", [](const G& g) { return g.cellSize(); }, [](G& g, Vector2 v) { g.SetCellSize(v); })
      .Property<Vector2>("spacing", [](const G& g) { return g.spacing(); }, [](G& g, Vector2 v) { g.SetSpacing(v); })
      .Enum("startCorner", &G::m_startCorner,
            {{"UpperLeft", Corner::UpperLeft}, {"UpperRight", Corner::UpperRight}, {"LowerLeft", Corner::LowerLeft},
             {"LowerRight", Corner::LowerRight}})
      .Enum("startAxis", &G::m_startAxis, {{"Horizontal", Axis::Horizontal}, {"Vertical", Axis::Vertical}})
      .Enum("constraint", &G::m_constraint,
            {{"Flexible", Constraint::Flexible}, {"FixedColumnCount", Constraint::FixedColumnCount},
             {"FixedRowCount", Constraint::FixedRowCount}})
      .Property<int>("constraintCount", [](const G& g) { return g.constraintCount(); },
                     [](G& g, int v) { g.SetConstraintCount(v); });
}

namespace {
const bool kRegistered =
    (HorizontalLayoutGroup::RegisterType(), VerticalLayoutGroup::RegisterType(), GridLayoutGroup::RegisterType(), true);
}

}  // namespace engine
