#pragma once
// Components live on game objects; Behaviours receive the lifecycle calls.
//
// Order, per behaviour: Awake when added to an active game object (else at its
// first activation); then OnEnable if enabled; Start once before its first
// Update (on the next frame's update phase); Update and LateUpdate every frame
// while active and enabled; OnDisable when disabled or deactivated; OnDestroy
// when destroyed (after OnDisable), for behaviours that were awoken.
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "engine/core/Object.h"
#include "engine/core/Routines.h"

namespace engine {

class GameObject;
class Transform;
class Behaviour;

namespace detail {
class World;
enum : uint8_t { kHookUpdate = 1, kHookLateUpdate = 2 };

// Which per-frame hooks T overrides, known at compile time. A hook that isn't
// publicly reachable was redeclared by T, so counts as overridden.
template <class T>
constexpr uint8_t HookMask() {
  if constexpr (!std::is_base_of_v<Behaviour, T>) {
    return 0;
  } else {
    uint8_t m = 0;
    if constexpr (requires { &T::Update; }) {
      if constexpr (!std::is_same_v<decltype(&T::Update), void (Behaviour::*)()>) m |= kHookUpdate;
    } else {
      m |= kHookUpdate;
    }
    if constexpr (requires { &T::LateUpdate; }) {
      if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Behaviour::*)()>) m |= kHookLateUpdate;
    } else {
      m |= kHookLateUpdate;
    }
    return m;
  }
}
}  // namespace detail

class Component : public Object {
 public:
  GameObject* gameObject() const { return m_gameObject; }
  Transform* transform() const;
  // The registered type name, or "Component" for unregistered types.
  const char* TypeName() const override;
  bool CompareTag(std::string_view tag) const;

  template <class T>
  T* GetComponent() const;

 protected:
  // Destroy: removed at the end of the frame; DestroyImmediate: now.
  void OnDestroyRequested(bool immediate) override;
  // For components registered with Transform::AddChangeListener: the transform
  // (or an ancestor) moved, or the object's layer changed.
  virtual void OnTransformDirty() {}

 private:
  friend class GameObject;
  friend class Transform;
  friend class detail::World;
  GameObject* m_gameObject = nullptr;
  bool m_destroying = false;
  bool m_pendingDestroy = false;
};

class Behaviour : public Component {
 public:
  bool enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  // Enabled, on an active game object, and awoken.
  bool isActiveAndEnabled() const { return m_enableDelivered; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationFocus(bool focused) {}
  virtual void OnApplicationQuit() {}

  // Runs the routine up to its first wait now; see Routines.h. Returns an empty
  // handle when this behaviour is destroyed or its game object inactive.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(const RoutineHandle& handle);
  void StopAllCoroutines();

 private:
  friend class detail::World;
  friend class GameObject;
  bool m_enabled = true;
  bool m_awoken = false;
  bool m_started = false;
  bool m_enableDelivered = false;  // OnEnable delivered, OnDisable not yet
  bool m_inStartQueue = false;
  uint8_t m_hooks = detail::kHookUpdate | detail::kHookLateUpdate;
  int m_updateSlot = -1;
  int m_lateSlot = -1;
};

}  // namespace engine
