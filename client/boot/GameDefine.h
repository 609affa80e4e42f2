#pragma once
// Game-wide values: content-server addresses, the language table, the shared
// UI canvas, and (nested) the two version configurations.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/boot/AppCfg.h"
#include "engine/core/Object.h"

namespace engine {
class GameObject;
}

namespace hearth {

class GameDefine {
 public:
  static const std::vector<std::string>& arrDevCDN();
  static const std::vector<std::string>& arrPubCDN();
  static std::string GATEWAY_URL_DEV;
  static std::string GATEWAY_URL_REL;
  static std::string ASSETS_CDN_URL;
  static const std::map<std::string, std::string>& LANGUAGE_AERA_FULL_NAME();

  // Instantiates the camera rig "Prefabs/Cameras" as "Cameras", kept across scene loads.
  static void Init();
  // The shared UI canvas: a scene object named "UICanvas", or a new one from
  // "Prefabs/UICanvas" wired to the main camera's first stacked camera.
  static engine::GameObject* UICanvas();
  static const std::vector<std::string>& CDN();
  static std::string SimpleLanguage();
  static std::string FullLanguage();

  class VersionInfo {
   public:
    static std::optional<std::string> m_localCfgStr;
    static std::optional<std::string> m_serverCfgStr;

    static AppCfg& LocalCfg();
    static AppCfg& ServerCfg();
    static bool HotUpdate();
    static bool IsCheat();
    static std::optional<std::string> Platform();
    static std::string LocalAppVer();
    static std::string LocalAppSubVer();
    static std::string ServerAppVer();
    static std::string ServerAppSubVer();
    static std::string ResCode();
    static std::optional<std::string> DebugIP();
    static void ReLoadServerCfg();

    // Forgets both copies (tests and a full restart of the process state).
    static void ResetForTests();
  };

  static void ResetForTests();

 private:
  static engine::ObjectRef<engine::GameObject> m_UICanvas;
};

using VersionInfo = GameDefine::VersionInfo;

}  // namespace hearth
