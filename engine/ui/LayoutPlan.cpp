#include "engine/ui/LayoutPlan.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <typeinfo>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/math/Rect.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {

struct PlanGroup {
  RectTransform* rt;
  HorizontalOrVerticalLayoutGroup* group;
  bool vertical;
  uint32_t firstKid, kidCount;    // laid-out children in Plan::kids
  uint32_t firstSnap, snapCount;  // every child transform in Plan::snapshot
  int kid;                        // its own entry in Plan::kids; -1 for the root
  int parent;                     // the group laying it out; -1 for the root
  float size[2];                  // its rect's size, as of the pass along each axis
  bool leavesOnly;                // no laid-out child is a group
};

// A laid-out child: a group (its index in Plan::groups) or a leaf (-1), whose
// layout sizes are 0 / 0 / unset. `behaviour` is its one UI behaviour (null: none).
struct PlanKid {
  RectTransform* rt;
  int group;
  UIBehaviour* behaviour;
  // A leaf's image (an exact ui::Image, which keeps Graphic's rect notice):
  // told of a change without a virtual call, which would read its vtable pointer.
  Graphic* image;
};

// A child's layout values during a rebuild: read once, changed by both axes'
// passes as SetLayout would change them, written once. Plain floats indexed
// by constant axes: a vector indexed at run time goes through memory and
// stalls the next whole read of it.
struct KidState {
  float anchorMin[2], anchorMax[2], anchoredPosition[2], sizeDelta[2], pivot[2];
  bool settled;  // SetLayout with unchanged values would do nothing
  bool changed;
};

struct Plan {
  ObjectRef<RectTransform> root;
  RectTransform* rootPtr = nullptr;
  uint64_t epoch = ~0ull, version = ~0ull;
  uint64_t structure = ~0ull;  // SceneStructureVersion() when last found current
  bool usable = false;         // false: the subtree needs the general rebuild
  std::vector<PlanGroup> groups;
  std::vector<PlanKid> kids;
  std::vector<Transform*> snapshot;
  // Objects whose activity no component reports (inactive children, empty rects).
  std::vector<GameObject*> watched;
  std::vector<uint8_t> watchedActive;
  std::vector<KidState> state;  // parallel to kids
  // `state` holds every child's values as its rect transform has them: the
  // last rebuild wrote them and no setter changed one since (as of `edits`).
  bool stateCurrent = false;
  uint64_t edits = 0;
  // Every planned image is dirty: the last rebuild marked them all and no
  // graphic's mesh was rebuilt since (as of `cleans`).
  bool imagesDirty = false;
  uint64_t cleans = 0;
  uint32_t imageCount = 0;
  std::vector<uint8_t> forced;  // per group, during Apply: resized without its cascade
};

std::vector<Plan>& Plans() {
  static auto* v = new std::vector<Plan>();
  return *v;
}

enum class Kind { Other, Group, Leaf, EmptyLeaf };

Kind Classify(RectTransform* rt) {
  const UIComponents& ui = UIComponentsOf(rt);
  if (ui.behaviours.empty()) return rt->childCount() == 0 ? Kind::EmptyLeaf : Kind::Other;
  if (ui.behaviours.size() != 1) return Kind::Other;
  UIBehaviour* b = ui.behaviours[0];
  const std::type_info& type = typeid(*b);
  if (type == typeid(HorizontalLayoutGroup) || type == typeid(VerticalLayoutGroup))
    return b->isActiveAndEnabled() ? Kind::Group : Kind::Other;
  if (type == typeid(ui::Image) && !static_cast<ui::Image*>(b)->sprite() && rt->childCount() == 0) return Kind::Leaf;
  return Kind::Other;
}

