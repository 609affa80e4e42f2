#include <gtest/gtest.h>

#include "lib/luamods/tests/LuaModsFixture.h"

namespace {

void ExpectAllPass(const char* script) {
  auto results = luamods::test::RunScript(script);
  ASSERT_FALSE(results.empty()) << script << " returned no cases";
  for (const auto& r : results) EXPECT_EQ(r.error, "") << script << ": case " << r.name;
}

TEST(RapidJson, Codec) { ExpectAllPass("rapidjson_codec.lua"); }
TEST(RapidJson, Document) { ExpectAllPass("rapidjson_document.lua"); }
TEST(RapidJson, InteropWithCjson) { ExpectAllPass("rapidjson_interop.lua"); }

}  // namespace
