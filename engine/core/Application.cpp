/*
 * Keeps the process-wide application settings and play flags in one AppState and works out the
 * user's language. Configure replaces the stored options, derives the assets path and prepares the
 * writable folder; the accessors read that same state, and Reset returns it to defaults.
 * PlayerPrefs depends on the writable folder, so both Configure and Reset unload it when that path
 * goes away.
 */
#include "engine/core/Application.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"

namespace engine {

namespace {

struct AppState {
  ApplicationOptions options;
  bool playing = true;
  bool quitting = false;
};

// Built on first use, so static initializers in other files can call it too.
AppState& State() {
  static AppState s;
  return s;
}

}  // namespace

const char* RuntimePlatformName(RuntimePlatform p) {
  switch (p) {
    case RuntimePlatform::LinuxPlayer:
      return "LinuxPlayer";
    case RuntimePlatform::Android:
      return "Android";
    case RuntimePlatform::WindowsPlayer:
      return "WindowsPlayer";
    case RuntimePlatform::OSXPlayer:
      return "OSXPlayer";
    case RuntimePlatform::IPhonePlayer:
      return "IPhonePlayer";
    case RuntimePlatform::WebGLPlayer:
      return "WebGLPlayer";
  }
  // A value that matches no case, such as a cast integer, is reported as LinuxPlayer.
  return "LinuxPlayer";
}

// Returns false only when the writable folder cannot be used; the new options stay in force even
// then.
bool Application::Configure(const ApplicationOptions& options) {
  AppState& s = State();
  // Compared before the assignment below, after which the two paths would always be equal.
  bool pathChanged = s.options.persistentDataPath != options.persistentDataPath;
  s.options = options;
  // An explicit path wins; otherwise a dataPath of "/game" gives "/game/StreamingAssets".
  if (s.options.streamingAssetsPath.empty() && !s.options.dataPath.empty())
    s.options.streamingAssetsPath = s.options.dataPath + "/StreamingAssets";
  if (pathChanged) PlayerPrefs::Unload();
  // No writable path is a valid setup: there is no folder to make.
  if (s.options.persistentDataPath.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(s.options.persistentDataPath, ec);
  // A folder that already exists is no error, so configuring twice with one path works.
  if (ec || !std::filesystem::is_directory(s.options.persistentDataPath)) {
    Log::Error("[Application] cannot create the writable folder '" + s.options.persistentDataPath +
               "': " + (ec ? ec.message() : "not a directory"));
    return false;
  }
  return true;
}

// These return references into the shared state: a later Configure or Reset changes the text
// behind them, so copy a value that must last.
const std::string& Application::dataPath() { return State().options.dataPath; }
const std::string& Application::streamingAssetsPath() { return State().options.streamingAssetsPath; }
const std::string& Application::persistentDataPath() { return State().options.persistentDataPath; }
const std::string& Application::version() { return State().options.version; }
const std::string& Application::buildGUID() { return State().options.buildGUID; }
const std::string& Application::productName() { return State().options.productName; }
const std::string& Application::companyName() { return State().options.companyName; }

// Takes the language before the first separator and ignores the region except for Chinese:
// "pt_BR.UTF-8" gives "pt" and so Portuguese, while "zh_TW.UTF-8" gives "zh" with region "TW" and
// so ChineseTraditional. A code not in the table gives "Unknown".
std::string Application::LanguageFromLocale(std::string_view locale) {
  if (locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX") return "English";
  std::string lang(locale.substr(0, locale.find_first_of("_.@-")));
  std::string region;
  if (size_t u = locale.find_first_of("_-"); u != std::string_view::npos)
    region = std::string(locale.substr(u + 1, locale.find_first_of(".@", u + 1) - u - 1));
  // tolower is undefined for negative values, which a plain char may hold, hence the unsigned
  // cast.
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lang == "zh") {
    if (region == "TW" || region == "HK" || region == "MO" || region == "Hant") return "ChineseTraditional";
    return "ChineseSimplified";
  }
  static const std::pair<const char*, const char*> kNames[] = {
      {"en", "English"},    {"ja", "Japanese"},   {"ko", "Korean"},     {"fr", "French"},
      {"de", "German"},     {"es", "Spanish"},    {"it", "Italian"},    {"pt", "Portuguese"},
      {"ru", "Russian"},    {"ar", "Arabic"},     {"nl", "Dutch"},      {"pl", "Polish"},
      {"tr", "Turkish"},    {"th", "Thai"},       {"vi", "Vietnamese"}, {"id", "Indonesian"},
      {"sv", "Swedish"},    {"da", "Danish"},     {"fi", "Finnish"},    {"no", "Norwegian"},
      {"nb", "Norwegian"},  {"cs", "Czech"},      {"el", "Greek"},      {"he", "Hebrew"},
      {"hu", "Hungarian"},  {"uk", "Ukrainian"},  {"ro", "Romanian"},   {"ms", "Malay"}};
  for (auto& [code, name] : kNames)
    if (lang == code) return name;
  return "Unknown";
}

// A configured language wins. Otherwise the first variable that is set and not empty decides, in
// the POSIX order of precedence, even if its language turns out to be "Unknown".
std::string Application::systemLanguage() {
  const std::string& configured = State().options.systemLanguage;
  if (!configured.empty()) return configured;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return LanguageFromLocale(v);
  return "English";
}

RuntimePlatform Application::platform() { return State().options.platform; }
bool Application::isMobilePlatform() {
  RuntimePlatform p = platform();
  return p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer;
}
bool Application::isPlaying() { return State().playing; }
void Application::SetPlaying(bool playing) { State().playing = playing; }
bool Application::isQuitting() { return State().quitting; }
void Application::SetQuitting(bool quitting) { State().quitting = quitting; }
int Application::targetFrameRate() { return State().options.targetFrameRate; }
// Written into the stored options, so the next Configure replaces it.
void Application::SetTargetFrameRate(int fps) { State().options.targetFrameRate = fps; }

void Application::Reset() {
  AppState& s = State();
  // Read before the state is overwritten, since afterwards the old path is gone.
  bool hadPath = !s.options.persistentDataPath.empty();
  s = AppState{};
  if (hadPath) PlayerPrefs::Unload();
  // These flags live outside AppState, so the assignment above does not restore them.
  Analytics::enabled = Analytics::deviceStatsEnabled = Analytics::initializeOnStartup = true;
  Analytics::limitUserTracking = false;
  PerformanceReporting::enabled = true;
}

}  // namespace engine