bool AddGroup(Plan& p, RectTransform* rt) {
  auto* g = static_cast<HorizontalOrVerticalLayoutGroup*>(UIComponentsOf(rt).layoutGroup);
  const size_t index = p.groups.size();
  PlanGroup pg{rt, g, typeid(*g) == typeid(VerticalLayoutGroup), static_cast<uint32_t>(p.kids.size()), 0,
               static_cast<uint32_t>(p.snapshot.size()), static_cast<uint32_t>(rt->childCount()), -1, -1, {0, 0}, true};
  p.groups.push_back(pg);
  for (int i = 0; i < rt->childCount(); ++i) {
    Transform* t = rt->GetChild(i);
    p.snapshot.push_back(t);
    RectTransform* c = RectTransform::Of(t);
    if (!c) continue;
    GameObject* go = c->gameObject();
    if (!go->activeInHierarchy()) {
      p.watched.push_back(go), p.watchedActive.push_back(0);
      continue;
    }
    const Kind k = Classify(c);
    if (k == Kind::Other) return false;
    c->MarkPlanned();
    if (k == Kind::EmptyLeaf) p.watched.push_back(go), p.watchedActive.push_back(1);
    const auto& behaviours = UIComponentsOf(c).behaviours;
    UIBehaviour* only = behaviours.empty() ? nullptr : behaviours[0];
    p.kids.push_back({c, k == Kind::Group ? 0 : -1, only, k == Kind::Leaf ? static_cast<ui::Image*>(only) : nullptr});
  }
  const uint32_t first = p.groups[index].firstKid;
  const uint32_t end = static_cast<uint32_t>(p.kids.size());
  p.groups[index].kidCount = end - first;
  for (uint32_t k = first; k < end; ++k) {
    if (p.kids[k].group < 0) continue;
    p.groups[index].leavesOnly = false;
    const int child = static_cast<int>(p.groups.size());
    p.kids[k].group = child;
    if (!AddGroup(p, p.kids[k].rt)) return false;
    p.groups[static_cast<size_t>(child)].kid = static_cast<int>(k);
    p.groups[static_cast<size_t>(child)].parent = static_cast<int>(index);
  }
  return true;
}

void Build(Plan& p, RectTransform* root) {
  p.groups.clear(), p.kids.clear(), p.snapshot.clear(), p.watched.clear(), p.watchedActive.clear();
  p.stateCurrent = false;
  p.imagesDirty = false;
  p.epoch = UIComponentEpoch();
  p.version = UILayoutPlanVersion();
  p.structure = SceneStructureVersion();
  p.usable = root->gameObject()->activeInHierarchy() && Classify(root) == Kind::Group && AddGroup(p, root);
  p.imageCount = 0;
  for (const PlanKid& k : p.kids) p.imageCount += k.image ? 1 : 0;
}

bool Current(Plan& p) {
  if (p.epoch != UIComponentEpoch() || p.version != UILayoutPlanVersion() || p.root.Get() != p.rootPtr) return false;
  if (!p.usable || p.structure == SceneStructureVersion()) return true;
  for (const PlanGroup& g : p.groups) {
    if (g.rt->childCount() != static_cast<int>(g.snapCount)) return false;
    const Transform* const* snap = p.snapshot.data() + g.firstSnap;
    for (uint32_t i = 0; i < g.snapCount; ++i)
      if (g.rt->GetChild(static_cast<int>(i)) != snap[i]) return false;
  }
  for (size_t i = 0; i < p.watched.size(); ++i)
    if (p.watched[i]->activeInHierarchy() != (p.watchedActive[i] != 0)) return false;
  p.structure = SceneStructureVersion();
  return true;
}

Plan& PlanFor(RectTransform* root) {
  auto& plans = Plans();
  Plan* found = nullptr;
  for (size_t i = 0; i < plans.size() && !found; ++i) {
    RectTransform* r = plans[i].root.Get();
    if (r == root) found = &plans[i];
    if (!r) {  // its root is gone: drop it
      plans[i] = std::move(plans.back());
      plans.pop_back();
      --i;
    }
  }
  if (!found) {
    if (plans.size() >= 64) plans.erase(plans.begin());
    found = &plans.emplace_back();
    found->root = root;
    found->rootPtr = root;
    found->epoch = ~0ull;
  }
  if (!Current(*found)) Build(*found, root);
  return *found;
}

}  // namespace

