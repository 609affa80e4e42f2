// Script bindings: CS.GameUpdate (the update flow the scripts talk to while the
// loading view is up).
#include "client/boot/GameUpdate.h"
#include "lib/luabind/Class.h"

namespace hearth {

LUABIND_REGISTER(GameUpdate) {
  luabind::Class<GameUpdate>("GameUpdate")
      .StaticProperty<&GameUpdate::Instance>("Instance")
      .Method<&GameUpdate::SetProgressInfo>("SetProgressInfo")
      .Method<&GameUpdate::SetProgressFake>("SetProgressFake")
      .Method("SetProgress", +[](GameUpdate& u, float progress, std::optional<bool> isEndUpdate) {
        u.SetProgress(progress, isEndUpdate.value_or(false));
      })
      .Method<&GameUpdate::InitLua>("InitLua")
      .Method<&GameUpdate::CloseUpdateView>("CloseUpdateView")
      .Method<&GameUpdate::Show>("Show")
      .Method<&GameUpdate::Hide>("Hide")
      .Field<&GameUpdate::mHotUpdateFailTime>("mHotUpdateFailTime");
}

}  // namespace hearth
