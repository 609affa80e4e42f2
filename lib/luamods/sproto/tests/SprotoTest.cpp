// The sproto modules tested from the Lua scripts of tests/data/ (run by the
// shared case runner in a fresh state with the sproto modules preloaded).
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
#include "lib/luamods/tests/LuaCaseRunner.h"

namespace {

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

void ExpectAllPass(const char* script) { luamods::test::ExpectAllCasesPass(NewState(), std::string("tests/data/") + script); }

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
