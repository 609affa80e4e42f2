#include <gtest/gtest.h>

#include "lib/luamods/tests/LuaModsFixture.h"

namespace {

void ExpectAllPass(const char* script) {
  luamods::test::ExpectAllCasesPass(luamods::test::NewState(), std::string("tests/data/") + script);
}

TEST(RapidJson, Codec) { ExpectAllPass("rapidjson_codec.lua"); }
TEST(RapidJson, Document) { ExpectAllPass("rapidjson_document.lua"); }
TEST(RapidJson, InteropWithCjson) { ExpectAllPass("rapidjson_interop.lua"); }

}  // namespace
