// Bound calls from Lua against hand-written lua_CFunctions doing the same
// work. Each iteration runs one Lua chunk that makes 1,000 calls, so the
// figures are the whole script loop, as games pay it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "lib/luabind/Class.h"
#include "lib/luabind/State.h"

namespace {

struct Scaler {
  double factor = 2;
  double Scale(double x) const { return x * factor; }
  static double Twice(double x) { return x * 2; }
};

// The same class with a property as well: its __index is a function.
struct Body {
  double factor = 2;
  double Scale(double x) const { return x * factor; }
};

LUABIND_REGISTER(BenchTypes) {
  luabind::Class<Scaler>("Bench.Scaler")
      .Constructor<>()
      .Method<&Scaler::Scale>("Scale")
      .StaticMethod<&Scaler::Twice>("Twice");
  luabind::Class<Body>("Bench.Body").Constructor<>().Method<&Body::Scale>("Scale").Field<&Body::factor>("factor");
}

// ---- raw baselines

int RawTwice(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) * 2);
  return 1;
}

int RawScale(lua_State* L) {
  auto* s = static_cast<Scaler*>(luaL_checkudata(L, 1, "RawScaler"));
  lua_pushnumber(L, s->Scale(luaL_checknumber(L, 2)));
  return 1;
}

int RawFactor(lua_State* L) {
  auto* s = static_cast<Scaler*>(luaL_checkudata(L, 1, "RawScaler"));
  lua_pushnumber(L, s->factor);
  return 1;
}

// Index for the raw "with properties" object: methods first, then the field.
int RawIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TNIL) return 1;
  if (lua_type(L, 2) == LUA_TSTRING && std::string(lua_tostring(L, 2)) == "factor") return RawFactor(L);
  lua_pushnil(L);
  return 1;
}

void InstallRaw(lua_State* L, bool withIndexFunction) {
  lua_newtable(L);
  lua_pushcfunction(L, RawTwice);
  lua_setfield(L, -2, "Twice");
  lua_setglobal(L, "Raw");
  luaL_newmetatable(L, "RawScaler");
  lua_newtable(L);
  lua_pushcfunction(L, RawScale);
  lua_setfield(L, -2, "Scale");
  if (withIndexFunction) lua_pushcclosure(L, RawIndex, 1);
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  new (lua_newuserdatauv(L, sizeof(Scaler), 0)) Scaler();
  luaL_setmetatable(L, "RawScaler");
  lua_setglobal(L, "rawObj");
}

void RunLoop(benchmark::State& st, luabind::State& lua, const char* body) {
  std::string code = std::string("local s = 0\n") + body;
  lua.DoString("function __bench() " + code + " return s end");
  luabind::FunctionRef fn = lua.GetGlobalFunction("__bench");
  for (auto _ : st) {
    luabind::CallResult r = fn.Call();
    if (!r.ok) {
      st.SkipWithError(r.error.c_str());
      break;
    }
  }
  st.SetItemsProcessed(st.iterations() * 1000);
}

void Setup(luabind::State& lua, bool indexFunction) {
  InstallRaw(lua.Handle(), indexFunction);
  lua.DoString("obj = CS.Bench.Scaler(); body = CS.Bench.Body()");
}

// A bound function held in a local, against a raw lua_CFunction in a local.
void BoundCall_baseline(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, false);
  RunLoop(st, lua, "local f = Raw.Twice for i = 1, 1000 do s = s + f(i) end");
}
void BoundCall_hearth(benchmark::State& st) {
  st.counters["limit"] = 1.5;  // a bound call costs at most 1.5x the raw C function
  luabind::State lua;
  Setup(lua, false);
  RunLoop(st, lua, "local f = CS.Bench.Scaler.Twice for i = 1, 1000 do s = s + f(i) end");
}