namespace {
// The sizes a group child reports (LayoutUtility::GetSizes over its one
// element, the group, at priority 0: negative values count as unset).
void GroupChildSizes(const LayoutGroup* g, int axis, float* mn, float* pr, float* fl) {
  const float got[3] = {axis == 0 ? g->minWidth() : g->minHeight(), axis == 0 ? g->preferredWidth() : g->preferredHeight(),
                        axis == 0 ? g->flexibleWidth() : g->flexibleHeight()};
  float v[3];
  for (int k = 0; k < 3; ++k) v[k] = got[k] < 0 ? 0.0f : got[k];
  *mn = v[0];
  *pr = std::max(v[1], v[0]);
  *fl = v[2];
}

inline Vector2 V(const float (&v)[2]) { return {v[0], v[1]}; }

// LayoutGroup::SetChildAlongAxis (SetInsetAndSizeFromParentEdge, then
// SetLayout's test for a change) on the buffered values. The values along
// the other axis stay as they are. SetLayout's test is Vector2's equality
// (a squared distance below 1e-10) of each of the four pairs, here taken
// for all four at once in vector lanes (x * x + y * y, in that order).
template <int axis>
inline void PlaceChild(KidState& s, float inset, float size) {
  static_assert(offsetof(KidState, anchorMax) == 8 && offsetof(KidState, anchoredPosition) == 16 &&
                offsetof(KidState, sizeDelta) == 24);
  constexpr float anchor = axis == 0 ? 0.0f : 1.0f;
  const float pos = axis == 1 ? -inset - size * (1.0f - s.pivot[axis]) : inset + size * s.pivot[axis];
  const __m128 anchors = _mm_loadu_ps(s.anchorMin), placed = _mm_loadu_ps(s.anchoredPosition);
  // The new values: the old ones with the lanes along `axis` replaced.
  const __m128 keep = axis == 0 ? _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1))
                                : _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0));
  const __m128 newAnchors = _mm_or_ps(_mm_and_ps(keep, anchors), _mm_andnot_ps(keep, _mm_set1_ps(anchor)));
  const __m128 along = _mm_setr_ps(pos, pos, size, size);
  const __m128 newPlaced = _mm_or_ps(_mm_and_ps(keep, placed), _mm_andnot_ps(keep, along));
  const __m128 da = _mm_sub_ps(anchors, newAnchors), dp = _mm_sub_ps(placed, newPlaced);
  const __m128 sa = _mm_mul_ps(da, da), sp = _mm_mul_ps(dp, dp);
  // Pair sums: lanes (0 + 1) and (2 + 3) of each, x first.
  const __m128 xs = _mm_shuffle_ps(sa, sp, _MM_SHUFFLE(2, 0, 2, 0)), ys = _mm_shuffle_ps(sa, sp, _MM_SHUFFLE(3, 1, 3, 1));
  const __m128 near = _mm_cmplt_ps(_mm_add_ps(xs, ys), _mm_set1_ps(1e-10f));
  if (_mm_movemask_ps(near) == 0xf && s.settled) return;
  s.anchorMin[axis] = anchor, s.anchorMax[axis] = anchor, s.anchoredPosition[axis] = pos, s.sizeDelta[axis] = size;
  s.settled = true;
  s.changed = true;
}
}  // namespace

// The passes below follow HorizontalOrVerticalLayoutGroup::CalcAlongAxis and
// SetChildrenAlongAxis term by term, with the children's sizes from the plan.
// Each is compiled for its axis.
class LayoutPlan::Pass {
 public:
  Pass(Plan& p) : m_p(p) {}

