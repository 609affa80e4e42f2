#pragma once
// Internal: the scene graph's owner and the behaviour lifecycle. Logical
// destruction (callbacks, handles reading null, unlinking) happens at once;
// memory is released only when no engine callback is on the stack, so code
// that called into user code never touches freed memory.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"

namespace engine::detail {

class World {
 public:
  static World& Get();

  GameObject* CreateObject(std::string name, Transform* parent);
  Component* Attach(GameObject* go, std::unique_ptr<Component> c, uint8_t hooks);
  void ReplaceTransform(GameObject* go, std::unique_ptr<Transform> t);

  // Recomputes activeInHierarchy below `go` and delivers the callbacks.
  void RefreshActive(GameObject* go);
  void SetEnabled(Behaviour* b, bool enabled);

  void DestroyObjectNow(GameObject* go);
  void DestroyComponentNow(Component* c);
  void ScheduleDestroy(Object* o);
  void RunDeferredDestroys();
  bool DestroyPending() const { return !m_pendingDestroy.empty(); }

  // Roots and scenes.
  void AddRoot(GameObject* go, Scene* scene, int index = -1);
  void RemoveRoot(GameObject* go);
  void SetSceneRecursive(GameObject* go, Scene* scene);
  Scene& ActiveScene() { return m_active; }
  Scene& KeptScene() { return m_kept; }
  void LoadScene(std::string name);
  void DestroyAll();

  // Frame lists.
  void RunStarts();
  void RunUpdates();
  void RunLateUpdates();
  int UpdateCount() const;
  template <class F>
  void ForEachBehaviourOnActive(F&& f);

  // Calls into user code; exceptions are logged and stopped here.
  template <class F>
  static void Call(Behaviour* b, const char* hook, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      LogCallbackException(b, hook, e.what());
    } catch (...) {
      LogCallbackException(b, hook, "unknown exception");
    }
  }
  static void LogCallbackException(Behaviour* b, const char* hook, const char* what);

  int m_depth = 0;
  void Flush();

 private:
  World();
  void Activate(GameObject* go);
  void Deactivate(GameObject* go);
  void DeliverEnable(Behaviour* b);
  void DeliverDisable(Behaviour* b);
  void AddToFrameLists(Behaviour* b);
  void RemoveFromFrameLists(Behaviour* b);
  void Compact();
  void Collect(GameObject* go, std::vector<GameObject*>& out);
  void Bury(Component* c);
  void AwakeAndEnable(Behaviour* b);

  std::unordered_map<GameObject*, std::unique_ptr<GameObject>> m_objects;
  std::vector<std::unique_ptr<GameObject>> m_deadObjects;
  std::vector<std::unique_ptr<Component>> m_deadComponents;
  std::vector<std::shared_ptr<ObjectLife>> m_pendingDestroy;
  Scene m_active;
  Scene m_kept;
  int m_nextSceneHandle = 1;

  std::vector<Behaviour*> m_updates;
  std::vector<Behaviour*> m_lates;
  std::vector<Behaviour*> m_starts;
  bool m_needCompact = false;
  int m_iterating = 0;
};

// Holds off freeing memory while engine code is calling into user code.
struct CallbackScope {
  CallbackScope() { ++World::Get().m_depth; }
  ~CallbackScope() {
    World& w = World::Get();
    if (--w.m_depth == 0) w.Flush();
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

template <class F>
void World::ForEachBehaviourOnActive(F&& f) {
  std::vector<ObjectRef<Behaviour>> all;
  std::vector<GameObject*> objs;
  for (Scene* s : {&m_active, &m_kept})
    for (GameObject* root : s->m_roots) Collect(root, objs);
  for (GameObject* go : objs) {
    if (!go->activeInHierarchy()) continue;
    for (int i = 0; i < go->componentCount(); ++i)
      if (auto* b = dynamic_cast<Behaviour*>(go->GetComponentAtIndex(i))) all.emplace_back(b);
  }
  for (auto& ref : all)
    if (Behaviour* b = ref.Get()) f(b);
}

// Routine scheduler, in Routines.cpp.
void PumpRoutines(bool endOfFrame);
void StopRoutinesOf(const Behaviour* host);
void StopAllRoutines();
RoutineHandle StartRoutine(Behaviour* host, Routine routine);
void StopRoutine(const Behaviour* host, const RoutineHandle& handle);
int RoutineCount();

}  // namespace engine::detail
