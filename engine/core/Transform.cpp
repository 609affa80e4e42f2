/*
 * Maintains the transform hierarchy and derives world values from local ones on demand. Setters
 * change the local values and mark the transform and its descendants dirty; the world getters call
 * Rebuild when they find the flag set, which pulls the parent up to date first. World-space
 * setters convert into the parent's frame and go through the local setters. SetParent and
 * SetSiblingIndex relink the tree or the scene's root list and raise a global version counter.
 */
#include "engine/core/Transform.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

namespace engine {

using detail::World;

uint64_t& SceneStructureVersion() {
  static uint64_t version = 0;
  return version;
}

uint64_t& LocalFrameVersion() {
  static uint64_t version = 0;
  return version;
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->m_parent) t = t->m_parent;
  return const_cast<Transform*>(t);
}

// A transform counts as its own child here; SetParent relies on that to refuse itself as parent.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->m_parent)
    if (t == ancestor) return true;
  return false;
}

// Resolves one path segment per call. Empty and "." segments are skipped, and ".." goes to the
// parent, or gives null at a root.
Transform* Transform::Find(std::string_view path) const {
  if (path.empty()) return const_cast<Transform*>(this);
  size_t slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  std::string_view tail = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  if (head.empty() || head == ".") return Find(tail);
  if (head == "..") return m_parent ? m_parent->Find(tail) : nullptr;
  for (Transform* c : m_children) {
    if (c->gameObject()->name() != head) continue;
    if (slash == std::string_view::npos) return c;
    // Siblings may share a name, so a miss below one match moves on to the next. With two children
    // "A" where only the second has a "B", "A/B" is still found.
    if (Transform* r = c->Find(tail)) return r;
  }
  return nullptr;
}

// Returns false and changes nothing when the move is refused; asking for the current parent
// succeeds without any work.
bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
  GameObject* go = gameObject();
  if (IsDestroyed() || !go || go->m_destroying) return false;
  if (parent == m_parent) return true;
  if (parent && (parent->IsDestroyed() || parent->gameObject()->m_destroying)) {
    Log::Error("[Transform] SetParent: '" + go->name() + "' can't move under a destroyed parent");
    return false;
  }
  if (parent && parent->IsChildOf(this)) {
    Log::Error("[Transform] SetParent: '" + go->name() + "' can't move under itself or its descendant '" +
               parent->gameObject()->name() + "'");
    return false;
  }
  // World values have to be read before unlinking, since they are computed through the old parent.
  Vector3 wp, ws;
  Quaternion wr;
  if (worldPositionStays) {
    wp = position();
    wr = rotation();
    ws = lossyScale();
  }
  World& w = World::Get();
  ++SceneStructureVersion();
  if (m_parent) {
    auto& s = m_parent->m_children;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
  } else {
    w.RemoveRoot(go);
  }
  Scene* scene = go->m_scene ? go->m_scene : &w.ActiveScene();
  m_parent = parent;
  if (parent) {
    parent->m_children.push_back(this);
    w.SetSceneRecursive(go, parent->gameObject()->m_scene);
  } else {
    w.AddRoot(go, scene);
  }
  if (worldPositionStays) {
    Quaternion pr = parent ? parent->rotation() : Quaternion::identity();
    Vector3 ps = parent ? parent->lossyScale() : Vector3::one();
    m_localPosition = parent ? parent->InverseTransformPoint(wp) : wp;
    ++LocalFrameVersion();
    m_localRotation = (Quaternion::Inverse(pr) * wr).normalized();
    // The new local scale is the world scale divided by the parent's: 6 under a parent of 2 gives
    // 3. On an axis where the parent's scale is 0, no quotient exists and the world value is used
    // as it is.
    auto div = [](float a, float b) { return b != 0.0f ? a / b : a; };
    m_localScale = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
  }
  m_dirty = false;  // force the walk: every descendant's world values changed
  MarkDirty();
  OnParentChanged();
  // Comes after the links and transform values are updated, since the object's active state may
  // differ under its new parent.
  w.RefreshActive(go);
  return true;
}

