// CS.Engine.SceneManager / Scene. The active scene is one object reused across
// loads, so a kept reference reads the current scene; `handle` changes on
// every load and tells two loads apart.
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "lib/luabind/Class.h"

namespace {
using engine::Component;
using engine::GameObject;
using engine::Object;
using engine::Scene;
using engine::SceneManager;

// Takes any object, as scripts pass a component as often as its game object.
void DontDestroyOnLoad(Object* o) {
  if (auto* go = dynamic_cast<GameObject*>(o)) {
    SceneManager::DontDestroyOnLoad(go);
  } else if (auto* c = dynamic_cast<Component*>(o)) {
    SceneManager::DontDestroyOnLoad(c->gameObject());
  }
}
}  // namespace

LUABIND_REGISTER(EngineScene) {
  luabind::Class<Scene>("Engine.Scene")
      .ByReference()
      .Property<&Scene::name>("name")
      .Property<&Scene::handle>("handle")
      .Property<&Scene::rootCount>("rootCount")
      .Method<&Scene::GetRootGameObjects>("GetRootGameObjects");

  luabind::Class<SceneManager>("Engine.SceneManager")
      .StaticMethod<&SceneManager::GetActiveScene>("GetActiveScene")
      .StaticMethod("LoadScene", +[](std::string name) { SceneManager::LoadScene(std::move(name)); })
      .StaticMethod<&DontDestroyOnLoad>("DontDestroyOnLoad");

  luabind::Class<GameObject>("Engine.GameObject").Property<&GameObject::scene>("scene");
}
