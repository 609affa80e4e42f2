#include "client/boot/GameDefine.h"

#include "client/boot/BuiltinResources.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "settings/BuildSettings.h"

namespace hearth {

std::string GameDefine::GATEWAY_URL_DEV = settings::String("gateway_url_dev");
std::string GameDefine::GATEWAY_URL_REL = settings::String("gateway_url_rel");
std::string GameDefine::ASSETS_CDN_URL;
engine::ObjectRef<engine::GameObject> GameDefine::m_UICanvas;

const std::vector<std::string>& GameDefine::arrDevCDN() {
  static const std::vector<std::string> list{settings::String("dev_check_update_url")};
  return list;
}

const std::vector<std::string>& GameDefine::arrPubCDN() {
  static const std::vector<std::string> list{settings::String("pub_check_update_url")};
  return list;
}

const std::map<std::string, std::string>& GameDefine::LANGUAGE_AERA_FULL_NAME() {
  static const std::map<std::string, std::string> table{{"cn", "ChineseSimplified"}};
  return table;
}

void GameDefine::Init() {
  engine::GameObject* rig = BuiltinResources::Instantiate("Prefabs/Cameras");
  if (!rig) return;
  rig->SetName("Cameras");
  engine::SceneManager::DontDestroyOnLoad(rig);
}

engine::GameObject* GameDefine::UICanvas() {
  if (engine::GameObject* cached = m_UICanvas.Get()) return cached;
  if (engine::GameObject* found = engine::GameObject::Find("UICanvas")) {
    m_UICanvas = found;
    return found;
  }
  engine::GameObject* canvasGo = BuiltinResources::Instantiate("Prefabs/UICanvas");
  if (!canvasGo) return nullptr;
  canvasGo->SetName("UICanvas");
  if (auto* canvas = canvasGo->GetComponent<engine::Canvas>()) {
    engine::Camera* main = engine::Camera::main();
    engine::Camera* stacked = nullptr;
    if (main && !main->cameraStack().empty()) stacked = main->cameraStack().front().Get();
    canvas->SetWorldCamera(stacked);
    canvas->SetSortingLayerName("UI");
  } else {
    engine::Log::Error("[GameDefine] Prefabs/UICanvas has no Canvas component");
  }
  engine::SceneManager::DontDestroyOnLoad(canvasGo);
  m_UICanvas = canvasGo;
  return canvasGo;
}

const std::vector<std::string>& GameDefine::CDN() { return VersionInfo::IsCheat() ? arrDevCDN() : arrPubCDN(); }

namespace {
const std::pair<const std::string, std::string>* MatchLanguage() {
  const std::string system = engine::Application::systemLanguage();
  for (const auto& entry : GameDefine::LANGUAGE_AERA_FULL_NAME())
    if (entry.second.find(system) != std::string::npos) return &entry;
  return nullptr;
}
}  // namespace

std::string GameDefine::SimpleLanguage() {
  auto* m = MatchLanguage();
  return m ? m->first : "cn";
}

std::string GameDefine::FullLanguage() {
  auto* m = MatchLanguage();
  return m ? m->second : "ChineseSimplified";
}

void GameDefine::ResetForTests() {
  m_UICanvas.Reset();
  ASSETS_CDN_URL.clear();
  GATEWAY_URL_DEV = settings::String("gateway_url_dev");
  GATEWAY_URL_REL = settings::String("gateway_url_rel");
  VersionInfo::ResetForTests();
}

}  // namespace hearth