  // Reads every child's values from its rect transform once, unless the
  // plan holds them already: then each child is only marked unchanged, and
  // the groups' child lists are as the last rebuild left them (a change of
  // the children or a disabled group remakes the plan).
  void Read() {
    if (m_p.stateCurrent && m_p.edits == RectTransform::PlannedEditVersion()) {
      for (KidState& ks : m_p.state) ks.changed = false;
      return;
    }
    for (const PlanGroup& pg : m_p.groups) {
      HorizontalOrVerticalLayoutGroup& g = *pg.group;
      g.m_rectChildren.resize(pg.kidCount);
      const PlanKid* kids = m_p.kids.data() + pg.firstKid;
      KidState* state = m_p.state.data() + pg.firstKid;
      for (uint32_t i = 0; i < pg.kidCount; ++i) {
        g.m_rectChildren[i] = kids[i].rt;
        const RectTransform* c = kids[i].rt;
        KidState& ks = state[i];
        const Vector2 amin = c->anchorMin(), amax = c->anchorMax(), pos = c->anchoredPosition(), sd = c->sizeDelta(),
                      pv = c->pivot();
        ks.anchorMin[0] = amin.x, ks.anchorMin[1] = amin.y, ks.anchorMax[0] = amax.x, ks.anchorMax[1] = amax.y;
        ks.anchoredPosition[0] = pos.x, ks.anchoredPosition[1] = pos.y, ks.sizeDelta[0] = sd.x, ks.sizeDelta[1] = sd.y;
        ks.pivot[0] = pv.x, ks.pivot[1] = pv.y;
        ks.settled = c->layoutSettled();
        ks.changed = false;
      }
    }
  }

  template <int axis>
  void Inputs() {
    for (size_t gi = m_p.groups.size(); gi-- > 0;) {
      const PlanGroup& pg = m_p.groups[gi];
      HorizontalOrVerticalLayoutGroup& g = *pg.group;
      const PlanKid* kids = m_p.kids.data() + pg.firstKid;
      const float combinedPadding = axis == 0 ? g.m_padding.horizontal() : g.m_padding.vertical();
      const bool control = axis == 0 ? g.m_childControlWidth : g.m_childControlHeight;
      const bool useScale = axis == 0 ? g.m_childScaleWidth : g.m_childScaleHeight;
      const bool expand = axis == 0 ? g.m_childForceExpandWidth : g.m_childForceExpandHeight;
      ChildAxisTotals totals(combinedPadding, g.m_spacing, pg.vertical != (axis == 1));
      for (uint32_t i = 0; i < pg.kidCount; ++i) {
        float mn, pr, fl;
        Sizes<axis>(pg, pg.firstKid + i, control, expand, &mn, &pr, &fl);
        if (useScale) {
          const float s = axis == 0 ? kids[i].rt->localScale().x : kids[i].rt->localScale().y;
          mn *= s, pr *= s, fl *= s;
        }
        totals.Add(mn, pr, fl);
      }
      totals.Finish();
      g.SetLayoutInputForAxis(totals.min, totals.preferred, totals.flexible, axis);
      g.m_childSizesValid[axis] = false;
    }
  }

