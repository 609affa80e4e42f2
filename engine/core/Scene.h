#pragma once
// Scenes: one active scene plus the kept set of objects that survive loads.
#include <string>
#include <vector>

namespace engine {

class GameObject;
namespace detail {
class World;
}

class Scene {
 public:
  const std::string& name() const { return m_name; }
  // Changes on every load, so a stale reference can tell it's a new scene.
  int handle() const { return m_handle; }
  int rootCount() const { return static_cast<int>(m_roots.size()); }
  std::vector<GameObject*> GetRootGameObjects() const { return m_roots; }

 private:
  friend class detail::World;
  friend class SceneManager;
  std::string m_name;
  int m_handle = 0;
  std::vector<GameObject*> m_roots;
};

class SceneManager {
 public:
  // The active scene; the pointer stays valid across loads (it's reused).
  static Scene* GetActiveScene();
  // The scene holding the objects passed to DontDestroyOnLoad.
  static Scene* KeptScene();
  // Destroys every object not kept, now, and starts an empty scene named `name`.
  static void LoadScene(std::string name);
  // Moves the object's root (and its whole tree) to the kept set.
  static void DontDestroyOnLoad(GameObject* object);
};

}  // namespace engine
