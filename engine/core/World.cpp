/*
 * Creates game objects, runs behaviours through Awake, OnEnable, Start, the per-frame hooks,
 * OnDisable and OnDestroy, and retires what is destroyed. Attach, SetEnabled and RefreshActive
 * lead to AwakeAndEnable or DeliverDisable, with m_enableDelivered recording what a behaviour was
 * last told. A newly enabled behaviour waits in m_starts until RunStarts moves it on to the frame
 * lists. Destruction marks and unlinks first, then parks ownership in the dead lists until Flush
 * frees it. Because a callback may destroy, disable or add things, guard flags are set before the
 * call and state is checked again after it.
 */
#include "engine/core/World.h"

#include <algorithm>
#include <string>

namespace engine::detail {

World& World::Get() {
  static World* world = new World();  // lives for the process; never destroyed during exit
  return *world;
}

// Main takes handle 1 and the kept scene 2, so the next handle given out is 3.
World::World() {
  m_active.m_name = "Main";
  m_active.m_handle = m_nextSceneHandle++;
  m_kept.m_name = "DontDestroyOnLoad";
  m_kept.m_handle = m_nextSceneHandle++;
}

// `b` may be null or have no game object; the message then names less. With both it reads like:
// Awake of Door on 'Gate' failed, followed by the reason.
void World::LogCallbackException(Behaviour* b, const char* hook, const char* what) {
  std::string where = b ? std::string(b->TypeName()) : "Behaviour";
  if (b && b->gameObject()) where += " on '" + b->gameObject()->name() + "'";
  Log::Exception(std::string("[Engine] ") + hook + " of " + where + " failed: " + what);
}

GameObject* World::CreateObject(std::string name, Transform* parent) {
  // A dead parent doesn't fail the call: the error is logged and the object becomes a root of the
  // active scene, so the caller still gets an object.
  if (parent && (parent->IsDestroyed() || parent->gameObject()->m_destroying)) {
    Log::Error("[GameObject] cannot create '" + name + "' under a destroyed parent");
    parent = nullptr;
  }
  auto owned = std::unique_ptr<GameObject>(new GameObject());
  GameObject* go = owned.get();
  go->SetName(std::move(name));
  auto t = std::make_unique<Transform>();
  t->m_gameObject = go;
  go->m_transform = t.get();
  // The transform must be the first component: ReplaceTransform swaps slot 0 without searching for
  // it.
  go->m_components.push_back(std::move(t));
  m_objects.emplace(go, std::move(owned));
  if (parent) {
    go->m_scene = parent->gameObject()->m_scene;
    go->m_transform->m_parent = parent;
    parent->m_children.push_back(go->m_transform);
    // Copied without delivering callbacks, since the new object has no behaviours yet.
    go->m_activeInHierarchy = parent->gameObject()->m_activeInHierarchy;
    ++SceneStructureVersion();
  } else {
    AddRoot(go, &m_active);
    go->m_activeInHierarchy = true;
  }
  return go;
}

void World::AddRoot(GameObject* go, Scene* scene, int index) {
  go->m_scene = scene;
  auto& roots = scene->m_roots;
  // Out-of-range indices append: with 3 roots, -1 and 5 both become 3, the end of the list.
  if (index < 0 || index > static_cast<int>(roots.size())) index = static_cast<int>(roots.size());
  roots.insert(roots.begin() + index, go);
}

void World::RemoveRoot(GameObject* go) {
  if (!go->m_scene) return;
  auto& roots = go->m_scene->m_roots;
  roots.erase(std::remove(roots.begin(), roots.end(), go), roots.end());
}

// Rewrites only the scene pointers of the subtree; the root lists are changed by AddRoot and
// RemoveRoot.
void World::SetSceneRecursive(GameObject* go, Scene* scene) {
  go->m_scene = scene;
  for (Transform* c : go->m_transform->m_children) SetSceneRecursive(c->gameObject(), scene);
}

// Moves the local values, parent, children and listeners over to `t`, then points the children and
// the parent's list at it. The parent's entry is overwritten in place, so the sibling index stays
// the same.
void World::ReplaceTransform(GameObject* go, std::unique_ptr<Transform> t) {
  Transform* old = go->m_transform;
  t->m_gameObject = go;
  t->m_localPosition = old->m_localPosition;
  ++LocalFrameVersion();
  t->m_localRotation = old->m_localRotation;
  t->m_localScale = old->m_localScale;
  t->m_parent = old->m_parent;
  ++SceneStructureVersion();
  t->m_children = std::move(old->m_children);
  old->m_children.clear();
  // Components listening to the old transform listen to its replacement.
  t->m_listeners = std::move(old->m_listeners);
  old->m_listeners.clear();
  t->m_hasListeners = !t->m_listeners.empty();
  old->m_hasListeners = false;
  for (Transform* c : t->m_children) c->m_parent = t.get();
  if (old->m_parent)
    std::replace(old->m_parent->m_children.begin(), old->m_parent->m_children.end(), old, t.get());
  old->m_parent = nullptr;
  go->m_transform = t.get();
  std::unique_ptr<Component> previous = std::move(go->m_components[0]);
  go->m_components[0] = std::move(t);
  previous->m_destroying = true;
  static_cast<Transform*>(previous.get())->MarkDestroyed();
  // Callers further up the stack may still hold the old transform, so it is parked here, not
  // freed.
  m_deadComponents.push_back(std::move(previous));
  go->m_transform->MarkDirty();
  go->m_transform->OnParentChanged();
  // With no CallbackScope open, nothing else would trigger the release now; inside one, the end of
  // the outermost scope does it.
  if (m_depth == 0) Flush();
}

// Takes ownership of `c`. Returns null for a null component, a destroyed object, or a component
// that its own Awake or OnEnable destroyed. On an inactive object no callback runs yet; Activate
// delivers them later.
Component* World::Attach(GameObject* go, std::unique_ptr<Component> c, uint8_t hooks) {
  if (!c) return nullptr;
  if (IsNull(go) || go->m_destroying) {
    Log::Error(std::string("[GameObject] cannot add ") + c->TypeName() + " to a destroyed game object");
    return nullptr;
  }
  if (auto* t = dynamic_cast<Transform*>(c.get())) {
    // Ownership passes from the Component pointer to a Transform pointer; releasing first keeps it
    // from having two owners.
    c.release();
    ReplaceTransform(go, std::unique_ptr<Transform>(t));
    return t;
  }
  Component* raw = c.get();
  raw->m_gameObject = go;
  go->m_components.push_back(std::move(c));
  auto* b = dynamic_cast<Behaviour*>(raw);
  if (!b) return raw;
  // Must be set before AwakeAndEnable, because AddToFrameLists reads the hooks to choose the
  // lists.
  b->m_hooks = hooks;
  if (go->m_activeInHierarchy) {
    CallbackScope scope;
    ObjectRef<Component> ref(raw);
    AwakeAndEnable(b);
    return ref.Get();
  }
  return raw;
}

// Awake runs once, on first activation, even for a disabled behaviour. The second test reads the
// state afresh, because Awake may have destroyed or disabled the behaviour or deactivated its
// object.
void World::AwakeAndEnable(Behaviour* b) {
  if (!b->m_awoken) {
    b->m_awoken = true;
    Call(b, "Awake", [b] { b->Awake(); });
  }
  if (!b->IsDestroyed() && b->m_enabled && b->gameObject()->m_activeInHierarchy) DeliverEnable(b);
}

void World::DeliverEnable(Behaviour* b) {
  if (b->m_enableDelivered) return;
  // Set before the callback so that a nested enable returns early. If OnEnable disables the
  // behaviour, DeliverDisable clears the flag again and the test after the call keeps it out of
  // the queues.
  b->m_enableDelivered = true;
  ++SceneStructureVersion();
  Call(b, "OnEnable", [b] { b->OnEnable(); });
  if (b->IsDestroyed() || !b->m_enableDelivered) return;
  if (!b->m_started) {
    if (!b->m_inStartQueue) {
      b->m_inStartQueue = true;
      m_starts.push_back(b);
    }
  } else {
    AddToFrameLists(b);
  }
}

// Does nothing unless OnEnable was delivered, so the two callbacks stay paired. The behaviour
// leaves the frame lists before OnDisable runs.
void World::DeliverDisable(Behaviour* b) {
  if (!b->m_enableDelivered) return;
  b->m_enableDelivered = false;
  ++SceneStructureVersion();
  RemoveFromFrameLists(b);
  Call(b, "OnDisable", [b] { b->OnDisable(); });
}

// A slot is the behaviour's index in the list, and a negative one means not listed, which also
// prevents duplicates.
void World::AddToFrameLists(Behaviour* b) {
  if ((b->m_hooks & kHookUpdate) && b->m_updateSlot < 0) {
    b->m_updateSlot = static_cast<int>(m_updates.size());
    m_updates.push_back(b);
  }
  if ((b->m_hooks & kHookLateUpdate) && b->m_lateSlot < 0) {
    b->m_lateSlot = static_cast<int>(m_lates.size());
    m_lates.push_back(b);
  }
}

void World::RemoveFromFrameLists(Behaviour* b) {
  if (b->m_updateSlot >= 0) {
    // Leaves a hole instead of erasing: a running update loop keeps its indices and the other
    // behaviours keep their slots.
    m_updates[b->m_updateSlot] = nullptr;
    b->m_updateSlot = -1;
    m_needCompact = true;
  }
  if (b->m_lateSlot >= 0) {
    m_lates[b->m_lateSlot] = nullptr;
    b->m_lateSlot = -1;
    m_needCompact = true;
  }
}

// Closes the holes in order and renumbers the slots: [A, null, C] becomes [A, C], with C's slot
// going from 2 to 1. Postponed while an update loop runs, since moving entries would make it skip
// some.
void World::Compact() {
  if (!m_needCompact || m_iterating > 0) return;
  m_needCompact = false;
  auto squeeze = [](std::vector<Behaviour*>& list, int Behaviour::*slot) {
    size_t w = 0;
    for (size_t r = 0; r < list.size(); ++r) {
      if (!list[r]) continue;
      list[r]->*slot = static_cast<int>(w);
      list[w++] = list[r];
    }
    list.resize(w);
  };
  squeeze(m_updates, &Behaviour::m_updateSlot);
  squeeze(m_lates, &Behaviour::m_lateSlot);
}

void World::RunStarts() {
  // Behaviours queued by a Start callback land past `n` and wait for the next call. With 2 queued
  // and one added meanwhile, the first 2 are erased and the third stays. Indexing is used because
  // push_back may reallocate the list.
  size_t n = m_starts.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = m_starts[i];
    m_starts[i] = nullptr;
    if (!b || b->IsDestroyed()) continue;
    // Cleared even when Start is put off, or DeliverEnable would take the behaviour as still
    // queued and not add it again.
    b->m_inStartQueue = false;
    if (!b->m_enableDelivered || b->m_started) continue;  // queued again when enabled
    b->m_started = true;
    Call(b, "Start", [b] { b->Start(); });
    if (!b->IsDestroyed() && b->m_enableDelivered) AddToFrameLists(b);
  }
  m_starts.erase(m_starts.begin(), m_starts.begin() + static_cast<std::ptrdiff_t>(n));
}

