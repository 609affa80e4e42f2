// "ffi" call cost: strlen through ffi.C against the same call through a
// hand-written Lua C function, both called from a Lua loop in one state.
#include <benchmark/benchmark.h>

#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luamods/LuaMods.h"

namespace {

int HandStrlen(lua_State* L) {
  const char* s = luaL_checkstring(L, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(std::strlen(s)));
  return 1;
}

lua_State* CallState() {
  static lua_State* L = [] {
    lua_State* s = luaL_newstate();
    luaL_openlibs(s);
    luaL_requiref(s, "ffi", &luaopen_ffi, 1);
    lua_settop(s, 0);
    lua_newtable(s);
    lua_pushcfunction(s, HandStrlen);
    lua_setfield(s, -2, "strlen");
    lua_setglobal(s, "hand");
    const char* loops = R"lua(
      ffi.cdef "size_t strlen(const char *);"
      local C, hand = ffi.C, hand
      local text = "a line of text of a usual length"
      function HAND_LOOP(n)
        local total = 0
        for _ = 1, n do total = total + hand.strlen(text) end
        return total
      end
      function FFI_LOOP(n)
        local total = 0
        for _ = 1, n do total = total + C.strlen(text) end
        return total
      end)lua";
    if (luaL_dostring(s, loops) != LUA_OK) std::abort();
    return s;
  }();
  return L;
}

constexpr int kCallsPerIteration = 10000;

void RunLoop(benchmark::State& state, const char* fn, double limit) {
  lua_State* L = CallState();
  for (auto _ : state) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, kCallsPerIteration);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
  state.counters["limit"] = limit;
}

void BM_StrlenBaseline(benchmark::State& state) { RunLoop(state, "HAND_LOOP", 3.0); }
void BM_StrlenHearth(benchmark::State& state) { RunLoop(state, "FFI_LOOP", 3.0); }

}  // namespace

BENCHMARK(BM_StrlenBaseline)->Name("FfiStrlenCall/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrlenHearth)->Name("FfiStrlenCall/hearth")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
