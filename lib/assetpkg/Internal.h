#pragma once
// Module-private helpers: the log route and the operation queue pumped each frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace assetpkg {

class PackageOperation;

// Log lines of the package manager, with the "[AssetPkg] " prefix added. They go
// to the logger given to PackageManager::Initialize, or to the engine log.
void LogInfo(const std::string& text);
void LogWarning(const std::string& text);
void LogError(const std::string& text);

// Started operations, stepped by the frame pump.
class OperationQueue {
 public:
  static OperationQueue& Instance();

  void Add(std::shared_ptr<PackageOperation> op);
  // Steps every operation started before the current frame.
  void Update();
  // Fails every unfinished operation with `why` and empties the queue.
  void AbortAll(const std::string& why);
  size_t Count() const { return m_ops.size(); }

 private:
  std::vector<std::shared_ptr<PackageOperation>> m_ops;
  std::vector<std::shared_ptr<PackageOperation>> m_ready;  // reused each frame
  uint64_t m_nextSequence = 1;
  bool m_updating = false;
};

}  // namespace assetpkg

namespace engine {
class Object;
}

namespace assetpkg {

// One cached asset: a file loaded as one type. Handles share it with the cache.
struct AssetEntry {
  std::string path;
  std::string type;
  std::string bundle;
  std::shared_ptr<engine::Object> object;
  int refCount = 0;    // live handles
  bool alive = true;   // false once unloaded or its package is gone
};

// The asset name of a file: its name without the last extension
// ("Assets/Lua/Main.lua.txt" -> "Main.lua").
std::string AssetNameOf(const std::string& path);

}  // namespace assetpkg
