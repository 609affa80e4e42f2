#pragma once
// Application paths, identity and switches, configured once by the host.
#include <string>

namespace engine {

enum class RuntimePlatform { LinuxPlayer, Android, WindowsPlayer, OSXPlayer, IPhonePlayer, WebGLPlayer };
const char* RuntimePlatformName(RuntimePlatform platform);

struct ApplicationOptions {
  std::string dataPath;             // packaged data folder
  std::string streamingAssetsPath;  // defaults to dataPath + "/StreamingAssets" when empty
  std::string persistentDataPath;   // writable folder, created when missing
  std::string version = "1.0.0";
  std::string buildGUID;  // 32 hex digits, computed by the host
  std::string productName = "hearth";
  std::string companyName = "hearth";
  std::string systemLanguage;  // "English", "ChineseSimplified", ...; empty: from LANG
  RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
  int targetFrameRate = -1;
};

class Application {
 public:
  // Returns false (and logs) when the writable folder can't be created.
  static bool Configure(const ApplicationOptions& options);

  static const std::string& dataPath();
  static const std::string& streamingAssetsPath();
  static const std::string& persistentDataPath();
  static const std::string& version();
  static const std::string& buildGUID();
  static const std::string& productName();
  static const std::string& companyName();
  static std::string systemLanguage();
  // Language name for a locale such as "zh_CN.UTF-8" ("Unknown" when not known).
  static std::string LanguageFromLocale(std::string_view locale);
  static RuntimePlatform platform();
  static bool isMobilePlatform();
  static bool isPlaying();
  static void SetPlaying(bool playing);  // tools that run without a frame loop
  static bool isQuitting();
  static int targetFrameRate();
  static void SetTargetFrameRate(int fps);

  // Engine use.
  static void SetQuitting(bool quitting);
  static void Reset();
};

// The engine's own usage analytics; plain switches read by the host.
struct Analytics {
  static inline bool enabled = true;
  static inline bool deviceStatsEnabled = true;
  static inline bool initializeOnStartup = true;
  static inline bool limitUserTracking = false;
};

struct PerformanceReporting {
  static inline bool enabled = true;
};

}  // namespace engine
