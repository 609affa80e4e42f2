#pragma once
// The package manager: the packages by name, the default package, the frame
// pump that finishes asynchronous operations, the download-request hook and the
// two bundle debug logs. All static; main thread only.
//
//   PackageManager::Initialize();             // once, at start-up
//   Package* pkg = PackageManager::CreatePackage("demo");
//   PackageManager::SetDefaultPackage(pkg);
//
// Log lines start with "[AssetPkg] ".
#include <functional>
#include <string>
#include <string_view>

#include "lib/assetpkg/Downloader.h"
#include "lib/assetpkg/Package.h"

namespace assetpkg {

enum class LogLevel { Info, Warning, Error };

class PackageManager {
 public:
  using Logger = std::function<void(LogLevel level, const std::string& text)>;
  // Makes the request for one file URL; the default sets only the URL.
  using DownloadRequestFactory = std::function<DownloadRequest(const std::string& url)>;

  // Starts the manager: adds the frame pump to the engine (web phase). Lines go
  // to `logger` when given, else to the engine log. Calling it again only
  // replaces the logger.
  static void Initialize(Logger logger = {});
  static bool IsInitialized();
  // Drops every package (their assets are freed), fails unfinished operations,
  // removes the frame pump and resets the switches and hooks.
  static void Destroy();
  // Steps the started operations once (the frame pump calls it).
  static void Update();

  // A new empty package; for a name in use, the existing one (with a warning).
  // Null, with an error log, before Initialize or for an empty name.
  static Package* CreatePackage(const std::string& name);
  // The package of that name, or null.
  static Package* GetPackage(std::string_view name);
  static bool ContainsPackage(std::string_view name);
  // Drops a package; its handles read as invalid and its assets are freed.
  static void DestroyPackage(std::string_view name);

  // Null clears it.
  static void SetDefaultPackage(Package* package);
  static Package* GetDefaultPackage();

  static void SetDownloadRequestFactory(DownloadRequestFactory factory);
  // The request for `url` as the factory makes it.
  static DownloadRequest CreateDownloadRequest(const std::string& url);

  // Dependency log: every load logs the bundles its address depends on.
  static void SetDependencyLogEnabled(bool enabled);
  static bool IsDependencyLogEnabled();
  // Load log: every asset load and unload is logged.
  static void SetLoadLogEnabled(bool enabled);
  static bool IsLoadLogEnabled();
  // Logs the bundles `location` depends on in `package` (null: the default
  // package), whatever the switches say.
  static void LogBundleDependencies(Package* package, std::string_view location);
};

}  // namespace assetpkg
