/*
 * Shares script compilation between worker threads and the main thread through one job array.
 * Workers draw indexes from a common counter, and a compare-exchange on the job's state decides
 * who compiles it when Take wants the same entry. Stop joins the workers before it drops the
 * results.
 */
#include "client/script/ScriptPrecompiler.h"

#include <algorithm>
#include <exception>

namespace hearth {

ScriptPrecompiler::ScriptPrecompiler(const std::map<std::string, std::string>& cache, unsigned workers)
    : m_jobs(new Job[cache.size()]), m_count(cache.size()) {
  // The main script is asked for first; the rest in the cache's order.
  size_t n = 0;
  if (auto main = cache.find("Main"); main != cache.end()) {
    m_jobs[n].source = &main->second;
    m_index.emplace(main->first, n++);
  }
  for (const auto& [key, source] : cache) {
    if (key == "Main") continue;
    m_jobs[n].source = &source;
    m_index.emplace(key, n++);
  }
  if (!luabind::CompiledChunk::Supported()) {
    m_next.store(m_count);  // nothing to compile ahead: every Take compiles in place
    return;
  }
  for (unsigned i = 0; i < workers && i < m_count; ++i)
    m_workers.emplace_back([this](std::stop_token stop) { Work(stop); });
}

ScriptPrecompiler::~ScriptPrecompiler() { Stop(); }

unsigned ScriptPrecompiler::DefaultWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0, which gives 1 worker; 3 cores give 2, and 8 give 4.
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

void ScriptPrecompiler::Run(luabind::ChunkCompiler& compiler, Job& job) {
  try {
    std::optional<luabind::CompiledChunk> chunk = compiler.Compile(*job.source);
    if (chunk) job.result = std::make_shared<const luabind::CompiledChunk>(std::move(*chunk));
  } catch (const std::exception&) {
    job.result.reset();  // out of memory: the loader compiles the source itself
  }
  // Must come after the result is set: this release store pairs with the acquire load in Take, so
  // whoever sees kDone also sees the result.
  job.state.store(kDone, std::memory_order_release);
  job.state.notify_all();
}

void ScriptPrecompiler::Work(std::stop_token stop) {
  luabind::ChunkCompiler compiler;
  while (!stop.stop_requested()) {
    const size_t i = m_next.fetch_add(1, std::memory_order_relaxed);
    if (i >= m_count) return;
    int expected = kPending;
    // Fails when Take has already claimed the job; the worker moves on to the next index.
    if (!m_jobs[i].state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) continue;
    Run(compiler, m_jobs[i]);
    m_byWorkers.fetch_add(1, std::memory_order_relaxed);
  }
}

std::shared_ptr<const luabind::CompiledChunk> ScriptPrecompiler::Take(const std::string& key) {
  auto it = m_index.find(key);
  if (it == m_index.end()) return nullptr;
  Job& job = m_jobs[it->second];
  int expected = kPending;
  if (job.state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
    Run(m_mainCompiler, job);
  } else {
    // A wait can end on a state other than kDone, so the state is loaded again each time.
    for (int s = job.state.load(std::memory_order_acquire); s != kDone; s = job.state.load(std::memory_order_acquire))
      job.state.wait(s, std::memory_order_acquire);
  }
  return job.result;
}

void ScriptPrecompiler::Stop() {
  for (std::jthread& t : m_workers) t.request_stop();
  // Joining starts only after all were asked to stop, so they wind down together.
  for (std::jthread& t : m_workers)
    if (t.joinable()) t.join();
  m_workers.clear();
  for (size_t i = 0; i < m_count; ++i) m_jobs[i].result.reset();
}

}  // namespace hearth
