// Network: 2,000 asynchronous 1 KB GETs through HTTPManager (16 in flight,
// script events dispatched) against `curl --parallel` on the same URL list,
// both on the local test server; and the event-stream decoder against a
// memchr scan of the same bytes for line feeds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "client/net/HTTPManager.h"
#include "client/net/SSEDecoder.h"
#include "client/script/LuaManager.h"
#include "client/testing/ClientTestEnv.h"
#include "engine/web/tests/TestServer.h"

namespace {

constexpr int kRequests = 2000;
constexpr int kInFlight = 16;

engine::testing::TestServer& Server() {
  static engine::testing::TestServer server;
  return server;
}

std::string Url(int i) { return Server().Url("/bytes?n=1024&i=" + std::to_string(i)); }

void HTTP_baseline(benchmark::State& state) {
  const std::string dir = "/dev/shm/hearth_bench_net";
  std::string cfg = dir + "/urls.txt";
  std::system(("mkdir -p " + dir).c_str());
  {
    std::ofstream out(cfg);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << Url(i) << "\"\noutput = \"" << dir << "/o" << i << "\"\n";
  }
  std::string cmd = "curl -s --no-progress-meter --parallel --parallel-max " + std::to_string(kInFlight) + " -K " + cfg;
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  std::system(("rm -rf " + dir).c_str());
  state.counters["limit"] = 1.0;
}

void HTTP_hearth(benchmark::State& state) {
  hearth::testing::ClientTestEnv env;
  env.Start("/dev/shm", "/dev/shm/hearth_bench_net_w");
  auto* lua = hearth::LuaManager::Instance();
  lua->InitLuaEnv();
  lua->SafeDoString("done = 0; CS.LuaManager.Instance:SetDispathcLuaEventFunc(function(id, code, text) "
                    "if code == 200 and #text == 1024 then done = done + 1 end end)");
  auto& http = hearth::HTTPManager::Instance();
  const hearth::HTTPManager::Headers headers{{"Accept", "*/*"}};
  std::vector<double> frames;
  frames.reserve(1 << 20);
  for (auto _ : state) {
    lua->SafeDoString("done = 0");
    int started = 0;
    auto doneCount = [&] { return static_cast<int>(lua->LuaEnv()->GetGlobal("done").AsInteger()); };
    int done = 0;
    while (done < kRequests) {
      while (started < kRequests && started - done < kInFlight)
        http.Server_SendHttpRequestAsync(Url(started++), "GET", headers, {}, {}, 10, 0);
      auto t0 = std::chrono::steady_clock::now();
      env.Step(0.016f);
      frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      done = doneCount();
    }
  }
  std::sort(frames.begin(), frames.end());
  state.counters["frame_p99_ms"] = frames.empty() ? 0 : frames[frames.size() * 99 / 100];
  state.counters["limit"] = 1.0;
  env.Stop();
}

const std::string& SseBytes() {
  static const std::string bytes = [] {
    const std::string ev = "event: delta\nid: 12345\ndata: {\"text\":\"hello world, a line of chat text\"}\n\n";
    std::string s;
    s.reserve(100u << 20);
    while (s.size() + ev.size() <= (100u << 20)) s += ev;
    return s;
  }();
  return bytes;
}

void SSE_baseline(benchmark::State& state) {
  const std::string& s = SseBytes();
  for (auto _ : state) {
    size_t lines = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
      ++lines;
      p = nl + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.counters["limit"] = 2.0;
}

void SSE_hearth(benchmark::State& state) {
  const std::string& s = SseBytes();
  for (auto _ : state) {
    size_t events = 0;
    hearth::SSEDecoder d([&](const hearth::SSEEventView& e) { events += e.data.size() > 0; });
    for (size_t i = 0; i < s.size(); i += 65536) d.Feed(s.data() + i, std::min<size_t>(65536, s.size() - i));
    d.Finish();
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(HTTP_baseline)->Name("HTTP/baseline")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HTTP_hearth)->Name("HTTP/hearth")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SSE_baseline)->Name("SSE/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(SSE_hearth)->Name("SSE/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
