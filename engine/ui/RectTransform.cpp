#include "engine/ui/RectTransform.h"

#include <cmath>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {
int g_deferDepth = 0;
std::vector<RectTransform*>& Deferred() {
  static auto* v = new std::vector<RectTransform*>();
  return *v;
}
}  // namespace

uint64_t& RectTransform::PlannedEditVersion() {
  static uint64_t version = 0;
  return version;
}

// Layout plans hold rect transforms and their parents: a new, removed or
// moved one makes them rebuild.
RectTransform::RectTransform() { ++UILayoutPlanVersion(); }
RectTransform::~RectTransform() {
  ++UILayoutPlanVersion();
  if (m_deferred) std::erase(Deferred(), this);
}

void RectTransform::BeginDeferredChildUpdates() { ++g_deferDepth; }

void RectTransform::EndDeferredChildUpdates() {
  if (g_deferDepth == 0) return;
  // Every end recomputes what waits (a nested layout pass leaves its rects
  // complete too). Still deferring while flushing: a recomputed child marks
  // its own children, which are appended and handled in this loop (by index).
  auto& list = Deferred();
  for (size_t i = 0; i < list.size(); ++i) {
    RectTransform* r = list[i];
    if (r->m_deferred) r->Recalculate();
  }
  list.clear();
  --g_deferDepth;
}

UIComponents& RectTransform::uiComponents() const {
  if (!m_ui) m_ui = std::make_unique<UIComponents>();
  return *m_ui;
}

Vector2 RectTransform::ParentSize() const {
  if (auto* p = RectTransform::Of(parent())) return p->rect().size();
  return m_rootSize;
}

void RectTransform::SetRootSize(Vector2 size) {
  if (size == m_rootSize) return;
  m_rootSize = size;
  if (!RectTransform::Of(parent())) Recalculate();
}

Rect RectTransform::RectSlow() const {
  // A deferred rect answers with its current value and keeps the old one
  // cached, so its recomputation still sees the change.
  if (m_deferred) return ComputeRect(ParentSize(), m_anchorMin, m_anchorMax, m_sizeDelta, m_pivot);
  if (!m_rectValid) {
    m_rect = ComputeRect(ParentSize(), m_anchorMin, m_anchorMax, m_sizeDelta, m_pivot);
    m_rectValid = true;
  }
  return m_rect;
}

void RectTransform::OnParentChanged() {
  ++UILayoutPlanVersion();
  Recalculate();
  if (gameObject())
    for (size_t i = 0; i < UIComponentsOf(this).behaviours.size(); ++i)
      UIComponentsOf(this).behaviours[i]->OnTransformParentChanged();
}

void RectTransform::NotifyDimensionsChanged() {
  ++m_rectVersion;
  if (!gameObject()) return;
  // By index: a callback may add or remove components, which refreshes the list.
  for (size_t i = 0; i < UIComponentsOf(this).behaviours.size(); ++i)
    UIComponentsOf(this).behaviours[i]->OnRectTransformDimensionsChange();
}

// The local position follows from the anchors, the pivot and the parent
// rectangle. Children depend only on this rect's size and pivot, so they are
// revisited only when those changed.
void RectTransform::Recalculate() {
  if (Recompute()) NotifyDimensionsChanged();
}

bool RectTransform::Recompute() {
  const auto* prt = RectTransform::Of(parent());
  return RecomputeAgainst(prt ? prt->rect().size() : m_rootSize, prt ? prt->pivot() : Vector2(0.5f, 0.5f), true,
                          nullptr);
}

bool RectTransform::RecomputeAgainst(Vector2 ps, Vector2 parentPivot, bool cascade, bool* resizedOut) {
  bool resized = false;
  const bool changed = RecomputeOwn(ps, parentPivot, &resized);
  if (resizedOut) *resizedOut = resized;
  if (resized && cascade) {
    for (int i = 0; i < childCount(); ++i) {
      auto* c = RectTransform::Of(GetChild(i));
      if (!c) continue;
      if (g_deferDepth == 0) {
        c->Recalculate();
      } else if (!c->m_deferred) {
        c->m_deferred = true;
        Deferred().push_back(c);
      }
    }
  }
  return changed;
}

