#include <gtest/gtest.h>

#include "lib/luamods/tests/LuaModsFixture.h"

namespace {

void ExpectAllPass(const char* script) {
  auto results = luamods::test::RunScript(script);
  ASSERT_FALSE(results.empty()) << script << " returned no cases";
  for (const auto& r : results) EXPECT_EQ(r.error, "") << script << ": case " << r.name;
}

TEST(Pb, Codec) { ExpectAllPass("pb_codec.lua"); }
TEST(Pb, Wire) { ExpectAllPass("pb_wire.lua"); }

}  // namespace
