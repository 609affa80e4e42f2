#include "engine/core/GameObject.h"

#include <functional>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"

namespace engine {

using detail::World;

// --- Component, Behaviour ---

Transform* Component::transform() const { return m_gameObject ? m_gameObject->transform() : nullptr; }

const char* Component::TypeName() const {
  const ComponentType* t = ComponentRegistry::FindFor(*this);
  return t ? t->name.c_str() : "Component";
}

bool Component::CompareTag(std::string_view tag) const { return m_gameObject && m_gameObject->CompareTag(tag); }

void Component::OnDestroyRequested(bool immediate) {
  if (immediate)
    World::Get().DestroyComponentNow(this);
  else
    World::Get().ScheduleDestroy(this);
}

void Behaviour::SetEnabled(bool enabled) { World::Get().SetEnabled(this, enabled); }

RoutineHandle Behaviour::StartCoroutine(Routine routine) { return detail::StartRoutine(this, std::move(routine)); }

void Behaviour::StopCoroutine(const RoutineHandle& handle) { detail::StopRoutine(this, handle); }

void Behaviour::StopAllCoroutines() { detail::StopRoutinesOf(this); }

// --- GameObject ---

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name, GameObject* parent) {
  return World::Get().CreateObject(std::move(name), parent ? parent->transform() : nullptr);
}

Component* GameObject::AttachComponent(std::unique_ptr<Component> component, uint8_t hookMask) {
  return World::Get().Attach(this, std::move(component), hookMask);
}

Component* GameObject::AddComponent(std::string_view typeName) {
  const ComponentType* type = ComponentRegistry::Find(typeName);
  if (!type) {
    Log::Error("[GameObject] AddComponent: unknown component type '" + std::string(typeName) + "' on '" + name() +
               "'");
    return nullptr;
  }
  return AttachComponent(type->create(), type->hookMask);
}

Component* GameObject::GetComponent(std::string_view typeName) const {
  const ComponentType* type = ComponentRegistry::Find(typeName);
  for (auto& c : m_components) {
    if (type ? type->isInstance(c.get()) : typeName == c->TypeName()) return c.get();
  }
  return nullptr;
}

void GameObject::SetLayer(int layer) {
  if (layer == m_layer) return;
  m_layer = layer;
  // Renderers cache the layer for culling.
  if (m_transform) m_transform->NotifyChangeListeners();
}

void GameObject::SetActive(bool active) {
  if (m_activeSelf == active || IsDestroyed()) return;
  m_activeSelf = active;
  World::Get().RefreshActive(this);
}

void GameObject::OnDestroyRequested(bool immediate) {
  if (immediate)
    World::Get().DestroyObjectNow(this);
  else
    World::Get().ScheduleDestroy(this);
}

Component* GameObject::FindInChildren(Match match, bool includeInactive) const {
  if (!includeInactive && !m_activeInHierarchy) return nullptr;
  for (auto& c : m_components)
    if (match(c.get())) return c.get();
  for (Transform* t : m_transform->m_children)
    if (Component* c = t->gameObject()->FindInChildren(match, includeInactive)) return c;
  return nullptr;
}

void GameObject::CollectInChildren(Match match, bool includeInactive, std::vector<Component*>& out) const {
  if (!includeInactive && !m_activeInHierarchy) return;
  for (auto& c : m_components)
    if (match(c.get())) out.push_back(c.get());
  for (Transform* t : m_transform->m_children) t->gameObject()->CollectInChildren(match, includeInactive, out);
}

Component* GameObject::FindInParents(Match match, bool includeInactive) const {
  for (const GameObject* go = this; go; go = go->m_transform->m_parent ? go->m_transform->m_parent->gameObject() : nullptr) {
    if (!includeInactive && !go->m_activeInHierarchy) continue;
    for (auto& c : go->m_components)
      if (match(c.get())) return c.get();
  }
  return nullptr;
}