int Transform::GetSiblingIndex() const {
  const std::vector<Transform*>* list = m_parent ? &m_parent->m_children : nullptr;
  if (list) return static_cast<int>(std::find(list->begin(), list->end(), this) - list->begin());
  const GameObject* go = gameObject();
  if (!go || !go->scene()) return 0;
  auto roots = go->scene()->GetRootGameObjects();
  return static_cast<int>(std::find(roots.begin(), roots.end(), go) - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
  ++SceneStructureVersion();
  GameObject* go = gameObject();
  if (m_parent) {
    auto& s = m_parent->m_children;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    // Clamped after the removal, so the index is the final position: moving A to 2 in [A,B,C] goes
    // through [B,C] and ends as [B,C,A].
    index = std::clamp(index, 0, static_cast<int>(s.size()));
    s.insert(s.begin() + index, this);
  } else if (go && go->scene()) {
    Scene* scene = go->scene();
    World::Get().RemoveRoot(go);
    World::Get().AddRoot(go, scene, std::clamp(index, 0, scene->rootCount()));
  }
}

void Transform::DetachChildren() {
  // Works on a copy because each SetParent erases the child from m_children.
  auto children = m_children;
  for (Transform* c : children) c->SetParent(nullptr, true);
}

void Transform::AddChangeListener(Component* c) {
  if (std::find(m_listeners.begin(), m_listeners.end(), c) == m_listeners.end()) m_listeners.push_back(c);
  m_hasListeners = true;
}

void Transform::RemoveChangeListener(Component* c) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), c), m_listeners.end());
  m_hasListeners = !m_listeners.empty();
}

void Transform::NotifyChangeListeners() {
  // Goes by index and rereads the size, so a listener added during a callback doesn't invalidate
  // the loop.
  for (size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnTransformDirty();
}

void Transform::MarkDirtyBelow() {
  m_dirty = true;
  for (Transform* c : m_children) c->MarkDirty();
}

void Transform::SetLocalRotation(Quaternion q) {
  // Normalized on the way in, so that small errors don't build up over repeated rotations.
  m_localRotation = q.normalized();
  ++LocalFrameVersion();
  MarkDirty();
}

void Transform::SetLocalScale(Vector3 s) {
  m_localScale = s;
  ++LocalFrameVersion();
  MarkDirty();
}

void Transform::Rebuild() const {
  Matrix4x4 local = Matrix4x4::TRS(m_localPosition, m_localRotation, m_localScale);
  if (m_parent) {
    // Calling localToWorldMatrix() rebuilds a dirty parent, and the next two lines read the
    // parent's cached fields directly. They would see stale values if they ran first.
    m_localToWorld = m_parent->localToWorldMatrix() * local;
    m_worldRotation = (m_parent->m_worldRotation * m_localRotation).normalized();
    // Multiplies scales per axis, ignoring rotation, so it can't express the skew that a rotated
    // child gets under an unevenly scaled parent.
    m_lossyScale = Vector3::Scale(m_parent->m_lossyScale, m_localScale);
  } else {
    m_localToWorld = local;
    m_worldRotation = m_localRotation;
    m_lossyScale = m_localScale;
  }
  m_dirty = false;
}

const Matrix4x4& Transform::localToWorldMatrix() const {
  if (m_dirty) Rebuild();
  return m_localToWorld;
}

Vector3 Transform::position() const { return localToWorldMatrix().GetPosition(); }

Quaternion Transform::rotation() const {
  if (m_dirty) Rebuild();
  return m_worldRotation;
}

Vector3 Transform::lossyScale() const {
  if (m_dirty) Rebuild();
  return m_lossyScale;
}

void Transform::SetPosition(Vector3 p) { SetLocalPosition(m_parent ? m_parent->InverseTransformPoint(p) : p); }

void Transform::SetRotation(Quaternion q) {
  // Removes the parent's rotation from the left, so that parent * local gives back `q`.
  SetLocalRotation(m_parent ? Quaternion::Inverse(m_parent->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(Vector3 p, Quaternion q) {
  SetPosition(p);
  SetRotation(q);
}

Vector3 Transform::InverseTransformPoint(Vector3 p) const {
  return localToWorldMatrix().inverse().MultiplyPoint3x4(p);
}

void Transform::Translate(Vector3 delta, bool worldSpace) {
  if (worldSpace)
    SetPosition(position() + delta);
  else
    SetPosition(position() + TransformDirection(delta));
}

// The side of the product chooses the axes: on the left, `q` turns about world axes; on the right,
// about the transform's own.
void Transform::Rotate(Vector3 euler, bool worldSpace) {
  Quaternion q = Quaternion::Euler(euler);
  if (worldSpace)
    SetRotation(q * rotation());
  else
    SetLocalRotation(m_localRotation * q);
}

}  // namespace engine