bool RectTransform::SetLayoutPlanned(Vector2 amin, Vector2 amax, Vector2 pos, Vector2 sizeDelta, Vector2 parentSize,
                                     Vector2 parentPivot, bool cascade, bool* resized, UIBehaviour* const* behaviours,
                                     int behaviourCount) {
  m_anchorMin = amin, m_anchorMax = amax, m_anchoredPosition = pos, m_sizeDelta = sizeDelta;
  return RecomputePlanned(parentSize, parentPivot, cascade, resized, behaviours, behaviourCount);
}

bool RectTransform::RecomputePlanned(Vector2 parentSize, Vector2 parentPivot, bool cascade, bool* resized,
                                     UIBehaviour* const* behaviours, int behaviourCount) {
  if (!RecomputeAgainst(parentSize, parentPivot, cascade, resized)) return false;
  ++m_rectVersion;
  for (int i = 0; i < behaviourCount; ++i) behaviours[i]->OnRectTransformDimensionsChange();
  return true;
}

void RectTransform::SetAnchorMin(Vector2 v) {
  if (v == m_anchorMin) return;
  m_anchorMin = v;
  NoteEdit();
  Recalculate();
}
void RectTransform::SetAnchorMax(Vector2 v) {
  if (v == m_anchorMax) return;
  m_anchorMax = v;
  NoteEdit();
  Recalculate();
}
void RectTransform::SetPivot(Vector2 v) {
  if (v == m_pivot) return;
  m_pivot = v;
  NoteEdit();
  Recalculate();
  // Children are placed relative to this pivot even when the size stayed.
  for (int i = 0; i < childCount(); ++i)
    if (auto* c = RectTransform::Of(GetChild(i))) c->Recalculate();
}
void RectTransform::SetAnchoredPosition(Vector2 v) {
  if (v == m_anchoredPosition) return;
  m_anchoredPosition = v;
  NoteEdit();
  Recalculate();
}
void RectTransform::SetSizeDelta(Vector2 v) {
  if (v == m_sizeDelta) return;
  m_sizeDelta = v;
  NoteEdit();
  Recalculate();
}

void RectTransform::SetLayout(Vector2 amin, Vector2 amax, Vector2 pos, Vector2 sizeDelta) {
  if (amin == m_anchorMin && amax == m_anchorMax && pos == m_anchoredPosition && sizeDelta == m_sizeDelta &&
      m_rectValid && !m_deferred)
    return;
  m_anchorMin = amin, m_anchorMax = amax, m_anchoredPosition = pos, m_sizeDelta = sizeDelta;
  NoteEdit();
  Recalculate();
}

Vector2 RectTransform::offsetMin() const { return m_anchoredPosition - Vector2::Scale(m_sizeDelta, m_pivot); }
Vector2 RectTransform::offsetMax() const {
  return m_anchoredPosition + Vector2::Scale(m_sizeDelta, Vector2::one() - m_pivot);
}

void RectTransform::SetOffsetMin(Vector2 v) {
  Vector2 offset = v - offsetMin();
  SetLayout(m_anchorMin, m_anchorMax, m_anchoredPosition + Vector2::Scale(offset, Vector2::one() - m_pivot),
            m_sizeDelta - offset);
}

void RectTransform::SetOffsetMax(Vector2 v) {
  Vector2 offset = v - offsetMax();
  SetLayout(m_anchorMin, m_anchorMax, m_anchoredPosition + Vector2::Scale(offset, m_pivot), m_sizeDelta + offset);
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  if (axis < 0 || axis > 1) return;
  Vector2 ps = ParentSize();
  Vector2 sd = m_sizeDelta;
  sd[axis] = size - ps[axis] * (m_anchorMax[axis] - m_anchorMin[axis]);
  SetSizeDelta(sd);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
  const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
  const bool end = edge == Edge::Top || edge == Edge::Right;
  const float anchor = end ? 1.0f : 0.0f;
  Vector2 amin = m_anchorMin, amax = m_anchorMax, pos = m_anchoredPosition, sd = m_sizeDelta;
  amin[axis] = anchor;
  amax[axis] = anchor;
  sd[axis] = size;
  pos[axis] = end ? -inset - size * (1.0f - m_pivot[axis]) : inset + size * m_pivot[axis];
  SetLayout(amin, amax, pos, sd);
}

void RectTransform::GetLocalCorners(Vector3 (&c)[4]) const {
  Rect r = rect();
  c[0] = {r.x, r.y, 0};
  c[1] = {r.x, r.y + r.height, 0};
  c[2] = {r.x + r.width, r.y + r.height, 0};
  c[3] = {r.x + r.width, r.y, 0};
}

