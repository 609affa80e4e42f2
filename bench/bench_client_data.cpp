// client_data benchmarks: Lua-table text read and write, LZMA and gzip against
// the xz and gzip commands on the same files, AES against raw EVP.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <malloc.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "client/data/AES.h"
#include "client/data/CSharpLuaTable.h"
#include "client/data/GZipHelper.h"
#include "client/data/LZMASDK.h"
#include "client/data/SafeFile.h"

// Heap accounting for the peak memory of a read.
static std::atomic<int64_t> g_heap{0}, g_peak{0};
void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  int64_t now = g_heap.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_heap.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {
using hearth::CSharpLuaTable;

std::string Dir() {
  static const std::string d = [] {
    // One fixed folder, so repeated runs reuse (and overwrite) their inputs.
    auto p = std::filesystem::temp_directory_path() / "hearth_bench_data";
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return d;
}

// About `bytes` of saved data as the writer lays it out.
const std::string& SaveText(size_t bytes) {
  static std::string text;
  if (text.empty()) {
    std::mt19937 rng(3);
    auto root = std::make_shared<CSharpLuaTable>();
    const char* words[] = {"apple", "chair", "lamp", "cat", "season", "garden"};
    size_t approx = 0;
    for (int room = 0; approx < bytes; ++room) {
      auto r = std::make_shared<CSharpLuaTable>();
      for (int i = 0; i < 100; ++i) {
        std::string k = "item" + std::to_string(i);
        std::string v = (i % 3 == 0) ? std::to_string(rng() % 100000)
                        : (i % 3 == 1) ? std::string(words[rng() % 6]) + std::to_string(rng() % 100)
                                       : std::to_string((rng() % 10000) / 100.0);
        approx += k.size() + v.size() + 20;
        r->SetField(k, v);
      }
      root->SetTable("room" + std::to_string(room), r);
    }
    text = root->FormatTextEx("Save", true);
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void Command(benchmark::State& st, const std::string& cmd) {
  for (auto _ : st)
    if (std::system(cmd.c_str()) != 0) st.SkipWithError(("command failed: " + cmd).c_str());
}

// ---- Lua-table text ----

void LuaTableRead_baseline(benchmark::State& st) {
  const std::string& text = SaveText(10 << 20);
  lua_State* L = luaL_newstate();
  for (auto _ : st) {
    if (luaL_loadbufferx(L, text.data(), text.size(), "save", "t") != LUA_OK) st.SkipWithError("load failed");
    st.PauseTiming();  // freeing the compiled chunk is not part of compiling it
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT);
    st.ResumeTiming();
  }
  lua_close(L);
  st.counters["limit"] = 0.2;  // at least 5x faster than compiling the text
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
void LuaTableRead_hearth(benchmark::State& st) {
  const std::string& text = SaveText(10 << 20);
  double peakRatio = 0;
  for (auto _ : st) {
    int64_t before = g_heap.load();
    g_peak.store(before);
    auto t = CSharpLuaTable::ParseFromStringEx(text);
    peakRatio = static_cast<double>(g_peak.load() - before) / static_cast<double>(text.size());
    benchmark::DoNotOptimize(t);
  }
  st.counters["limit"] = 0.2;
  st.counters["peak_memory_x_text"] = peakRatio;  // must stay under 4
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(LuaTableRead_baseline)->Name("LuaTableRead10MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LuaTableRead_hearth)->Name("LuaTableRead10MB/hearth")->Unit(benchmark::kMillisecond);

// The baseline formats the same entries with snprintf into one buffer and
// writes it with fwrite; both sides flush to disk (fsync), since a save is
// only written when it is durable.
void LuaTableWrite_baseline(benchmark::State& st) {
  auto tree = CSharpLuaTable::ParseFromStringEx(SaveText(10 << 20));
  struct Entry {
    std::string key, value;
  };
  std::vector<std::pair<std::string, std::vector<Entry>>> rooms;
  for (auto& rk : tree->TableKeys()) {
    auto r = tree->GetTable(rk);
    std::vector<Entry> es;
    for (auto& k : r->FieldKeys()) es.push_back({k, *r->GetField(k)});
    rooms.emplace_back(rk, std::move(es));
  }
  const std::string path = Dir() + "/baseline.lua";
  std::string buf;
  for (auto _ : st) {
    buf.clear();
    char line[512];
    buf += "local Save = {\n";
    for (auto& [rk, es] : rooms) {
      buf += "    [\"" + rk + "\"] = {\n";
      for (auto& e : es) {
        int n = std::snprintf(line, sizeof line, "        [\"%s\"] = %s,\n", e.key.c_str(), e.value.c_str());
        buf.append(line, static_cast<size_t>(n));
      }
      buf += "    },\n";
    }
    buf += "}\nreturn Save\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fflush(f);
    ::fsync(fileno(f));
    std::fclose(f);
  }
  st.counters["limit"] = 2.0;
}
void LuaTableWrite_hearth(benchmark::State& st) {
  auto tree = CSharpLuaTable::ParseFromStringEx(SaveText(10 << 20));
  const std::string path = Dir() + "/hearth.lua";
  for (auto _ : st) tree->WriteToLocalFileEx(path, "Save");
  st.counters["limit"] = 2.0;
}
BENCHMARK(LuaTableWrite_baseline)->Name("LuaTableWrite10MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LuaTableWrite_hearth)->Name("LuaTableWrite10MB/hearth")->Unit(benchmark::kMillisecond);

// ---- LZMA and gzip, file to file, 20 MB ----

const std::string& Input20() {
  static const std::string path = [] {
    std::string p = Dir() + "/input20.bin";
    std::string data = SaveText(10 << 20);
    while (data.size() < (20u << 20)) data += SaveText(10 << 20);
    data.resize(20u << 20);
    WriteFile(p, data);
    hearth::LZMASDK::CompressFileLZMA(p, p + ".lzma");
    WriteFile(p + ".gz", hearth::GZipHelper::Compress(data));
    return p;
  }();
  return path;
}

const char* kXzSettings = "--lzma1=lc=3,lp=0,pb=2,dict=4MiB,nice=32,mf=bt4";

void LzmaCompress_baseline(benchmark::State& st) {
  Command(st, "xz --format=lzma " + std::string(kXzSettings) + " -c " + Input20() + " > " + Dir() + "/xz.lzma");
  st.counters["limit"] = 1.1;
}
void LzmaCompress_hearth(benchmark::State& st) {
  const std::string& in = Input20();
  for (auto _ : st) hearth::LZMASDK::CompressFileLZMA(in, Dir() + "/ours.lzma");
  st.counters["limit"] = 1.1;
}
void LzmaDecompress_baseline(benchmark::State& st) {
  Command(st, "xz --format=lzma -dc " + Input20() + ".lzma > " + Dir() + "/xz.out");
  st.counters["limit"] = 1.1;
}
void LzmaDecompress_hearth(benchmark::State& st) {
  const std::string& in = Input20();
  for (auto _ : st) hearth::LZMASDK::DecompressFileLZMA(in + ".lzma", Dir() + "/ours.out");
  st.counters["limit"] = 1.1;
}
void GzipCompress_baseline(benchmark::State& st) {
  Command(st, "gzip -6 -c " + Input20() + " > " + Dir() + "/gz.gz");
  st.counters["limit"] = 1.1;
}
void GzipCompress_hearth(benchmark::State& st) {
  const std::string& in = Input20();
  for (auto _ : st) {
    std::string error;
    auto bytes = hearth::safefile::ReadAll(in, &error);
    hearth::safefile::WriteAtomic(Dir() + "/ours.gz", hearth::GZipHelper::Compress(*bytes), &error);
  }
  st.counters["limit"] = 1.1;
}
void GzipDecompress_baseline(benchmark::State& st) {
  Command(st, "gzip -dc " + Input20() + ".gz > " + Dir() + "/gz.out");
  st.counters["limit"] = 1.1;
}
void GzipDecompress_hearth(benchmark::State& st) {
  const std::string& in = Input20();
  for (auto _ : st) {
    std::string error;
    auto bytes = hearth::safefile::ReadAll(in + ".gz", &error);
    hearth::safefile::WriteAtomic(Dir() + "/ours.gzout", hearth::GZipHelper::Decompress(*bytes), &error);
  }
  st.counters["limit"] = 1.1;
}
BENCHMARK(LzmaCompress_baseline)->Name("LzmaCompress20MB/baseline")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LzmaCompress_hearth)->Name("LzmaCompress20MB/hearth")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LzmaDecompress_baseline)->Name("LzmaDecompress20MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LzmaDecompress_hearth)->Name("LzmaDecompress20MB/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK(GzipCompress_baseline)->Name("GzipCompress20MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(GzipCompress_hearth)->Name("GzipCompress20MB/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK(GzipDecompress_baseline)->Name("GzipDecompress20MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(GzipDecompress_hearth)->Name("GzipDecompress20MB/hearth")->Unit(benchmark::kMillisecond);

// ---- AES, 16 KB blocks ----

// What `openssl speed -evp aes-256-cbc` times: one context, EVP_EncryptUpdate
// over a 16 KB buffer again and again.
void Aes16K_baseline(benchmark::State& st) {
  std::string key(32, 'k'), iv(16, 'v'), in(16384, 'p'), out(16384 + 32, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  int n = 0;
  for (auto _ : st) {
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
  st.counters["limit"] = 1.25;  // at least 0.8x the throughput
}
void Aes16K_hearth(benchmark::State& st) {
  std::string key(32, 'k'), iv(16, 'v'), in(16384, 'p');
  for (auto _ : st) benchmark::DoNotOptimize(hearth::AES::EncryptToBytes(in, key, {}, iv));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
  st.counters["limit"] = 1.25;
}
BENCHMARK(Aes16K_baseline)->Name("Aes256Cbc16KB/baseline");
BENCHMARK(Aes16K_hearth)->Name("Aes256Cbc16KB/hearth");

}  // namespace

BENCHMARK_MAIN();
