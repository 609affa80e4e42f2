// Client start-up, measured as whole processes:
// StartupToInit2k: `hearth` from process start to the main script's Init (it
// quits there) over a package holding 2,000 script modules, against `lua5.4`
// running the same 2,000 files with dofile from plain files.
// RestingMemory: resident memory of the demo after a few hundred frames against
// the sum of the Lua heap, decoded textures and audio the client reports.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kModules = 2000;

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/hearth-bench-startup-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A module of a few KB: constants, a lookup table and functions over them.
std::string ModuleSource(int i) {
  std::ostringstream s;
  s << "-- Generated module " << i << ": item rules of one shop shelf.\n"
    << "local M = {}\n"
    << "M.ID = " << i << "\nM.NAME = 'Shelf" << i << "'\nM.MAX_STACK = " << (i % 50 + 10) << "\n"
    << "M.PRICES = {";
  for (int k = 0; k < 40; ++k) s << (i * 7 + k * 13) % 997 << (k + 1 < 40 ? ", " : "");
  s << "}\nM.NAMES = {";
  for (int k = 0; k < 20; ++k) s << "'item_" << i << "_" << k << "'" << (k + 1 < 20 ? ", " : "");
  s << "}\n"
    << "local function clamp(v, lo, hi) if v < lo then return lo elseif v > hi then return hi end return v end\n"
    << "function M.Price(index, discount)\n"
    << "  local p = M.PRICES[clamp(index, 1, #M.PRICES)]\n"
    << "  return math.floor(p * (1 - (discount or 0)) + 0.5)\n"
    << "end\n"
    << "function M.Total(counts)\n"
    << "  local sum = 0\n"
    << "  for k, n in pairs(counts) do sum = sum + M.Price(k) * clamp(n, 0, M.MAX_STACK) end\n"
    << "  return sum\n"
    << "end\n"
    << "function M.Find(name)\n"
    << "  for k, v in ipairs(M.NAMES) do if v == name then return k end end\n"
    << "  return nil\n"
    << "end\n"
    << "function M.Describe(index)\n"
    << "  local name = M.NAMES[clamp(index, 1, #M.NAMES)]\n"
    << "  return string.format('%s #%d costs %d', name, M.ID, M.Price(index))\n"
    << "end\n"
    << "function M.Sorted()\n"
    << "  local out = {}\n"
    << "  for k, v in ipairs(M.PRICES) do out[k] = v end\n"
    << "  table.sort(out)\n"
    << "  return out\n"
    << "end\n";
  // Row data like a configuration table exported next to the rules.
  s << "M.ROWS = {\n";
  for (int k = 0; k < 24; ++k)
    s << "  {id = " << (i * 100 + k) << ", weight = " << (k * 3 + i % 11) << ", tag = 'row" << k
      << "', unlock = " << (k % 5) << ", text = 'shelf " << i << " row " << k << " description'},\n";
  s << "}\nreturn M\n";
  return s.str();
}

std::string ModuleName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Mod%04d", i);
  return name;
}