void RectTransform::GetWorldCorners(Vector3 (&c)[4]) const {
  GetLocalCorners(c);
  const Matrix4x4& m = localToWorldMatrix();
  for (Vector3& p : c) p = m.MultiplyPoint3x4(p);
}

void RectTransform::RegisterType() {
  using RT = RectTransform;
  ComponentRegistry::Register<RT>("RectTransform")
      .Property<Vector2>("anchorMin", [](const RT& r) { return r.anchorMin(); }, [](RT& r, Vector2 v) { r.SetAnchorMin(v); })
      .Property<Vector2>("anchorMax", [](const RT& r) { return r.anchorMax(); }, [](RT& r, Vector2 v) { r.SetAnchorMax(v); })
      .Property<Vector2>("pivot", [](const RT& r) { return r.pivot(); }, [](RT& r, Vector2 v) { r.SetPivot(v); })
      .Property<Vector2>("anchoredPosition", [](const RT& r) { return r.anchoredPosition(); },
                         [](RT& r, Vector2 v) { r.SetAnchoredPosition(v); })
      .Property<Vector2>("sizeDelta", [](const RT& r) { return r.sizeDelta(); }, [](RT& r, Vector2 v) { r.SetSizeDelta(v); })
      .Property<Vector2>("offsetMin", [](const RT& r) { return r.offsetMin(); }, [](RT& r, Vector2 v) { r.SetOffsetMin(v); })
      .Property<Vector2>("offsetMax", [](const RT& r) { return r.offsetMax(); }, [](RT& r, Vector2 v) { r.SetOffsetMax(v); });
}

// --- screen-point helpers ---

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const RectTransform* rt, Vector2 sp, const Camera* cam,
                                                              Vector3* out) {
  if (!rt) return false;
  Vector3 origin, dir;
  if (cam) {
    Vector3 a = cam->ScreenToWorldPoint({sp.x, sp.y, 1.0f});
    Vector3 b = cam->ScreenToWorldPoint({sp.x, sp.y, 2.0f});
    origin = a, dir = b - a;
  } else {
    origin = {sp.x, sp.y, -10000.0f}, dir = {0, 0, 1};
  }
  Vector3 n = rt->rotation() * Vector3::forward();
  Vector3 p = rt->position();
  float denom = Vector3::Dot(dir, n);
  if (std::fabs(denom) < 1e-8f) return false;
  float t = Vector3::Dot(p - origin, n) / denom;
  *out = origin + dir * t;
  return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const RectTransform* rt, Vector2 sp, const Camera* cam,
                                                              Vector2* local) {
  Vector3 w;
  if (!ScreenPointToWorldPointInRectangle(rt, sp, cam, &w)) return false;
  Vector3 l = rt->InverseTransformPoint(w);
  *local = {l.x, l.y};
  return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(const RectTransform* rt, Vector2 sp, const Camera* cam,
                                                        Vector4 pad) {
  Vector2 l;
  if (!ScreenPointToLocalPointInRectangle(rt, sp, cam, &l)) return false;
  Rect r = rt->rect();
  // Inclusive on every edge: a point on the shared edge of two buttons hits the top one.
  return l.x >= r.xMin() + pad.x && l.x <= r.xMax() - pad.z && l.y >= r.yMin() + pad.y && l.y <= r.yMax() - pad.w;
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, Vector3 w) {
  if (!cam) return {w.x, w.y};
  Vector3 s = cam->WorldToScreenPoint(w);
  return {s.x, s.y};
}

Rect RectTransformUtility::ScreenRect(const RectTransform* rt, const Camera* cam) {
  if (!rt) return {};
  Vector3 c[4];
  rt->GetWorldCorners(c);
  Vector2 lo = WorldToScreenPoint(cam, c[0]), hi = lo;
  for (int i = 1; i < 4; ++i) {
    Vector2 s = WorldToScreenPoint(cam, c[i]);
    lo = Vector2::Min(lo, s), hi = Vector2::Max(hi, s);
  }
  return Rect::MinMaxRect(lo.x, lo.y, hi.x, hi.y);
}

namespace {
const bool kRegistered = (RectTransform::RegisterType(), true);
}

}  // namespace engine
