// Runs the Lua test scripts of tests/data/: each returns a table of named
// case functions, run in name order in a fresh state with the sproto
// modules preloaded; a failing case reports its name and Lua error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lib/luamods/LuaMods.h"
#include "lib/luamods/sproto/SprotoPack.h"

namespace {

struct CaseResult {
  std::string name;
  std::string error;
};

lua_State* NewState() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
  lua_pushcfunction(L, &luaopen_sproto_core);
  lua_setfield(L, -2, "sproto.core");
  lua_pushcfunction(L, &luaopen_sproto);
  lua_setfield(L, -2, "sproto");
  lua_pushcfunction(L, &luaopen_sprotoparser);
  lua_setfield(L, -2, "sprotoparser");
  lua_pop(L, 1);
  return L;
}

std::vector<CaseResult> RunScript(const std::string& script) {
  std::vector<CaseResult> results;
  lua_State* L = NewState();
  std::string path = "tests/data/" + script;
  if (luaL_loadfile(L, path.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
    results.push_back({script, lua_tostring(L, -1)});
    lua_close(L);
    return results;
  }
  if (!lua_istable(L, 1)) {
    results.push_back({script, "the script did not return a table of cases"});
    lua_close(L);
    return results;
  }
  lua_newtable(L);
  int names = lua_gettop(L);
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_rawseti(L, names, ++n);
  }
  lua_getglobal(L, "table");
  lua_getfield(L, -1, "sort");
  lua_pushvalue(L, names);
  lua_call(L, 1, 0);
  lua_settop(L, names);
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, names, i);
    std::string name = lua_tostring(L, -1);
    lua_gettable(L, 1);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    lua_insert(L, -2);
    int base = lua_gettop(L) - 1;
    std::string error;
    if (lua_pcall(L, 0, 0, base) != LUA_OK) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object)";
    lua_settop(L, base - 1);
    results.push_back({name, error});
  }
  lua_close(L);
  return results;
}

void ExpectAllPass(const char* script) {
  auto results = RunScript(script);
  ASSERT_FALSE(results.empty()) << script << " returned no cases";
  for (const auto& r : results) EXPECT_EQ(r.error, "") << script << ": case " << r.name;
}

TEST(Sproto, Parser) { ExpectAllPass("sproto_parser.lua"); }
TEST(Sproto, Codec) { ExpectAllPass("sproto_codec.lua"); }
TEST(Sproto, Pack) { ExpectAllPass("sproto_pack.lua"); }
TEST(Sproto, Rpc) { ExpectAllPass("sproto_rpc.lua"); }
TEST(Sproto, Core) { ExpectAllPass("sproto_core.lua"); }

// A schema saved in a slot by one Lua state serves another after the first
// state is closed.
TEST(Sproto, SavedSchemaOutlivesItsState) {
  lua_State* a = NewState();
  ASSERT_EQ(luaL_dostring(a, R"(
    local core = require "sproto.core"
    local sp = core.newproto(require("sprotoparser").parse ".P { name 0 : string  n 1 : integer }")
    core.saveproto(sp, 3)
  )"), LUA_OK) << lua_tostring(a, -1);
  lua_close(a);
  lua_State* b = NewState();
  ASSERT_EQ(luaL_dostring(b, R"(
    local sproto = require "sproto"
    local sp = sproto.sharenew(require("sproto.core").loadproto(3))
    local t = sp:decode("P", sp:encode("P", { name = "kept", n = 1 << 40 }))
    return t.name .. ":" .. t.n
  )"), LUA_OK) << lua_tostring(b, -1);
  EXPECT_STREQ(lua_tostring(b, -1), "kept:1099511627776");
  lua_close(b);
}

// Packing then unpacking gives the input back, padded with zeros to whole
// groups, for inputs that mix sparse, dense and partly dense groups.
TEST(SprotoPack, RoundTripsEveryGroupMix) {
  using namespace luamods::sproto;
  uint32_t seed = 12345;
  for (int round = 0; round < 400; ++round) {
    size_t n = size_t(round * 7 % 3000);
    std::vector<uint8_t> in(n);
    int density = round % 9;  // 0..8 non-zero bytes per 8 on average
    for (auto& b : in) {
      seed = seed * 1103515245 + 12345;
      b = (seed >> 16) % 8 < unsigned(density) ? uint8_t((seed >> 8) | 1) : 0;
    }
    std::vector<uint8_t> packed(PackBound(n));
    size_t pn = Pack(in.data(), n, packed.data());
    ASSERT_LE(pn, PackBound(n));
    long long un = Unpack(packed.data(), pn, nullptr, 0);
    ASSERT_EQ(un, (long long)((n + 7) / 8 * 8)) << "round " << round;
    std::vector<uint8_t> out(static_cast<size_t>(un));
    ASSERT_EQ(Unpack(packed.data(), pn, out.data(), out.size()), un);
    ASSERT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << "round " << round;
    for (size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
  }
}

}  // namespace
