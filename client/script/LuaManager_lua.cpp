// Script bindings: CS.LuaManager, CS.ExceptionManager, CS.MonoUtils.
#include "client/script/ExceptionManager.h"
#include "client/script/LuaManager.h"
#include "engine/core/Routines.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
// A restart closes the calling state, so a script's request runs on the next
// frame, after the script that asked has returned.
void RestartLater(LuaManager& self) {
  self.StartCoroutine([](LuaManager* m) -> engine::Routine {
    co_await engine::NextFrame{};
    m->ReStartGame();
  }(&self));
}

void Dispatch(LuaManager& self, std::vector<luabind::Value> args) {
  self.DispathcLuaEvent(std::span<const luabind::Value>(args));
}
}  // namespace

LUABIND_REGISTER(LuaManager) {
  luabind::Class<LuaManager>("LuaManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&LuaManager::Instance>("Instance")
      .StaticMethod<&LuaManager::IsNull>("IsNull")
      .Method<&LuaManager::SafeDoString>("SafeDoString")
      .Method<&LuaManager::UnloadModule>("UnloadModule")
      .Method<&LuaManager::SetDispathcLuaEventFunc>("SetDispathcLuaEventFunc")
      .Method("DispathcLuaEvent", &Dispatch)
      .Method("ReStartGame", &RestartLater)
      .Property<&LuaManager::InitCompleted>("m_initCompleted");

  luabind::Class<ExceptionManager>("ExceptionManager")
      .Base<engine::Behaviour>()
      .StaticProperty<&ExceptionManager::Instance>("Instance")
      .Method<&ExceptionManager::SetExceptionCallback>("SetExceptionCallback");

  luabind::Class<MonoUtils>("MonoUtils")
      .Base<engine::Behaviour>()
      .StaticProperty<&MonoUtils::Instance>("Instance");
}

}  // namespace hearth
