#pragma once
// Scene objects. The scene owns game objects and a game object owns its
// components; create them with GameObject::Create and end them with
// Object::Destroy / DestroyImmediate, never with delete.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"

namespace engine {

class Scene;

class GameObject final : public Object {
 public:
  // A new active object with a Transform, under `parent` or at the root of the active scene.
  static GameObject* Create(std::string name, GameObject* parent = nullptr);
  // First active object by name, or by path "a/b/c" (a leading "/" anchors at a root).
  static GameObject* Find(std::string_view nameOrPath);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);
  // Deep copy of `original` with its registered components' fields; references
  // inside the copied tree point into the copy. Null when the original is null.
  static GameObject* Instantiate(GameObject* original, Transform* parent = nullptr);

  ~GameObject() override;
  const char* TypeName() const override { return "GameObject"; }

  const std::string& name() const { return GetName(); }
  const std::string& tag() const { return m_tag; }
  void SetTag(std::string tag) { m_tag = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return m_tag == tag; }
  int layer() const { return m_layer; }
  void SetLayer(int layer);

  bool activeSelf() const { return m_activeSelf; }
  bool activeInHierarchy() const { return m_activeInHierarchy; }
  void SetActive(bool active);

  Transform* transform() const { return m_transform; }
  Scene* scene() const { return m_scene; }

  // Adding a Transform subtype (RectTransform) replaces the current transform,
  // keeping its local values, parent and children.
  template <class T>
  T* AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    return static_cast<T*>(AttachComponent(std::make_unique<T>(), detail::HookMask<T>()));
  }
  // By registered type name; null (and an error logged) when unknown.
  Component* AddComponent(std::string_view typeName);

  template <class T>
  T* GetComponent() const {
    for (auto& c : m_components)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  Component* GetComponent(std::string_view typeName) const;
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : m_components)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // Self first, then descendants depth-first; inactive objects skipped unless asked.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    return static_cast<T*>(FindInChildren(&IsA<T>, includeInactive));
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<Component*> all;
    CollectInChildren(&IsA<T>, includeInactive, all);
    std::vector<T*> out;
    for (auto* c : all) out.push_back(static_cast<T*>(c));
    return out;
  }
  // Self first, then ancestors.
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const {
    return static_cast<T*>(FindInParents(&IsA<T>, includeInactive));
  }

  int componentCount() const { return static_cast<int>(m_components.size()); }
  Component* GetComponentAtIndex(int i) const {
    return i >= 0 && i < componentCount() ? m_components[i].get() : nullptr;
  }

  // Engine use: attaches a constructed component and runs its lifecycle.
  Component* AttachComponent(std::unique_ptr<Component> component, uint8_t hookMask);

 protected:
  void OnDestroyRequested(bool immediate) override;

 private:
  friend class detail::World;
  friend class Transform;
  GameObject() = default;

  template <class T>
  static bool IsA(const Component* c) {
    return dynamic_cast<const T*>(c) != nullptr;
  }
  using Match = bool (*)(const Component*);
  Component* FindInChildren(Match match, bool includeInactive) const;
  void CollectInChildren(Match match, bool includeInactive, std::vector<Component*>& out) const;
  Component* FindInParents(Match match, bool includeInactive) const;

  std::string m_tag = "Untagged";
  int m_layer = 0;
  bool m_activeSelf = true;
  bool m_activeInHierarchy = false;
  bool m_destroying = false;
  Transform* m_transform = nullptr;
  Scene* m_scene = nullptr;
  std::vector<std::unique_ptr<Component>> m_components;
};

template <class T>
T* Component::GetComponent() const {
  return m_gameObject ? m_gameObject->GetComponent<T>() : nullptr;
}

}  // namespace engine
