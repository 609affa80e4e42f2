#include "client/boot/BaseView.h"

#include "client/boot/BuiltinResources.h"
#include "client/boot/GameDefine.h"
#include "client/helpers/ScriptHelper.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace hearth {

engine::GameObject* BaseView::UIObj() {
  if (engine::GameObject* go = m_UIObj.Get()) return go;
  engine::GameObject* canvas = GameDefine::UICanvas();
  if (engine::GameObject* found = ScriptHelper::FindTheChildGo(canvas, Name())) {
    m_UIObj = found;
    return found;
  }
  engine::GameObject* go = BuiltinResources::Instantiate(Path());
  if (!go) {
    engine::Log::Error("[BaseView] no built-in template " + Path());
    return nullptr;
  }
  m_uiPrefabAsset = Path();
  go->SetName(Name());
  if (canvas) ScriptHelper::AddChildToParent(canvas->transform(), go->transform());
  m_UIObj = go;
  return go;
}

void BaseView::Show() {
  if (engine::GameObject* go = UIObj()) go->SetActive(true);
}

void BaseView::Hide() {
  if (engine::GameObject* go = UIObj()) go->SetActive(false);
}

void BaseView::Close() {
  if (engine::GameObject* go = m_UIObj.Get()) engine::Object::Destroy(go);
  m_UIObj = nullptr;
  m_uiPrefabAsset.clear();
}

bool BaseView::IsActive() {
  engine::GameObject* go = UIObj();
  return go && go->activeSelf();
}

}  // namespace hearth