void World::RunUpdates() {
  Compact();
  ++m_iterating;
  // Behaviours added during the loop wait for the next run. One that is disabled and enabled again
  // meanwhile moves past `n` too, while a removed one reads as null and is skipped.
  const size_t n = m_updates.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = m_updates[i];
    if (b) Call(b, "Update", [b] { b->Update(); });
  }
  --m_iterating;
  Compact();
}

void World::RunLateUpdates() {
  Compact();
  ++m_iterating;
  const size_t n = m_lates.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = m_lates[i];
    if (b) Call(b, "LateUpdate", [b] { b->LateUpdate(); });
  }
  --m_iterating;
  Compact();
}

int World::UpdateCount() const {
  int n = 0;
  // Holes waiting for Compact are not counted.
  for (Behaviour* b : m_updates) n += b != nullptr;
  return n;
}

// An object is active when its own flag is set and its parent, if there is one, is active. If the
// result is unchanged the walk stops, as the objects below depend only on it and on their own
// flags.
void World::RefreshActive(GameObject* go) {
  if (IsNull(go)) return;
  Transform* parent = go->m_transform->m_parent;
  bool target = go->m_activeSelf && !go->m_destroying && (!parent || parent->gameObject()->m_activeInHierarchy);
  if (target == go->m_activeInHierarchy) return;
  CallbackScope scope;
  if (target)
    Activate(go);
  else
    Deactivate(go);
}

