/*
 * Reuses the scene's "Singleton" object when one is found, so components added at different times
 * share one host.
 */
#include "client/script/Singleton.h"

#include "engine/core/Scene.h"

namespace hearth {

engine::GameObject* SingletonMonoObj() {
  if (engine::GameObject* found = engine::GameObject::Find("Singleton")) return found;
  engine::GameObject* host = engine::GameObject::Create("Singleton");
  engine::SceneManager::DontDestroyOnLoad(host);
  return host;
}

}  // namespace hearth
