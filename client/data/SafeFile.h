#pragma once
// Storage primitives for saved data: whole-file reads, atomic replacement
// (temporary sibling, flush to disk, rename over the old file), a per-path
// turn so that background reads and writes of one file run in start order,
// and the worker threads of background reads and writes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hearth::safefile {

// Replaces `path` with `bytes`: written to a temporary file in the same
// folder, flushed to disk, renamed over the old file, folder flushed. On
// failure the old file is untouched, the temporary removed, and `error` says why.
bool WriteAtomic(const std::string& path, std::string_view bytes, std::string* error);
// The whole file; nullopt when it cannot be read (`error` says why, and
// `missing` tells that it does not exist).
std::optional<std::string> ReadAll(const std::string& path, std::string* error, bool* missing = nullptr);

// A place in the queue of operations on one file, taken when the operation
// is started; Wait() blocks until every earlier operation on the file is over.
// The turn passes on when this object is destroyed.
class PathTurn {
 public:
  explicit PathTurn(const std::string& path);
  PathTurn(PathTurn&& other) noexcept;
  PathTurn(const PathTurn&) = delete;
  PathTurn& operator=(const PathTurn&) = delete;
  ~PathTurn();
  void Wait();

 private:
  std::string m_key;
  uint64_t m_ticket = 0;
  bool m_active = false, m_waited = false;
};

// Runs `work` on a new thread of its own; finished threads are joined at the
// next start and all of them at exit.
void RunInBackground(std::function<void()> work);
// Joins every background thread (tests, shutdown).
void JoinBackground();

}  // namespace hearth::safefile
