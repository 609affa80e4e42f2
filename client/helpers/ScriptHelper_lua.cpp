// Script bindings: CS.ScriptHelper.
#include "client/helpers/ScriptHelper.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "lib/luabind/Class.h"

namespace hearth {

LUABIND_REGISTER(ScriptHelper) {
  using engine::GameObject;
  using engine::Transform;
  luabind::Class<ScriptHelper>("ScriptHelper")
      .StaticMethod("FindTheChild",
                    +[](GameObject* parent, std::string name, std::optional<bool> recursively) {
                      return ScriptHelper::FindTheChild(parent, name, recursively.value_or(true));
                    })
      .StaticMethod("FindTheChildGo",
                    +[](GameObject* parent, std::string name, std::optional<bool> recursively) {
                      return ScriptHelper::FindTheChildGo(parent, name, recursively.value_or(true));
                    })
      .StaticMethod("AddChildToParent",
                    +[](Transform* parent, Transform* child, std::optional<bool> worldPositionStays) {
                      ScriptHelper::AddChildToParent(parent, child, worldPositionStays.value_or(false));
                    })
      .StaticMethod<&ScriptHelper::ReStartGame>("ReStartGame");
}

}  // namespace hearth