// CS.X.F(x) through the class table every call.
void BoundStaticCall_baseline(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, false);
  lua.DoString("CSRaw = { Bench = { Scaler = Raw } }");
  RunLoop(st, lua, "for i = 1, 1000 do s = s + CSRaw.Bench.Scaler.Twice(i) end");
}
void BoundStaticCall_hearth(benchmark::State& st) {
  st.counters["limit"] = 1.5;  // a bound call costs at most 1.5x the raw C function
  luabind::State lua;
  Setup(lua, false);
  RunLoop(st, lua, "for i = 1, 1000 do s = s + CS.Bench.Scaler.Twice(i) end");
}

// obj:Method(x) on a class with methods only.
void BoundMethodCall_baseline(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, false);
  RunLoop(st, lua, "local o = rawObj for i = 1, 1000 do s = s + o:Scale(i) end");
}
void BoundMethodCall_hearth(benchmark::State& st) {
  st.counters["limit"] = 1.5;  // a bound call costs at most 1.5x the raw C function
  luabind::State lua;
  Setup(lua, false);
  RunLoop(st, lua, "local o = obj for i = 1, 1000 do s = s + o:Scale(i) end");
}

// obj:Method(x) on a class that also has properties (function __index on both sides).
void BoundMethodCallWithProperties_baseline(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, true);
  RunLoop(st, lua, "local o = rawObj for i = 1, 1000 do s = s + o:Scale(i) end");
}
void BoundMethodCallWithProperties_hearth(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, true);
  RunLoop(st, lua, "local o = body for i = 1, 1000 do s = s + o:Scale(i) end");
}

// obj.field reads.
void BoundPropertyGet_baseline(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, true);
  RunLoop(st, lua, "local o = rawObj for i = 1, 1000 do s = s + o.factor end");
}
void BoundPropertyGet_hearth(benchmark::State& st) {
  luabind::State lua;
  Setup(lua, true);
  RunLoop(st, lua, "local o = body for i = 1, 1000 do s = s + o.factor end");
}

// Native -> Lua: FunctionRef::Call with one number, against lua_pcall by hand.
void NativeToLuaCall_baseline(benchmark::State& st) {
  luabind::State lua;
  lua.DoString("function f(x) return x end");
  lua_State* L = lua.Handle();
  for (auto _ : st) {
    lua_getglobal(L, "f");
    lua_pushnumber(L, 1.5);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
  }
}
void NativeToLuaCall_hearth(benchmark::State& st) {
  luabind::State lua;
  lua.DoString("function f(x) return x end");
  luabind::FunctionRef f = lua.GetGlobalFunction("f");
  for (auto _ : st) benchmark::DoNotOptimize(f.Call(1.5).ok);
}

}  // namespace

BENCHMARK(BoundCall_baseline)->Name("BoundCall/baseline");
BENCHMARK(BoundCall_hearth)->Name("BoundCall/hearth");
BENCHMARK(BoundStaticCall_baseline)->Name("BoundStaticCall/baseline");
BENCHMARK(BoundStaticCall_hearth)->Name("BoundStaticCall/hearth");
BENCHMARK(BoundMethodCall_baseline)->Name("BoundMethodCall/baseline");
BENCHMARK(BoundMethodCall_hearth)->Name("BoundMethodCall/hearth");
BENCHMARK(BoundMethodCallWithProperties_baseline)->Name("BoundMethodCallWithProperties/baseline");
BENCHMARK(BoundMethodCallWithProperties_hearth)->Name("BoundMethodCallWithProperties/hearth");
BENCHMARK(BoundPropertyGet_baseline)->Name("BoundPropertyGet/baseline");
BENCHMARK(BoundPropertyGet_hearth)->Name("BoundPropertyGet/hearth");
BENCHMARK(NativeToLuaCall_baseline)->Name("NativeToLuaCall/baseline");
BENCHMARK(NativeToLuaCall_hearth)->Name("NativeToLuaCall/hearth");

BENCHMARK_MAIN();
