#include "client/helpers/ScriptHelper.h"

#include "client/assets/AssetManager.h"
#include "client/script/LuaManager.h"
#include "client/script/Singleton.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace hearth {

engine::Transform* ScriptHelper::FindUnder(engine::Transform* parent, const std::string& name, bool recursively) {
  if (engine::Transform* found = parent->Find(name)) return found;
  if (!recursively) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
    if (engine::Transform* found = FindUnder(parent->GetChild(i), name, true)) return found;
  return nullptr;
}

engine::Transform* ScriptHelper::FindTheChild(engine::GameObject* parent, const std::string& name, bool recursively) {
  if (!parent || parent->IsDestroyed()) return nullptr;
  return FindUnder(parent->transform(), name, recursively);
}

engine::GameObject* ScriptHelper::FindTheChildGo(engine::GameObject* parent, const std::string& name,
                                                 bool recursively) {
  engine::Transform* t = FindTheChild(parent, name, recursively);
  return t ? t->gameObject() : nullptr;
}

void ScriptHelper::AddChildToParent(engine::Transform* parent, engine::Transform* child, bool worldPositionStays) {
  if (!child || child->IsDestroyed()) return;
  if (!worldPositionStays) {
    child->SetLocalPosition(engine::Vector3::zero());
    child->SetLocalScale(engine::Vector3::one());
    child->SetLocalRotation(engine::Quaternion::identity());
  }
  child->SetParent(parent, worldPositionStays);
}

engine::Routine ScriptHelper::RestartRoutine() {
  co_await engine::WaitForSeconds{0.5f};
  co_await AssetManager::UnloadUnusedAssetsAsync();
  LuaManager::Instance()->ReStartGame();
}

void ScriptHelper::ReStartGame() {
  MonoUtils* host = MonoUtils::Instance();
  if (!host) {
    engine::Log::Error("[ScriptHelper] ReStartGame: the application is not running");
    return;
  }
  host->StartCoroutine(RestartRoutine());
}

}  // namespace hearth