void World::Activate(GameObject* go) {
  go->m_activeInHierarchy = true;
  ++SceneStructureVersion();
  // A copy, because callbacks may add or remove components and so invalidate iterators into the
  // real list.
  std::vector<Component*> comps;
  for (auto& c : go->m_components) comps.push_back(c.get());
  for (Component* c : comps) {
    if (c->IsDestroyed() || !go->m_activeInHierarchy) break;
    if (auto* b = dynamic_cast<Behaviour*>(c)) AwakeAndEnable(b);
  }
  if (go->IsDestroyed()) return;
  // Parents come before children. Weak references skip children that a sibling's callback
  // destroyed, and RefreshActive uses this object's current flag, so a callback that turned it off
  // again is respected.
  std::vector<ObjectRef<GameObject>> children;
  for (Transform* t : go->m_transform->m_children) children.emplace_back(t->gameObject());
  for (auto& ref : children)
    if (GameObject* child = ref.Get()) RefreshActive(child);
}

void World::Deactivate(GameObject* go) {
  go->m_activeInHierarchy = false;
  ++SceneStructureVersion();
  std::vector<Component*> comps;
  for (auto& c : go->m_components) comps.push_back(c.get());
  for (Component* c : comps) {
    if (c->IsDestroyed() || go->m_activeInHierarchy) break;
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
      // Routines stop even for a behaviour that is disabled, for which DeliverDisable does
      // nothing.
      StopRoutinesOf(b);
      DeliverDisable(b);
    }
  }
  if (go->IsDestroyed()) return;
  std::vector<ObjectRef<GameObject>> children;
  for (Transform* t : go->m_transform->m_children) children.emplace_back(t->gameObject());
  for (auto& ref : children)
    if (GameObject* child = ref.Get()) RefreshActive(child);
}

