#include <filesystem>

#include "client/boot/GameDefine.h"
#include "client/boot/PackagedData.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "settings/BuildSettings.h"

namespace hearth {

namespace {
constexpr const char* kLocalCfgPath = "yoo/skarnPkg/Config.txt";
constexpr const char* kServerCfgPath = "/yoo/Config.txt";

AppCfg& DefCfg() {
  static AppCfg def;
  return def;
}
std::optional<AppCfg> g_localCfg;
std::optional<AppCfg> g_serverCfg;

std::optional<AppCfg> ParseCopy(const std::string& text, const char* which) {
  std::string error;
  auto cfg = AppCfg::Parse(text, &error);
  if (!cfg && !text.empty()) engine::Log::Error(std::string("[GameDefine] ") + which + " version configuration ignored: " + error);
  return cfg;
}
}  // namespace

std::optional<std::string> GameDefine::VersionInfo::m_localCfgStr;
std::optional<std::string> GameDefine::VersionInfo::m_serverCfgStr;

AppCfg& GameDefine::VersionInfo::LocalCfg() {
  if (!g_localCfg) {
    if (PackagedData::FileExists(kLocalCfgPath)) m_localCfgStr = PackagedData::ReadAllText(kLocalCfgPath);
    if (m_localCfgStr) g_localCfg = ParseCopy(*m_localCfgStr, "local");
  }
  return g_localCfg ? *g_localCfg : DefCfg();
}

AppCfg& GameDefine::VersionInfo::ServerCfg() {
  if (!g_serverCfg) {
    const std::string folder = engine::Application::persistentDataPath();
    m_serverCfgStr = ReadWholeFile(folder + kServerCfgPath);
    if (m_serverCfgStr) g_serverCfg = ParseCopy(*m_serverCfgStr, "server");
    else engine::Log::Info(folder + "/yoo/Config.txt  地址文件为空");
  }
  AppCfg& local = LocalCfg();  // the local copy is read here too, not only once someone asked for it
  if (g_serverCfg && g_serverCfg->res_code_int() >= local.res_code_int()) return *g_serverCfg;
  return local;
}

bool GameDefine::VersionInfo::HotUpdate() { return LocalCfg().hot_update; }

bool GameDefine::VersionInfo::IsCheat() {
  const auto& quon = LocalCfg().quon;
  const std::string code = settings::String("debug_mode_code");
  return quon && !code.empty() && *quon == code;
}

std::optional<std::string> GameDefine::VersionInfo::Platform() { return LocalCfg().platform; }
std::string GameDefine::VersionInfo::LocalAppVer() { return LocalCfg().app_ver; }
std::string GameDefine::VersionInfo::LocalAppSubVer() { return LocalCfg().app_ver_batch; }
std::string GameDefine::VersionInfo::ServerAppVer() { return ServerCfg().app_ver; }
std::string GameDefine::VersionInfo::ServerAppSubVer() { return ServerCfg().app_ver_batch; }
std::string GameDefine::VersionInfo::ResCode() { return ServerCfg().res_code; }
std::optional<std::string> GameDefine::VersionInfo::DebugIP() { return LocalCfg().debug; }

void GameDefine::VersionInfo::ReLoadServerCfg() { g_serverCfg.reset(); }

void GameDefine::VersionInfo::ResetForTests() {
  g_localCfg.reset();
  g_serverCfg.reset();
  m_localCfgStr.reset();
  m_serverCfgStr.reset();
}

}  // namespace hearth
