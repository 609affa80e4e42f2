#include <gtest/gtest.h>

#include "lib/luamods/tests/LuaModsFixture.h"

namespace {

void ExpectAllPass(const char* script) {
  luamods::test::ExpectAllCasesPass(luamods::test::NewState(), std::string("tests/data/") + script);
}

TEST(Pb, Codec) { ExpectAllPass("pb_codec.lua"); }
TEST(Pb, Wire) { ExpectAllPass("pb_wire.lua"); }

}  // namespace