// The flag is stored even when no callback is due, so a later activation sees it. Unlike
// Deactivate, disabling doesn't call StopRoutinesOf.
void World::SetEnabled(Behaviour* b, bool enabled) {
  if (b->m_enabled == enabled) return;
  b->m_enabled = enabled;
  if (b->IsDestroyed() || b->m_destroying || !b->gameObject()) return;
  CallbackScope scope;
  if (enabled) {
    if (b->gameObject()->m_activeInHierarchy) AwakeAndEnable(b);
  } else {
    DeliverDisable(b);
  }
}

// Lists a parent before its children, which gives DestroyObjectNow its callback order.
void World::Collect(GameObject* go, std::vector<GameObject*>& out) {
  out.push_back(go);
  for (Transform* c : go->m_transform->m_children) Collect(c->gameObject(), out);
}

// Retires a component without calling its hooks; callers that owe it OnDisable or OnDestroy
// deliver them first. Entries left in m_starts are cleared by Flush.
void World::Bury(Component* c) {
  c->m_destroying = true;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    RemoveFromFrameLists(b);
    StopRoutinesOf(b);
  }
  c->MarkDestroyed();
}

void World::DestroyComponentNow(Component* c) {
  if (IsNull(c) || c->m_destroying) return;
  GameObject* go = c->gameObject();
  if (go && c == go->m_transform) {
    Log::Error("[GameObject] a Transform can't be destroyed; destroy its game object instead ('" + go->name() + "')");
    return;
  }
  CallbackScope scope;
  // Set before the callbacks, so that an OnDestroy that destroys its own component returns at the
  // top.
  c->m_destroying = true;
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    StopRoutinesOf(b);
    DeliverDisable(b);
    if (b->m_awoken) Call(b, "OnDestroy", [b] { b->OnDestroy(); });
  }
  Bury(c);
  if (!go) return;
  // Searched only now, since the callbacks may have changed the component list.
  auto& comps = go->m_components;
  for (auto it = comps.begin(); it != comps.end(); ++it) {
    if (it->get() == c) {
      m_deadComponents.push_back(std::move(*it));
      comps.erase(it);
      break;
    }
  }
}

void World::DestroyObjectNow(GameObject* go) {
  if (IsNull(go) || go->m_destroying) return;
  CallbackScope scope;
  std::vector<GameObject*> tree;
  Collect(go, tree);
  // Marked before any callback runs, so Attach and CreateObject refuse these objects and
  // RefreshActive can't turn them back on.
  for (GameObject* o : tree) o->m_destroying = true;
  // OnDisable for everything that was enabled, then OnDestroy, parents first.
  std::vector<ObjectRef<Behaviour>> behaviours;
  for (GameObject* o : tree)
    for (auto& c : o->m_components)
      if (auto* b = dynamic_cast<Behaviour*>(c.get())) behaviours.emplace_back(b);
  for (auto& ref : behaviours)
    if (Behaviour* b = ref.Get()) {
      StopRoutinesOf(b);
      DeliverDisable(b);
    }
  for (auto& ref : behaviours)
    if (Behaviour* b = ref.Get(); b && b->m_awoken && !b->m_destroying) {
      // Keeps a DestroyComponentNow from inside the callback from delivering OnDestroy a second
      // time.
      b->m_destroying = true;
      Call(b, "OnDestroy", [b] { b->OnDestroy(); });
    }
  // Unlink from the parent or the scene, then retire the whole tree (including
  // children the callbacks may have added).
  Transform* t = go->m_transform;
  if (t->m_parent) {
    ++SceneStructureVersion();
    auto& siblings = t->m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), t), siblings.end());
    t->m_parent = nullptr;
  } else {
    RemoveRoot(go);
  }
  tree.clear();
  Collect(go, tree);
  for (GameObject* o : tree) {
    o->m_destroying = true;
    o->m_activeInHierarchy = false;
    for (auto& c : o->m_components) Bury(c.get());
    o->MarkDestroyed();
    auto it = m_objects.find(o);
    if (it != m_objects.end()) {
      // Ownership moves to the dead list before the map entry goes; erasing alone would free the
      // object under callers still using it.
      m_deadObjects.push_back(std::move(it->second));
      m_objects.erase(it);
    }
  }
}

