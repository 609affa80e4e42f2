// Script bindings: CS.GameDefine and CS.GameDefine.VersionInfo.
#include "client/boot/GameDefine.h"
#include "engine/core/GameObject.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
std::string GetDev() { return GameDefine::GATEWAY_URL_DEV; }
void SetDev(std::string v) { GameDefine::GATEWAY_URL_DEV = std::move(v); }
std::string GetRel() { return GameDefine::GATEWAY_URL_REL; }
void SetRel(std::string v) { GameDefine::GATEWAY_URL_REL = std::move(v); }
std::string GetCdnUrl() { return GameDefine::ASSETS_CDN_URL; }
void SetCdnUrl(std::string v) { GameDefine::ASSETS_CDN_URL = std::move(v); }
std::vector<std::string> Cdn() { return GameDefine::CDN(); }
std::optional<std::string> LocalCfgStr() { return VersionInfo::m_localCfgStr; }
std::optional<std::string> ServerCfgStr() { return VersionInfo::m_serverCfgStr; }
}  // namespace

LUABIND_REGISTER(GameDefine) {
  luabind::Class<GameDefine>("GameDefine")
      .StaticMethod<&GameDefine::Init>("Init")
      .StaticProperty<&Cdn>("CDN")
      .StaticProperty<&GameDefine::SimpleLanguage>("SimpleLanguage")
      .StaticProperty<&GameDefine::FullLanguage>("FullLanguage")
      .StaticProperty<&GameDefine::UICanvas>("UICanvas")
      .StaticProperty<&GetDev, &SetDev>("GATEWAY_URL_DEV")
      .StaticProperty<&GetRel, &SetRel>("GATEWAY_URL_REL")
      .StaticProperty<&GetCdnUrl, &SetCdnUrl>("ASSETS_CDN_URL");

  luabind::Class<AppCfg>("AppCfg")
      .Field<&AppCfg::app_ver>("app_ver")
      .Field<&AppCfg::app_ver_batch>("app_ver_batch")
      .Field<&AppCfg::res_code>("res_code")
      .Field<&AppCfg::date>("date")
      .Field<&AppCfg::hot_update>("hot_update")
      .Field<&AppCfg::debug>("debug")
      .Field<&AppCfg::platform>("platform")
      .Property<&AppCfg::res_code_int>("res_code_int");

  luabind::Class<GameDefine::VersionInfo>("GameDefine.VersionInfo")
      .StaticProperty<&LocalCfgStr>("m_localCfgStr")
      .StaticProperty<&ServerCfgStr>("m_serverCfgStr")
      .StaticProperty<&VersionInfo::LocalCfg>("LocalCfg")
      .StaticProperty<&VersionInfo::ServerCfg>("ServerCfg")
      .StaticProperty<&VersionInfo::HotUpdate>("HotUpdate")
      .StaticProperty<&VersionInfo::IsCheat>("IsCheat")
      .StaticProperty<&VersionInfo::Platform>("Platform")
      .StaticProperty<&VersionInfo::LocalAppVer>("LocalAppVer")
      .StaticProperty<&VersionInfo::LocalAppSubVer>("LocalAppSubVer")
      .StaticProperty<&VersionInfo::ServerAppVer>("ServerAppVer")
      .StaticProperty<&VersionInfo::ServerAppSubVer>("ServerAppSubVer")
      .StaticProperty<&VersionInfo::ResCode>("ResCode")
      .StaticProperty<&VersionInfo::DebugIP>("DebugIP")
      .StaticMethod<&VersionInfo::ReLoadServerCfg>("ReLoadServerCfg");
}

}  // namespace hearth
