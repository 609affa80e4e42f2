// Built packages: unscrambling bundle bytes against memcpy of the same bytes
// in 1024-byte pieces, bundle stream reads against plain file reads, and 2,000
// small synchronous loads from one scrambled bundle against reading the same
// bytes from 2,000 plain files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "client/assets/BundleStream.h"
#include "client/assets/FileStreamDecryption.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/TextAsset.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/PackageBuilder.h"
#include "lib/assetpkg/PackageManager.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kBytes = 64u << 20;
constexpr size_t kPiece = 1024;
constexpr int kAssets = 2000;
constexpr size_t kAssetBytes = 512;

std::vector<uint8_t>& Source() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kBytes);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return b;
  }();
  return bytes;
}

void Unscramble_baseline(benchmark::State& state) {
  std::vector<uint8_t>& src = Source();
  std::vector<uint8_t> dst(kBytes);
  for (auto _ : state) {
    for (size_t at = 0; at < kBytes; at += kPiece) std::memcpy(dst.data() + at, src.data() + at, kPiece);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["limit"] = 1.25;  // at least 0.8x memcpy bandwidth
}

void Unscramble_hearth(benchmark::State& state) {
  std::vector<uint8_t> data = Source();
  for (auto _ : state) {
    for (size_t at = 0; at < kBytes; at += kPiece) hearth::BundleStream::Transform(data.data(), at, kPiece, at);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["limit"] = 1.25;
}

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/hearth-bench-pack-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

TempFolder& Folder() {
  static TempFolder folder;
  return folder;
}

const std::string& BigScrambledFile() {
  static const std::string file = [] {
    std::string f = Folder().path + "/big.bundle";
    std::vector<uint8_t> stored = Source();
    hearth::BundleStream::Transform(stored.data(), 0, stored.size(), 0);
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(stored.data()), stored.size());
    return f;
  }();
  return file;
}

void StreamRead_baseline(benchmark::State& state) {
  const std::string& file = BigScrambledFile();
  std::vector<char> buffer(kPiece);
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    while (in.read(buffer.data(), kPiece)) benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["limit"] = 1.5;
}

void StreamRead_hearth(benchmark::State& state) {
  const std::string& file = BigScrambledFile();
  std::vector<uint8_t> buffer(kPiece);
  for (auto _ : state) {
    hearth::BundleStream in(file);
    while (in.Read(buffer.data(), 0, kPiece) > 0) benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["limit"] = 1.5;
}

// A tree of 2,000 small files and the scrambled package built from it.
struct SmallAssets {
  std::string tree, pkg, publicKey;
  std::vector<std::string> paths;
};

const SmallAssets& Small() {
  static const SmallAssets s = [] {
    SmallAssets s;
    s.tree = Folder().path + "/tree";
    s.pkg = Folder().path + "/pkg";
    fs::create_directories(s.tree + "/Assets/Res/Many");
    std::string body(kAssetBytes, 'x');
    for (int i = 0; i < kAssets; ++i) {
      std::string path = "Assets/Res/Many/item" + std::to_string(i) + ".txt";
      body[0] = static_cast<char>('a' + i % 26);
      std::ofstream(s.tree + "/" + path, std::ios::binary) << body;
      s.paths.push_back(path);
    }
    std::string secret, error;
    assetpkg::GenerateSigningKeys(&s.publicKey, &secret, &error);
    assetpkg::BuildOptions o;
    o.contentRoot = s.tree;
    o.packageName = "bench";
    o.version = "1";
    o.secretKeyHex = secret;
    o.scrambleKey.assign(hearth::BundleStream::KeyBytes().begin(), hearth::BundleStream::KeyBytes().end());
    assetpkg::BuildOutput out;
    if (!assetpkg::BuildPackage(o, &out, &error) || !assetpkg::WritePackageFolder(out, s.pkg, &error))
      std::fprintf(stderr, "bench: packing failed: %s\n", error.c_str());
    return s;
  }();
  return s;
}

void LoadSmallAssets_baseline(benchmark::State& state) {
  const SmallAssets& s = Small();
  std::vector<std::vector<uint8_t>> loaded(kAssets);
  for (auto _ : state) {
    for (int i = 0; i < kAssets; ++i) {
      std::ifstream in(s.tree + "/" + s.paths[i], std::ios::binary);
      in.seekg(0, std::ios::end);
      loaded[i].resize(static_cast<size_t>(in.tellg()));
      in.seekg(0);
      in.read(reinterpret_cast<char*>(loaded[i].data()), static_cast<std::streamsize>(loaded[i].size()));
    }
    benchmark::DoNotOptimize(loaded.data());
  }
  state.counters["limit"] = 2.0;
}

void LoadSmallAssets_hearth(benchmark::State& state) {
  const SmallAssets& s = Small();
  engine::Log::SetConsoleEnabled(false);
  engine::Engine::Reset();
  assetpkg::PackageManager::Initialize([](assetpkg::LogLevel, const std::string&) {});
  std::vector<std::shared_ptr<assetpkg::AssetHandle>> handles;
  handles.reserve(kAssets);
  for (auto _ : state) {
    state.PauseTiming();
    handles.clear();
    assetpkg::PackageManager::DestroyPackage("bench");
    assetpkg::Package* pkg = assetpkg::PackageManager::CreatePackage("bench");
    assetpkg::InitParameters p;
    p.playMode = assetpkg::PlayMode::Offline;
    p.buildinFileSystem = hearth::PackedFileSystemParameters(s.pkg);
    p.buildinFileSystem->signingPublicKey = s.publicKey;
    pkg->InitializeAsync(p);
    engine::Engine::Instance().Step(1.0f / 60);
    state.ResumeTiming();
    // Timed: the bundle's hash check on first open, the index, 2,000 reads.
    for (const std::string& path : s.paths) handles.push_back(pkg->LoadAssetSync(path, "TextAsset"));
    benchmark::DoNotOptimize(handles.back()->AssetObject());
  }
  handles.clear();
  assetpkg::PackageManager::Destroy();
  engine::Engine::Reset();
  state.counters["limit"] = 2.0;
}

BENCHMARK(Unscramble_baseline)->Name("Unscramble/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(Unscramble_hearth)->Name("Unscramble/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRead_baseline)->Name("BundleStreamRead/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRead_hearth)->Name("BundleStreamRead/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSmallAssets_baseline)->Name("LoadSmallAssets/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSmallAssets_hearth)->Name("LoadSmallAssets/hearth")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