// Queues the shared life record, not the pointer, so an object destroyed earlier by other means is
// noticed. A component is queued once; a game object may be queued twice, and the second entry
// then does nothing.
void World::ScheduleDestroy(Object* o) {
  if (auto* go = dynamic_cast<GameObject*>(o)) {
    if (go->m_destroying) return;
  } else if (auto* c = dynamic_cast<Component*>(o)) {
    if (c->m_destroying || c->m_pendingDestroy) return;
    if (c->gameObject() && c == c->gameObject()->m_transform) {
      Log::Error("[GameObject] a Transform can't be destroyed; destroy its game object instead ('" +
                 c->gameObject()->name() + "')");
      return;
    }
    c->m_pendingDestroy = true;
  }
  m_pendingDestroy.push_back(o->Life());
}

void World::RunDeferredDestroys() {
  CallbackScope scope;
  // OnDestroy may destroy more; bounded so a callback that keeps scheduling can't hang the frame.
  for (int pass = 0; pass < 16 && !m_pendingDestroy.empty(); ++pass) {
    // Taken out of the member so that callbacks can schedule more while the batch is walked; those
    // go to the next pass, or to the next call after 16 passes.
    auto batch = std::move(m_pendingDestroy);
    m_pendingDestroy.clear();
    for (auto& life : batch) {
      Object* o = life->object;
      if (!o) continue;
      if (auto* go = dynamic_cast<GameObject*>(o))
        DestroyObjectNow(go);
      else if (auto* c = dynamic_cast<Component*>(o))
        DestroyComponentNow(c);
    }
  }
}

void World::Flush() {
  if (m_deadObjects.empty() && m_deadComponents.empty()) return;
  // Drop queued starts that point at retired behaviours before freeing them.
  for (Behaviour*& b : m_starts)
    if (b && b->IsDestroyed()) b = nullptr;
  // Moved to locals, so whatever the destructors retire goes into the emptied members and waits
  // for a later Flush.
  auto objects = std::move(m_deadObjects);
  auto components = std::move(m_deadComponents);
  m_deadObjects.clear();
  m_deadComponents.clear();
  ++m_depth;  // destructors must not re-enter Flush
  components.clear();
  objects.clear();
  --m_depth;
}

// Destroys only the active scene's objects; the kept scene is untouched. The new handle tells the
// loaded scene from the previous one, even under the same name.
void World::LoadScene(std::string name) {
  CallbackScope scope;
  // Objects that OnDestroy callbacks create during the load belong to the old
  // scene too: a few passes destroy them as well instead of leaving them
  // alive with no scene.
  for (int pass = 0; pass < 4 && !m_active.m_roots.empty(); ++pass) {
    // A copy, because DestroyObjectNow removes each root from the real list.
    auto roots = m_active.m_roots;
    for (GameObject* go : roots) DestroyObjectNow(go);
  }
  m_active.m_roots.clear();
  m_active.m_name = std::move(name);
  m_active.m_handle = m_nextSceneHandle++;
}

void World::DestroyAll() {
  {
    // Ends before the lists below are cleared; if it is the outermost scope, the retired objects
    // are freed at that point.
    CallbackScope scope;
    for (int pass = 0; pass < 4; ++pass) {
      std::vector<GameObject*> roots = m_active.m_roots;
      roots.insert(roots.end(), m_kept.m_roots.begin(), m_kept.m_roots.end());
      if (roots.empty()) break;
      for (GameObject* go : roots) DestroyObjectNow(go);
    }
    // Anything left (made by callbacks during teardown) goes without callbacks.
    for (auto& [go, owned] : m_objects) {
      go->m_destroying = true;
      for (auto& c : go->m_components) Bury(c.get());
      go->MarkDestroyed();
      m_deadObjects.push_back(std::move(owned));
    }
    m_objects.clear();
    m_active.m_roots.clear();
    m_kept.m_roots.clear();
    m_pendingDestroy.clear();
    StopAllRoutines();
  }
  m_updates.clear();
  m_lates.clear();
  m_starts.clear();
  m_needCompact = false;
  m_active.m_name = "Main";
  // The counter isn't reset, so handles from before the teardown don't match the new scene.
  m_active.m_handle = m_nextSceneHandle++;
}

}  // namespace engine::detail
