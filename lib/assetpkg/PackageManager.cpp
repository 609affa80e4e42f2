#include "lib/assetpkg/PackageManager.h"

#include <map>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "lib/assetpkg/Internal.h"

namespace assetpkg {

namespace {

struct ManagerState {
  bool initialized = false;
  int hookId = -1;
  PackageManager::Logger logger;
  std::map<std::string, std::shared_ptr<Package>, std::less<>> packages;
  std::weak_ptr<Package> defaultPackage;
  PackageManager::DownloadRequestFactory requestFactory;
  bool dependencyLog = false;
  bool loadLog = false;
};

ManagerState& State() {
  static ManagerState state;
  return state;
}

void Emit(LogLevel level, const std::string& text) {
  std::string line = "[AssetPkg] " + text;
  if (State().logger) {
    State().logger(level, line);
    return;
  }
  switch (level) {
    case LogLevel::Info: engine::Log::Info(line); break;
    case LogLevel::Warning: engine::Log::Warning(line); break;
    case LogLevel::Error: engine::Log::Error(line); break;
  }
}

}  // namespace

void LogInfo(const std::string& text) { Emit(LogLevel::Info, text); }
void LogWarning(const std::string& text) { Emit(LogLevel::Warning, text); }
void LogError(const std::string& text) { Emit(LogLevel::Error, text); }

void PackageManager::Initialize(Logger logger) {
  ManagerState& s = State();
  s.logger = std::move(logger);
  if (s.initialized) return;
  s.initialized = true;
  s.hookId = engine::Engine::Instance().AddFrameHook(engine::FramePhase::Web, [] { PackageManager::Update(); });
}

bool PackageManager::IsInitialized() { return State().initialized; }

void PackageManager::Destroy() {
  ManagerState& s = State();
  OperationQueue::Instance().AbortAll("the package manager was destroyed");
  auto packages = std::move(s.packages);
  s.packages.clear();
  packages.clear();
  // Operations that aborting callbacks started.
  OperationQueue::Instance().AbortAll("the package manager was destroyed");
  if (s.hookId >= 0) engine::Engine::Instance().RemoveFrameHook(s.hookId);
  s = ManagerState{};
}

void PackageManager::Update() { OperationQueue::Instance().Update(); }

Package* PackageManager::CreatePackage(const std::string& name) {
  ManagerState& s = State();
  if (!s.initialized) {
    LogError("CreatePackage(" + name + "): the package manager is not initialized");
    return nullptr;
  }
  if (name.empty()) {
    LogError("CreatePackage: the package name is empty");
    return nullptr;
  }
  auto it = s.packages.find(name);
  if (it != s.packages.end()) {
    LogWarning("CreatePackage(" + name + "): the package exists already; returning it");
    return it->second.get();
  }
  std::shared_ptr<Package> package(new Package(name));
  Package* raw = package.get();
  s.packages.emplace(name, std::move(package));
  return raw;
}

Package* PackageManager::GetPackage(std::string_view name) {
  auto& packages = State().packages;
  auto it = packages.find(name);
  return it == packages.end() ? nullptr : it->second.get();
}

bool PackageManager::ContainsPackage(std::string_view name) { return GetPackage(name) != nullptr; }

void PackageManager::DestroyPackage(std::string_view name) {
  auto& packages = State().packages;
  auto it = packages.find(name);
  if (it == packages.end()) return;
  std::shared_ptr<Package> package = std::move(it->second);
  packages.erase(it);
  package.reset();
}

void PackageManager::SetDefaultPackage(Package* package) {
  State().defaultPackage = package ? package->weak_from_this() : std::weak_ptr<Package>();
}

Package* PackageManager::GetDefaultPackage() { return State().defaultPackage.lock().get(); }

void PackageManager::SetDownloadRequestFactory(DownloadRequestFactory factory) {
  State().requestFactory = std::move(factory);
}

DownloadRequest PackageManager::CreateDownloadRequest(const std::string& url) {
  if (State().requestFactory) {
    DownloadRequest request = State().requestFactory(url);
    if (request.url.empty()) request.url = url;
    return request;
  }
  DownloadRequest request;
  request.url = url;
  return request;
}

void PackageManager::SetDependencyLogEnabled(bool enabled) { State().dependencyLog = enabled; }
bool PackageManager::IsDependencyLogEnabled() { return State().dependencyLog; }
void PackageManager::SetLoadLogEnabled(bool enabled) { State().loadLog = enabled; }
bool PackageManager::IsLoadLogEnabled() { return State().loadLog; }

void PackageManager::LogBundleDependencies(Package* package, std::string_view location) {
  if (!package) package = GetDefaultPackage();
  if (!package) {
    LogWarning("LogBundleDependencies(" + std::string(location) + "): no package");
    return;
  }
  package->LogDependencies(location);
}

}  // namespace assetpkg
