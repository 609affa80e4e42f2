// The built-in Lua C modules against the reference costs the issue sets:
// rapidjson against lua-cjson on a 5 MB document (decode and encode), and
// pb decoding 100,000 small messages against lua-cjson decoding the same
// data as JSON.
#include <benchmark/benchmark.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
int luaopen_cjson(lua_State* L);
}

#include "lib/luamods/LuaMods.h"

namespace {

// One state holding both modules, the 5 MB JSON text in global TEXT and its
// decoded table in global DOC.
lua_State* JsonState() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "rapidjson", &luaopen_rapidjson, 1);
    luaL_requiref(s, "cjson", &luaopen_cjson, 1);
    lua_settop(s, 0);
    const char* build = R"(
      local rooms = {}
      local i = 0
      local parts = {}
      while true do
        i = i + 1
        rooms[i] = { id = i, name = "room \"" .. i .. "\" of the garden", owner = i % 3 == 0 and "ana" or "bo",
          pos = { x = i * 0.5, y = -i / 7, z = 12.25 }, tiles = { i, i + 1, i + 2, i * 3, 7, 8, 9, 10 },
          open = i % 2 == 0, price = 1234567 + i, note = "plain text that repeats for a while" }
        if i % 1000 == 0 and #cjson.encode(rooms) > 5 * 1024 * 1024 then break end
      end
      DOC = { version = 3, rooms = rooms }
      TEXT = cjson.encode(DOC)
    )";
    if (luaL_dostring(s, build) != LUA_OK) std::abort();
    return s;
  }();
  return L;
}

// Calls module.fn(global arg) and drops the result.
void Run(benchmark::State& state, const char* module, const char* fn, const char* arg, double limit) {
  lua_State* L = JsonState();
  lua_getglobal(L, module);
  lua_getfield(L, -1, fn);
  int f = lua_gettop(L);
  lua_getglobal(L, arg);
  int a = lua_gettop(L);
  size_t bytes = 0;
  lua_getglobal(L, "TEXT");
  bytes = lua_rawlen(L, -1);
  lua_pop(L, 1);
  for (auto _ : state) {
    lua_pushvalue(L, f);
    lua_pushvalue(L, a);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
    // A full collection walks the long-lived inputs too; it is not decode work.
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT);
    state.ResumeTiming();
  }
  lua_settop(L, 0);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.counters["limit"] = limit;
}

// At least 1.2x as fast as the baseline: a time ratio of at most 1/1.2.
constexpr double kJsonLimit = 1 / 1.2;

void BM_JsonDecodeBaseline(benchmark::State& s) { Run(s, "cjson", "decode", "TEXT", kJsonLimit); }
void BM_JsonDecodeHearth(benchmark::State& s) { Run(s, "rapidjson", "decode", "TEXT", kJsonLimit); }
void BM_JsonEncodeBaseline(benchmark::State& s) { Run(s, "cjson", "encode", "DOC", kJsonLimit); }
void BM_JsonEncodeHearth(benchmark::State& s) { Run(s, "rapidjson", "encode", "DOC", kJsonLimit); }

BENCHMARK(BM_JsonDecodeBaseline)->Name("JsonDecode5MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecodeHearth)->Name("JsonDecode5MB/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEncodeBaseline)->Name("JsonEncode5MB/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonEncodeHearth)->Name("JsonEncode5MB/hearth")->Unit(benchmark::kMillisecond);

// 100,000 small messages, as protobuf bytes (global PBS) in one state and
// as JSON (global JSONS) in another, so neither collector walks the other's
// inputs.
lua_State* MessageState(bool protobuf) {
  lua_State* s = luaL_newstate();
  luaL_openlibs(s);
  luaL_requiref(s, "cjson", &luaopen_cjson, 1);
  luaL_requiref(s, "pb", &luaopen_pb, 1);
  lua_settop(s, 0);
  const char* build = R"(
    local protobuf = ...
    local protoc = require "protoc"
    assert(protoc:load([[
      syntax = "proto3";
      message Pos { double x = 1; double y = 2; }
      message Actor { int64 id = 1; string name = 2; Pos pos = 3; bool active = 4; repeated int32 items = 5;
                      int32 level = 6; }
    ]], "bench.proto"))
    local out = {}
    for i = 1, 100000 do
      local m = { id = 1000000 + i, name = "actor" .. i, pos = { x = i * 0.25, y = -i * 0.5 }, active = i % 2 == 0,
                  items = { i % 7, i % 11, i % 13 }, level = i % 60 }
      out[i] = protobuf and pb.encode("Actor", m) or cjson.encode(m)
    end
    PBS, JSONS = out, out
    function DECODE_PB() local d = pb.decode for i = 1, #PBS do d("Actor", PBS[i]) end end
    function DECODE_JSON() local d = cjson.decode for i = 1, #JSONS do d(JSONS[i]) end end
  )";
  if (luaL_loadstring(s, build) != LUA_OK) std::abort();
  lua_pushboolean(s, protobuf);
  if (lua_pcall(s, 1, 0, 0) != LUA_OK) std::abort();
  lua_gc(s, LUA_GCCOLLECT);
  return s;
}

void RunGlobal(benchmark::State& state, const char* fn, double limit) {
  static lua_State* pbState = MessageState(true);
  static lua_State* jsonState = MessageState(false);
  lua_State* L = std::string(fn) == "DECODE_PB" ? pbState : jsonState;
  for (auto _ : state) {
    lua_getglobal(L, fn);
    if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT);
    state.ResumeTiming();
  }
  state.counters["limit"] = limit;
}

// At least 1.5x as fast as the baseline.
constexpr double kPbLimit = 1 / 1.5;

void BM_PbDecodeBaseline(benchmark::State& s) { RunGlobal(s, "DECODE_JSON", kPbLimit); }
void BM_PbDecodeHearth(benchmark::State& s) { RunGlobal(s, "DECODE_PB", kPbLimit); }

BENCHMARK(BM_PbDecodeBaseline)->Name("PbDecode100k/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PbDecodeHearth)->Name("PbDecode100k/hearth")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