  template <int axis>
  void Set() {
    for (PlanGroup& pg : m_p.groups) {
      HorizontalOrVerticalLayoutGroup& g = *pg.group;
      const PlanKid* kids = m_p.kids.data() + pg.firstKid;
      // The rect's size as RectTransform computes it, from the parent's and the buffered values.
      float size;
      if (pg.kid < 0) {
        const Rect r = pg.rt->rect();
        size = axis == 0 ? r.width : r.height;
      } else {
        const KidState& own = m_p.state[static_cast<size_t>(pg.kid)];
        const float ps = m_p.groups[static_cast<size_t>(pg.parent)].size[axis];
        size = ps * (own.anchorMax[axis] - own.anchorMin[axis]) + own.sizeDelta[axis];
      }
      pg.size[axis] = size;
      KidState* state = m_p.state.data() + pg.firstKid;
      const bool control = axis == 0 ? g.m_childControlWidth : g.m_childControlHeight;
      const bool useScale = axis == 0 ? g.m_childScaleWidth : g.m_childScaleHeight;
      const bool expand = axis == 0 ? g.m_childForceExpandWidth : g.m_childForceExpandHeight;
      const float alignment = g.GetAlignmentOnAxis(axis);
      const bool alongOtherAxis = pg.vertical != (axis == 1);
      const int n = static_cast<int>(pg.kidCount);
      const int combined = axis == 0 ? g.m_padding.horizontal() : g.m_padding.vertical();
      const int padStart = axis == 0 ? g.m_padding.left : g.m_padding.top;
      auto startOffset = [&](float requiredSpaceWithoutPadding) {
        float required = requiredSpaceWithoutPadding + combined;
        float surplus = size - required;
        return padStart + surplus * alignment;
      };
      auto indexAt = [&](int i) { return static_cast<size_t>(g.m_reverseArrangement ? n - 1 - i : i); };
      auto scaleOf = [&](size_t k) {
        if (!useScale) return 1.0f;
        return axis == 0 ? kids[k].rt->localScale().x : kids[k].rt->localScale().y;
      };
      // A child given `space` at `at`: controlled, it takes the space;
      // otherwise it keeps its size, aligned within the space.
      auto place = [&](KidState& ks, float at, float space) {
        if (control) {
          PlaceChild<axis>(ks, at, space);
        } else {
          const float offsetInCell = (space - ks.sizeDelta[axis]) * alignment;
          PlaceChild<axis>(ks, at + offsetInCell, ks.sizeDelta[axis]);
        }
      };
      // The i-th child in arrangement order: its state, sizes and scale.
      struct Child {
        KidState* state;
        float mn, pr, fl, scale;
      };
      auto child = [&](int i) {
        const size_t k = indexAt(i);
        Child c{&state[k], 0, 0, 0, scaleOf(k)};
        Sizes<axis>(pg, pg.firstKid + k, control, expand, &c.mn, &c.pr, &c.fl);
        return c;
      };
      if (alongOtherAxis) {
        const float inner = size - combined;
        for (int i = 0; i < n; ++i) {
          const Child c = child(i);
          const float required = std::clamp(inner, c.mn, c.fl > 0 ? std::max(size, c.mn) : std::max(c.pr, c.mn));
          place(*c.state, startOffset(required * c.scale), required);
        }
        continue;
      }
      float pos = padStart;
      float itemFlexibleMultiplier = 0;
      const float tmin = g.GetTotalMinSize(axis), tpref = g.GetTotalPreferredSize(axis), tflex = g.GetTotalFlexibleSize(axis);
      const float surplus = size - tpref;
      if (surplus > 0) {
        if (tflex == 0)
          pos = startOffset(tpref - combined);
        else if (tflex > 0)
          itemFlexibleMultiplier = surplus / tflex;
      }
      float minMaxLerp = 0;
      if (tmin != tpref) minMaxLerp = std::clamp((size - tmin) / (tpref - tmin), 0.0f, 1.0f);
      for (int i = 0; i < n; ++i) {
        const Child c = child(i);
        float childSize = c.mn + (c.pr - c.mn) * minMaxLerp;
        childSize += c.fl * itemFlexibleMultiplier;
        place(*c.state, pos, childSize);
        pos += childSize * c.scale + g.m_spacing;
      }
    }
  }