namespace {

template <class F>
GameObject* Search(GameObject* go, F&& pred) {
  if (!go->activeInHierarchy()) return nullptr;
  if (pred(go)) return go;
  for (int i = 0; i < go->transform()->childCount(); ++i)
    if (GameObject* r = Search(go->transform()->GetChild(i)->gameObject(), pred)) return r;
  return nullptr;
}

template <class F>
GameObject* SearchAll(F&& pred) {
  for (Scene* s : {SceneManager::GetActiveScene(), SceneManager::KeptScene()})
    for (GameObject* root : s->GetRootGameObjects())
      if (GameObject* r = Search(root, pred)) return r;
  return nullptr;
}

// Follows `rest` ("b/c") below `go` through active children, trying every
// child with a matching name.
GameObject* FollowActive(GameObject* go, std::string_view rest) {
  if (rest.empty()) return go;
  size_t slash = rest.find('/');
  std::string_view head = rest.substr(0, slash);
  std::string_view tail = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  for (int i = 0; i < go->transform()->childCount(); ++i) {
    GameObject* c = go->transform()->GetChild(i)->gameObject();
    if (c->activeInHierarchy() && c->name() == head)
      if (GameObject* r = FollowActive(c, tail)) return r;
  }
  return nullptr;
}

}  // namespace

GameObject* GameObject::Find(std::string_view nameOrPath) {
  if (nameOrPath.empty()) return nullptr;
  if (nameOrPath.find('/') == std::string_view::npos)
    return SearchAll([&](GameObject* go) { return go->name() == nameOrPath; });
  bool anchored = nameOrPath.front() == '/';
  if (anchored) nameOrPath.remove_prefix(1);
  size_t slash = nameOrPath.find('/');
  std::string_view head = nameOrPath.substr(0, slash);
  std::string_view tail = slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
  GameObject* found = nullptr;
  auto tryFrom = [&](GameObject* go) {
    if (go->name() != head) return false;
    found = FollowActive(go, tail);
    return found != nullptr;
  };
  if (anchored) {
    for (Scene* s : {SceneManager::GetActiveScene(), SceneManager::KeptScene()})
      for (GameObject* root : s->GetRootGameObjects())
        if (root->activeInHierarchy() && tryFrom(root)) return found;
    return nullptr;
  }
  SearchAll(tryFrom);
  return found;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  return SearchAll([&](GameObject* go) { return go->CompareTag(tag); });
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  SearchAll([&](GameObject* go) {
    if (go->CompareTag(tag)) out.push_back(go);
    return false;
  });
  return out;
}

GameObject* GameObject::Instantiate(GameObject* original, Transform* parent) {
  if (IsNull(original)) {
    Log::Error("[GameObject] Instantiate: the original is null");
    return nullptr;
  }
  std::vector<std::shared_ptr<ObjectLife>> externals;
  FieldContext ctx;
  ctx.root = original;
  ctx.copyMode = true;
  ctx.externals = &externals;
  nlohmann::json tree = Template::Serialize(original, ctx);
  std::string error;
  GameObject* copy = Template::Build(tree, parent, &error, ctx);
  if (!copy) Log::Error("[GameObject] Instantiate of '" + original->name() + "' failed: " + error);
  return copy;
}

// --- SceneManager ---

Scene* SceneManager::GetActiveScene() { return &World::Get().ActiveScene(); }
Scene* SceneManager::KeptScene() { return &World::Get().KeptScene(); }
void SceneManager::LoadScene(std::string name) { World::Get().LoadScene(std::move(name)); }

void SceneManager::DontDestroyOnLoad(GameObject* object) {
  if (IsNull(object)) return;
  GameObject* root = object->transform()->root()->gameObject();
  World& w = World::Get();
  if (root->scene() == &w.KeptScene()) return;
  w.RemoveRoot(root);
  w.AddRoot(root, &w.KeptScene());
  w.SetSceneRecursive(root, &w.KeptScene());
}

}  // namespace engine
