#pragma once
// Small operations the scripts call on scene objects: child lookup, placing a
// child under a parent, and restarting the script world. Every operation is
// bound for scripts as CS.ScriptHelper.<Name>.
#include <string>

#include "engine/core/Routines.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace hearth {

class ScriptHelper {
 public:
  // The transform named `name` under `parent`: first the engine's path lookup
  // ("child" or "a/b/c"); when recursive and not found, the same search under
  // each direct child in order. Nothing for no parent.
  static engine::Transform* FindTheChild(engine::GameObject* parent, const std::string& name, bool recursively = true);
  static engine::GameObject* FindTheChildGo(engine::GameObject* parent, const std::string& name,
                                            bool recursively = true);
  // Re-parents `child` under `parent`. Without keeping the world position the
  // child first gets local position zero, scale one and rotation zero.
  static void AddChildToParent(engine::Transform* parent, engine::Transform* child, bool worldPositionStays = false);
  // Starts the restart routine on MonoUtils: wait 0.5 s, unload unused assets
  // and wait for that, then restart the script world.
  static void ReStartGame();

 private:
  static engine::Routine RestartRoutine();
  static engine::Transform* FindUnder(engine::Transform* parent, const std::string& name, bool recursively);
};

}  // namespace hearth