  // Apply: each changed child gets its values and its recomputation once,
  // parents before children (a child's rect reads its parent's).
  // A group whose children are all planned skips its resize cascade: every
  // child is recomputed here next (the cascade would have marked them for a
  // recomputation at the deferral's end, doing the same work later).
  void Apply() {
    m_p.forced.assign(m_p.groups.size(), 0);
    // Images already dirty need no mark; otherwise count the marks: when
    // every image got one, all are dirty from now on.
    const bool marked = m_p.imagesDirty && m_p.cleans == Graphic::CleanVersion();
    uint32_t marks = 0;
    for (size_t gi = 0; gi < m_p.groups.size(); ++gi) {
      const PlanGroup& pg = m_p.groups[gi];
      const Rect parentRect = pg.rt->rect();
      const Vector2 parentSize = parentRect.size(), parentPivot = pg.rt->pivot();
      const bool forced = m_p.forced[gi] != 0;
      for (uint32_t k = pg.firstKid, end = pg.firstKid + pg.kidCount; k < end; ++k) {
        const KidState& s = m_p.state[k];
        if (!s.changed && !forced) continue;
        const PlanKid& kid = m_p.kids[k];
        UIBehaviour* const only[1] = {kid.behaviour};
        const int told = kid.behaviour && !kid.image ? 1 : 0;
        const PlanGroup* child = kid.group >= 0 ? &m_p.groups[static_cast<size_t>(kid.group)] : nullptr;
        const bool cascade = child && child->kidCount != child->snapCount;
        if (!child) {  // a leaf: an image (told here) or an empty rect
          const bool changed =
              s.changed ? kid.rt->SetLayoutPlannedLeaf(V(s.anchorMin), V(s.anchorMax), V(s.anchoredPosition),
                                                       V(s.sizeDelta), parentSize, parentPivot)
                        : kid.rt->RecomputePlannedLeaf(parentSize, parentPivot);
          if (changed && kid.image && !marked) kid.image->MarkRectChanged(), ++marks;
          continue;
        }
        bool resized = false;
        if (s.changed)
          kid.rt->SetLayoutPlanned(V(s.anchorMin), V(s.anchorMax), V(s.anchoredPosition), V(s.sizeDelta), parentSize,
                                   parentPivot, cascade, &resized, only, told);
        else
          kid.rt->RecomputePlanned(parentSize, parentPivot, cascade, &resized, only, told);
        if (child && !cascade && resized) m_p.forced[static_cast<size_t>(kid.group)] = 1;
      }
    }
    m_p.imagesDirty = marked || marks == m_p.imageCount;
    m_p.cleans = Graphic::CleanVersion();
  }

 private:
  // HorizontalOrVerticalLayoutGroup::GetChildSizes for a planned child.
  // A group of leaves only needs no look at its children's entries.
  template <int axis>
  void Sizes(const PlanGroup& pg, size_t kidIndex, bool control, bool expand, float* mn, float* pr, float* fl) const {
    if (!control) {
      *mn = m_p.state[kidIndex].sizeDelta[axis];
      *pr = *mn;
      *fl = 0;
    } else if (const int group = pg.leavesOnly ? -1 : m_p.kids[kidIndex].group; group >= 0) {
      GroupChildSizes(m_p.groups[static_cast<size_t>(group)].group, axis, mn, pr, fl);
    } else {
      *mn = 0, *pr = 0, *fl = 0;
    }
    if (expand) *fl = std::max(*fl, 1.0f);
  }

  Plan& m_p;
};

namespace {
long g_PlannedRebuilds = 0;
}

long LayoutPlan::PlannedRebuilds() { return g_PlannedRebuilds; }

bool LayoutPlan::Rebuild(RectTransform* root) {
  Plan& p = PlanFor(root);
  if (!p.usable) return false;
  p.state.resize(p.kids.size());
  Pass pass(p);
  pass.Read();
  pass.Inputs<0>();
  pass.Set<0>();
  pass.Inputs<1>();
  pass.Set<1>();
  pass.Apply();
  p.stateCurrent = true;
  p.edits = RectTransform::PlannedEditVersion();
  ++g_PlannedRebuilds;
  return true;
}

}  // namespace engine
