#include "engine/ui/LayoutRebuilder.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/ILayout.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutPlan.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {
std::vector<ObjectRef<RectTransform>>& Pending() {
  static auto* v = new std::vector<ObjectRef<RectTransform>>();
  return *v;
}

bool g_rebuilding = false;

// A layout group (not a self-sizing controller) is enabled on the object.
bool HasGroup(const RectTransform* t) {
  LayoutGroup* g = UIComponentsOf(t).layoutGroup;
  return g && g->isActiveAndEnabled();
}

bool HasController(const RectTransform* t) {
  for (const auto& [c, b] : UIComponentsOf(t).controllers)
    if (UIActive(b)) return true;
  return false;
}

// Sizes are gathered children first, and only where a group needs them.
void CalculateInputs(RectTransform* rect, int axis) {
  if (!rect->gameObject()->activeInHierarchy()) return;
  if (HasGroup(rect))
    for (int i = 0; i < rect->childCount(); ++i)
      if (auto* c = RectTransform::Of(rect->GetChild(i))) CalculateInputs(c, axis);
  const UIComponents& ui = UIComponentsOf(rect);
  if (!ui.elementsCalculate) return;  // nothing to gather (plain images)
  const auto& elements = ui.elements;
  for (size_t i = 0; i < elements.size(); ++i) {
    auto [e, b] = elements[i];
    if (!UIActive(b)) continue;
    if (axis == 0)
      e->CalculateLayoutInputHorizontal();
    else
      e->CalculateLayoutInputVertical();
  }
}

// Rectangles are set parents first; self controllers before groups on one object.
void SetLayouts(RectTransform* rect, int axis) {
  if (!rect->gameObject()->activeInHierarchy()) return;
  // Self controllers come first in the list.
  const auto& controllers = UIComponentsOf(rect).controllers;
  for (size_t i = 0; i < controllers.size(); ++i) {
    auto [ctl, b] = controllers[i];
    if (!UIActive(b)) continue;
    if (axis == 0)
      ctl->SetLayoutHorizontal();
    else
      ctl->SetLayoutVertical();
  }
  const bool group = HasGroup(rect);
  for (int i = 0; i < rect->childCount(); ++i) {
    auto* c = RectTransform::Of(rect->GetChild(i));
    // A childless rect without controllers has nothing to set.
    if (c && (c->childCount() > 0 || HasController(c)) && (group || HasController(c))) SetLayouts(c, axis);
  }
}

void Rebuild(RectTransform* root) {
  const bool outer = !g_rebuilding;
  g_rebuilding = true;
  // Children of resized groups are recomputed once, by their group or at the end.
  RectTransform::BeginDeferredChildUpdates();
  if (!LayoutPlan::Rebuild(root)) {
    CalculateInputs(root, 0);
    SetLayouts(root, 0);
    CalculateInputs(root, 1);
    SetLayouts(root, 1);
  }
  RectTransform::EndDeferredChildUpdates();
  if (outer) g_rebuilding = false;
}
}  // namespace

namespace {
// Climb while the parent lays out its children: the topmost such group is the root.
RectTransform* LayoutRootOf(RectTransform* rect) {
  RectTransform* root = rect;
  for (Transform* p = rect->parent(); p; p = p->parent()) {
    auto* prt = RectTransform::Of(p);
    if (!prt || !HasGroup(prt)) break;
    root = prt;
  }
  return root;
}

bool IsPending(const RectTransform* root) {
  for (const auto& r : Pending())
    if (r.Get() == root) return true;
  return false;
}
}  // namespace

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rect) {
  // Resizing done by the layout pass itself needs no second pass.
  if (g_rebuilding || !rect || !rect->gameObject()) return;
  RectTransform* root = LayoutRootOf(rect);
  if (root == rect && !HasController(rect)) return;
  if (!IsPending(root)) Pending().emplace_back(root);
}

bool LayoutRebuilder::RootPending(RectTransform* rect) {
  return rect && rect->gameObject() && !Pending().empty() && IsPending(LayoutRootOf(rect));
}

bool LayoutRebuilder::HasPending() { return !Pending().empty(); }

int LayoutRebuilder::RebuildDirty() {
  auto& p = Pending();
  if (p.empty()) return 0;
  // The marked roots move to a work list kept across frames (the pending list
  // gets the work list's emptied buffer back), so a frame allocates nothing.
  // A rebuild started from inside one (a callback forcing an update) uses its own list.
  static auto* kept = new std::vector<ObjectRef<RectTransform>>();
  static auto* keptDepths = new std::vector<int>();
  static bool inUse = false;
  std::vector<ObjectRef<RectTransform>> ownWork;
  std::vector<int> ownDepths;
  const bool useKept = !inUse;
  auto& work = useKept ? *kept : ownWork;
  auto& depths = useKept ? *keptDepths : ownDepths;
  inUse = true;
  work.clear();
  work.swap(p);
  // Shallow roots first, so an outer layout has sized the rects inner roots lay out in
  // (a stable insertion sort: the list is short and std::stable_sort takes a buffer).
  depths.clear();
  for (const auto& r : work) {
    int d = 0;
    for (Transform* t = r.Get(); t; t = t->parent()) ++d;
    depths.push_back(d);
  }
  for (size_t i = 1; i < work.size(); ++i)
    for (size_t j = i; j > 0 && depths[j] < depths[j - 1]; --j) {
      std::swap(depths[j], depths[j - 1]);
      std::swap(work[j], work[j - 1]);
    }
  int n = 0;
  for (size_t i = 0; i < work.size(); ++i) {
    RectTransform* r = work[i].Get();
    if (!r || !r->gameObject()->activeInHierarchy()) continue;
    Rebuild(r);
    ++n;
  }
  work.clear();
  if (useKept) inUse = false;
  return n;
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
  if (rect) Rebuild(rect);
}

}  // namespace engine
