// A 1 KB JSON event payload built by the message bridge and passed to a Lua
// dispatcher, against the same text built with a plain string builder and
// passed with the raw Lua C API.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <string>

#include "client/script/LuaManager.h"
#include "client/script/MsgBridge.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"

namespace {

constexpr int kMembers = 24;
const char* const kDispatcher = "function D(key, json) n = (n or 0) + #json end";

std::string KeyOf(int i) { return "member_" + std::to_string(i); }
std::string ValueOf(int i) { return "a value of moderate length #" + std::to_string(i) + " \"q\""; }

struct Payload {
  std::string keys[kMembers];
  std::string values[kMembers];
  Payload() {
    for (int i = 0; i < kMembers; ++i) {
      keys[i] = KeyOf(i);
      values[i] = ValueOf(i);
    }
  }
};
const Payload& Data() {
  static Payload p;
  return p;
}

// Both sides use the client's own script state, so the Lua heap (and its
// garbage collection) is the same; only the building and calling differ.
hearth::LuaManager* Manager() {
  static hearth::LuaManager* lua = [] {
    engine::Log::SetConsoleEnabled(false);
    engine::ApplicationOptions o;
    o.dataPath = "/tmp";
    o.persistentDataPath = "/tmp/hearth_bench_writable";
    engine::Application::Configure(o);
    engine::Application::SetPlaying(true);
    hearth::LuaManager* m = hearth::LuaManager::Instance();
    m->InitLuaEnv();
    m->SafeDoString(kDispatcher);
    m->SetDispathcLuaEventFunc(m->LuaEnv()->GetGlobalFunction("D"));
    return m;
  }();
  return lua;
}

void BM_Baseline(benchmark::State& state) {
  lua_State* L = Manager()->LuaEnv()->Handle();
  lua_getglobal(L, "D");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  const Payload& p = Data();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string json;
    json.reserve(256);
    json.push_back('{');
    for (int i = 0; i < kMembers; ++i) {
      if (i) json.push_back(',');
      hearth::AppendJsonString(json, p.keys[i]);
      json.push_back(':');
      if (i % 4 == 3) json.append(std::to_string(i * 1000));
      else hearth::AppendJsonString(json, p.values[i]);
    }
    json.push_back('}');
    bytes = json.size();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushstring(L, "EVENT");
    lua_pushlstring(L, json.data(), json.size());
    if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["limit"] = 1.5;
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void BM_Hearth(benchmark::State& state) {
  hearth::LuaManager* lua = Manager();
  const Payload& p = Data();
  size_t bytes = 0;
  for (auto _ : state) {
    auto b = hearth::MsgBridge::Builder();
    for (int i = 0; i < kMembers; ++i) {
      if (i % 4 == 3) b->Add(p.keys[i], int64_t{i * 1000});
      else b->Add(p.keys[i], p.values[i]);
    }
    std::string json = b->Json();
    bytes = json.size();
    lua->DispathcLuaEvent("EVENT", json);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["limit"] = 1.5;
}

BENCHMARK(BM_Baseline)->Name("JsonEventDispatch/baseline");
BENCHMARK(BM_Hearth)->Name("JsonEventDispatch/hearth");

}  // namespace

BENCHMARK_MAIN();
