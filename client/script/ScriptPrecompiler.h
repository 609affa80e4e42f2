#pragma once
// Compiles the cached scripts to bytecode on worker threads while the main
// script starts, so `require` finds most modules compiled. Each job is one
// cache entry; the main thread takes a job that no worker has started and
// compiles it itself, or waits for the worker that has. The sources are the
// cache's own strings, which never change once added, so a result always
// belongs to the text the loader serves. Results live until Stop().
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lib/luabind/CompiledChunk.h"

namespace hearth {

class ScriptPrecompiler {
 public:
  // Starts `workers` threads over every entry of `cache` (which must outlive
  // this object and gain no entries while it runs).
  ScriptPrecompiler(const std::map<std::string, std::string>& cache, unsigned workers);
  ~ScriptPrecompiler();
  ScriptPrecompiler(const ScriptPrecompiler&) = delete;
  ScriptPrecompiler& operator=(const ScriptPrecompiler&) = delete;

  // Main thread: the bytecode of the entry `key` when it compiled (compiling
  // it here when no worker has begun it); null when the key has no job or its
  // source does not compile.
  std::shared_ptr<const luabind::CompiledChunk> Take(const std::string& key);
  // Joins the workers (each finishes the chunk in hand) and drops the results.
  void Stop();

  // Workers for this machine: one core stays with the main thread, at most 4.
  static unsigned DefaultWorkers();
  size_t CompiledByWorkers() const { return m_byWorkers.load(); }

 private:
  enum : int { kPending = 0, kRunning = 1, kDone = 2 };
  struct Job {
    const std::string* source = nullptr;
    std::atomic<int> state{kPending};
    std::shared_ptr<const luabind::CompiledChunk> result;
  };
  void Work(std::stop_token stop);
  static void Run(luabind::ChunkCompiler& compiler, Job& job);

  std::map<std::string, size_t> m_index;  // cache key -> job
  std::unique_ptr<Job[]> m_jobs;
  size_t m_count = 0;
  std::atomic<size_t> m_next{0};
  std::atomic<size_t> m_byWorkers{0};
  luabind::ChunkCompiler m_mainCompiler;  // for the jobs the main thread takes over
  std::vector<std::jthread> m_workers;
};

}  // namespace hearth
