#pragma once
// Position, rotation and scale in a parent-child hierarchy. World values are
// cached and rebuilt only when the transform or an ancestor changed.
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Matrix4x4.h"

namespace engine {

// Counts every change of a transform's child list, of an object's activity in
// the hierarchy and of a behaviour's enabled-and-active state. Caches of a
// subtree's shape (UI layout and drawing plans) compare it before walking
// the subtree to check it.
uint64_t& SceneStructureVersion();
// Counts every change of a transform's local rotation or scale (what decides
// whether a transform only translates its parent's axes).
uint64_t& LocalFrameVersion();

class Transform : public Component {
 public:
  const char* TypeName() const override { return "Transform"; }

  Transform* parent() const { return m_parent; }
  // Moves under `parent` (null: to the root of its scene). With
  // worldPositionStays the world position, rotation and scale are kept. Refuses
  // (and logs) a parent that is this transform, a descendant, or destroyed.
  bool SetParent(Transform* parent, bool worldPositionStays = true);
  Transform* root() const;
  int childCount() const { return static_cast<int>(m_children.size()); }
  Transform* GetChild(int index) const {
    return index >= 0 && index < childCount() ? m_children[static_cast<size_t>(index)] : nullptr;
  }
  // Descendant by relative path "a/b/c" (inactive ones too); null when missing.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform* ancestor) const;  // true for itself too
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling() { SetSiblingIndex(1 << 30); }
  void DetachChildren();

  Vector3 localPosition() const { return m_localPosition; }
  // Inline: a caller building the vector would otherwise store it in halves
  // and stall reading it back whole for the call.
  void SetLocalPosition(Vector3 p) {
    m_localPosition = p;
    MarkDirty();
  }
  Quaternion localRotation() const { return m_localRotation; }
  void SetLocalRotation(Quaternion q);
  Vector3 localScale() const { return m_localScale; }
  void SetLocalScale(Vector3 s);
  Vector3 localEulerAngles() const { return m_localRotation.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  void SetPositionAndRotation(Vector3 p, Quaternion q);
  // World scale as the product of local scales (exact without rotated, non-uniform parents).
  Vector3 lossyScale() const;

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }

  const Matrix4x4& localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
  Vector3 InverseTransformPoint(Vector3 p) const;
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return Quaternion::Inverse(rotation()) * d; }
  Vector3 TransformVector(Vector3 v) const { return localToWorldMatrix().MultiplyVector(v); }

  void Translate(Vector3 delta, bool worldSpace = false);
  void Rotate(Vector3 eulerDegrees, bool worldSpace = false);

  // Set whenever the transform (or an ancestor) changes; cleared by users.
  bool hasChanged = true;

 private:
  // Beside hasChanged, so that marking a transform dirty touches one cache
  // line of it (the local values and the parent are on it too).
  mutable bool m_dirty = true;
  bool m_hasListeners = false;  // !m_listeners.empty()

 public:

  // Components that cache something derived from this transform (renderers
  // keep their world-space corners) register here; OnTransformDirty tells them
  // when it changes. Objects without listeners pay nothing.
  void AddChangeListener(Component* c);
  void RemoveChangeListener(Component* c);
  void NotifyChangeListeners();

 protected:
  // Called after the parent changed (RectTransform re-anchors here).
  virtual void OnParentChanged() {}

 private:
  friend class GameObject;
  friend class detail::World;
  // Every change reaches this transform's listeners; descendants are visited
  // only on their clean-to-dirty step. A listener reads the world matrix when
  // it acts on the notice, which cleans the transform, so a dirty descendant
  // has had its notice and not acted on it yet. Inline: a rebuild of many
  // rects marks each of them.
  void MarkDirty() {
    hasChanged = true;
    if (m_hasListeners) NotifyChangeListeners();
    if (m_dirty) return;  // descendants of a dirty transform are dirty already
    MarkDirtyBelow();
  }
  void MarkDirtyBelow();
  void Rebuild() const;

  Vector3 m_localPosition;
  Quaternion m_localRotation;
  Vector3 m_localScale = Vector3::one();
  Transform* m_parent = nullptr;
  std::vector<Transform*> m_children;
  std::vector<Component*> m_listeners;

  mutable Matrix4x4 m_localToWorld;
  mutable Quaternion m_worldRotation;
  mutable Vector3 m_lossyScale = Vector3::one();
};

}  // namespace engine
