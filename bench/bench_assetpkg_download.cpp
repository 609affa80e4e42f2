// Package downloads: 500 files of 4 KB to 2 MB (log-uniform sizes, 10 at once)
// from a local nginx onto a tmpfs, with each file's SHA-256 checked, against
// `curl --parallel --parallel-max 10` fetching the same list into the same
// folder without checks. Both sides also report their processor time (cpu_ms:
// curl's process, or every thread of ours), which the wall time hides on a
// busy machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "lib/assetpkg/Downloader.h"
#include "lib/assetpkg/PackageManager.h"
#include "lib/assetpkg/Services.h"
#include "lib/assetpkg/Sha256.h"
#include "lib/assetpkg/tests/support/CdnServers.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 500;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct FixedRemote : assetpkg::IRemoteServices {
  std::string base;
  explicit FixedRemote(std::string b) : base(std::move(b)) {}
  std::string GetRemoteMainURL(const std::string& name) override { return base + "/" + name; }
  std::string GetRemoteFallbackURL(const std::string& name) override { return base + "/" + name; }
};

struct Setup {
  fs::path root;
  std::vector<assetpkg::DownloadFile> files;
  std::unique_ptr<assetpkg::test::NginxServer> nginx;
  std::string curlConfig;

  Setup() {
    root = fs::path("/dev/shm") / ("hearth_bench_download_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "cdn");
    uint32_t x = 12345;
    std::vector<char> bytes;
    std::ofstream config(root / "curl.cfg");
    for (int i = 0; i < kFiles; ++i) {
      x = x * 1103515245u + 12345u;
      double t = (x >> 8) / double(1 << 24);
      size_t size = static_cast<size_t>(4096.0 * std::pow(512.0, t));  // 4 KB .. 2 MB
      bytes.resize(size);
      for (size_t j = 0; j < size; ++j) bytes[j] = static_cast<char>((j * 2654435761u + i) >> 13);
      std::string name = "file" + std::to_string(i) + ".bundle";
      std::ofstream(root / "cdn" / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
      files.push_back({name, (root / "out" / name).string(), static_cast<int64_t>(size),
                       assetpkg::Sha256::HexOf(bytes.data(), size)});
    }
    nginx = std::make_unique<assetpkg::test::NginxServer>((root / "cdn").string(), (root / "nginx").string());
    for (const auto& f : files)
      config << "url = \"" << nginx->Url("/" + f.fileName) << "\"\noutput = \"" << f.savePath << "\"\n";
    curlConfig = (root / "curl.cfg").string();
  }
  ~Setup() {
    nginx.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void ClearOutput() {
    std::error_code ec;
    fs::remove_all(root / "out", ec);
    fs::create_directories(root / "out", ec);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void Download_baseline(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.nginx->ready()) return state.SkipWithError("nginx did not start");
  const std::string command =
      "curl -s --no-progress-meter --fail --parallel --parallel-max 10 -K " + s.curlConfig + " > /dev/null 2>&1";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.ClearOutput();
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    cpu += CpuSeconds(RUSAGE_CHILDREN) - before;  // curl (and its shell); nginx is not a child of it
  }
  // Processor time of the downloading side, all threads: the wall time hides
  // it when the machine is busy.
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["limit"] = 1.0;
}

void Download_hearth(benchmark::State& state) {
  Setup& s = Shared();
  if (!s.nginx->ready()) return state.SkipWithError("nginx did not start");
  engine::Log::SetConsoleEnabled(false);
  assetpkg::PackageManager::Initialize([](assetpkg::LogLevel, const std::string&) {});
  auto remote = std::make_shared<FixedRemote>(s.nginx->Url());
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.ClearOutput();
    const double before = CpuSeconds(RUSAGE_SELF);
    state.ResumeTiming();
    auto d = assetpkg::ResourceDownloaderOperation::Create("bench", s.files, remote, 10, 0, 30);
    d->BeginDownload();
    while (!d->IsDone()) engine::Engine::Instance().Step(0.0f);
    if (!d->Succeeded()) {
      state.SkipWithError(d->Error().c_str());
      break;
    }
    d.reset();  // joins the writer threads inside the timing
    cpu += CpuSeconds(RUSAGE_SELF) - before;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["limit"] = 1.0;
  assetpkg::PackageManager::Destroy();
}

}  // namespace

BENCHMARK(Download_baseline)->Name("Download/baseline")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(Download_hearth)->Name("Download/hearth")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