// Runs argv to completion; returns wall seconds from spawn to exit, or -1.
double TimeProcess(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

// Runs a shell command and returns its standard output.
std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct StartupFixture {
  TempFolder root;
  fs::path plain;     // the 2,000 modules as plain files
  fs::path data;      // the packed data folder
  fs::path writable;  // saved data of the runs
  bool ready = false;
  std::string error;

  StartupFixture() {
    plain = root.path / "plain";
    data = root.path / "data";
    writable = root.path / "writable";
    const fs::path content = root.path / "content";
    Write(content / "collect.json",
          R"({"rules": [{"folder": "Assets/Lua", "bundle": "lua", "pack": "whole folder"}]})");
    std::string awake;
    for (int i = 1; i <= kModules; ++i) {
      const std::string name = ModuleName(i);
      const std::string source = ModuleSource(i);
      Write(plain / (name + ".lua"), source);
      Write(content / "Assets/Lua/Shop" / (name + ".lua"), source);
      awake += "  loaded[#loaded + 1] = require('Shop." + name + "')\n";
    }
    Write(content / "Assets/Lua/Main.lua",
          "loaded = {}\nfunction Awake()\n" + awake +
              "end\nfunction Init()\n  print('[Bench] init ' .. #loaded)\n  CS.Engine.Application.Quit()\nend\n");
    const std::string pack = std::string(HEARTH_PACK_BINARY) + " --quiet --key " + HEARTH_SIGNING_KEY_FILE +
                             " --content " + content.string() + " --builtin " + data.string();
    if (std::system(pack.c_str()) != 0) {
      error = "hearth-pack failed";
      return;
    }
    fs::copy_file(fs::path(HEARTH_SOURCE_DIR) / "content/data/yoo/skarnPkg/Config.txt",
                  data / "yoo/skarnPkg/Config.txt", fs::copy_options::overwrite_existing);
    fs::create_directories(writable);
    // The run must reach Init with every module loaded, and quit by itself.
    const std::string out = Capture(HearthCommand(false) + " 2>&1");
    if (out.find("[Bench] init " + std::to_string(kModules)) == std::string::npos) {
      error = "hearth did not reach Init: " + out.substr(0, 2000);
      return;
    }
    ready = true;
  }

  std::vector<std::string> HearthArgs() const {
    return {HEARTH_BINARY, "--data", data.string(), "--builtin", std::string(HEARTH_SOURCE_DIR) + "/content/builtin",
            "--writable", writable.string()};
  }
  std::string HearthCommand(bool) const {
    std::string cmd;
    for (const std::string& a : HearthArgs()) cmd += a + " ";
    return cmd;
  }
};

StartupFixture& Startup() {
  static StartupFixture f;
  return f;
}

void StartupToInit2k_baseline(benchmark::State& state) {
  StartupFixture& f = Startup();
  if (!f.ready) return state.SkipWithError(f.error.c_str());
  const std::string script = "local loaded = {} for i = 1, " + std::to_string(kModules) +
                             " do loaded[i] = dofile(string.format('" + f.plain.string() +
                             "/Mod%04d.lua', i)) end";
  const std::string lua = "/usr/bin/lua5.4";
  if (!fs::exists(lua)) return state.SkipWithError("lua5.4 is not installed");
  for (auto _ : state) {
    const double s = TimeProcess({lua, "-e", script});
    if (s < 0) return state.SkipWithError("lua5.4 failed");
    state.SetIterationTime(s);
  }
  state.counters["limit"] = 1.5;
}

void StartupToInit2k_hearth(benchmark::State& state) {
  StartupFixture& f = Startup();
  if (!f.ready) return state.SkipWithError(f.error.c_str());
  for (auto _ : state) {
    const double s = TimeProcess(f.HearthArgs());
    if (s < 0) return state.SkipWithError("hearth failed");
    state.SetIterationTime(s);
  }
  state.counters["limit"] = 1.5;
}

// The demo's memory after a few hundred frames, as the client reports it:
// "[Host] memory rss=<bytes> lua=<bytes> textures=<bytes> audio=<bytes>".
struct MemoryReport {
  double rss = 0, lua = 0, textures = 0, audio = 0;
  bool ok = false;
};

MemoryReport ReadDemoMemory(const fs::path& writable) {
  MemoryReport r;
  const std::string cmd = std::string(HEARTH_BINARY) + " --data " + HEARTH_DEMO_DATA + " --builtin " +
                          HEARTH_SOURCE_DIR + "/content/builtin --writable " + writable.string() +
                          " --screen 270x480 --frames 2401 --report-memory 2400 2>&1";
  const std::string out = Capture(cmd);
  const size_t at = out.find("[Host] memory ");
  if (at == std::string::npos) return r;
  long long rss = 0, lua = 0, tex = 0, audio = 0;
  if (std::sscanf(out.c_str() + at, "[Host] memory rss=%lld lua=%lld textures=%lld audio=%lld", &rss, &lua, &tex,
                  &audio) != 4)
    return r;
  r.rss = static_cast<double>(rss);
  r.lua = static_cast<double>(lua);
  r.textures = static_cast<double>(tex);
  r.audio = static_cast<double>(audio);
  r.ok = true;
  return r;
}

MemoryReport& DemoMemory() {
  static TempFolder writable;
  static MemoryReport report = ReadDemoMemory(writable.path);
  return report;
}

// Memory is reported, not timed: the "time" of each side is its bytes in MiB,
// so the ratio of the pair is RSS against the assets it holds.
void RestingMemory_baseline(benchmark::State& state) {
  const MemoryReport& m = DemoMemory();
  if (!m.ok) return state.SkipWithError("hearth did not report its memory");
  for (auto _ : state) state.SetIterationTime((m.lua + m.textures + m.audio) / (1 << 20));
  state.counters["lua_bytes"] = m.lua;
  state.counters["texture_bytes"] = m.textures;
  state.counters["audio_bytes"] = m.audio;
  state.counters["limit"] = 2.0;
}

void RestingMemory_hearth(benchmark::State& state) {
  const MemoryReport& m = DemoMemory();
  if (!m.ok) return state.SkipWithError("hearth did not report its memory");
  for (auto _ : state) state.SetIterationTime(m.rss / (1 << 20));
  state.counters["rss_bytes"] = m.rss;
  state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(StartupToInit2k_baseline)->Name("StartupToInit2k/baseline")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StartupToInit2k_hearth)->Name("StartupToInit2k/hearth")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(RestingMemory_baseline)->Name("RestingMemory/baseline")->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(RestingMemory_hearth)->Name("RestingMemory/hearth")->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
