/*
 * Pins down the JSON text that MsgBridge builders produce and how Dic reads such text back.
 * Builders are filled through chained Add, Mod and Del calls and rendered by Json, mostly compared
 * with an exact string so that member order and number format count too. Nested builders are held
 * by reference, which is why later changes show up in the outer text and why a cycle is possible.
 */
#include "client/script/MsgBridge.h"

#include <gtest/gtest.h>

namespace hearth {
namespace {

TEST(MsgBridgeTest, MembersKeepInsertionOrderAndSkipMissingValues) {
  auto b = MsgBridge::Builder();
  b->Add("zeta", int64_t{1}).Add("a", std::nullopt).Add("alpha", std::string("x")).Add("mid", true);
  EXPECT_EQ(b->Json(), R"({"zeta":1,"alpha":"x","mid":true})");
  // Mod replaces zeta where it stands and appends new, which did not exist. Deleting a key that is
  // absent is allowed and does nothing.
  b->Mod("zeta", 2.5).Mod("new", int64_t{-7}).Del("alpha").Del("absent");
  EXPECT_EQ(b->Json(), R"({"zeta":2.5,"mid":true,"new":-7})");
  EXPECT_EQ(b->Dec().size(), 3u);
}

TEST(MsgBridgeTest, AddingAKeyTwiceIsAnErrorButModReplaces) {
  auto b = MsgBridge::Builder();
  b->Add("b", int64_t{1});
  EXPECT_THROW(b->Add("b", int64_t{2}), std::logic_error);
  b->Mod("b", std::nullopt);  // nothing to set: unchanged
  EXPECT_EQ(b->Json(), R"({"b":1})");
}

TEST(MsgBridgeTest, ListsNestBuildersByReference) {
  auto inner = MsgBridge::Builder();
  inner->Add("x", int64_t{1});
  auto list = MsgBridge::ListBuilder();
  list->Add(MsgValue(inner)).Add(MsgValue(int64_t{2})).Add(std::nullopt);
  inner->Add("y", std::string("later"));  // appended by reference
  EXPECT_EQ(list->Json(), R"([{"x":1,"y":"later"},2])");
  EXPECT_EQ(MsgBridge::ListBuilder()->Json(), "[]");
  EXPECT_EQ(MsgBridge::Builder()->Json(), "{}");
}

TEST(MsgBridgeTest, ABuilderNestedInItselfEnds) {
  auto b = MsgBridge::Builder();
  b->Add("me", MsgValue(b));
  const std::string json = b->Json();
  // The text opens with nested copies of the builder, and a null is written where the nesting is
  // cut off, so Json returns instead of recursing forever.
  EXPECT_EQ(json.rfind("{\"me\":{\"me\":", 0), 0u);
  EXPECT_NE(json.find("null"), std::string::npos);
  b->Del("me");  // breaks the cycle so the builder can be freed
}

TEST(MsgBridgeTest, KeysAreEscapedAndModKeepsThePosition) {
  auto b = MsgBridge::Builder();
  b->Add("a\"b", int64_t{1}).Add("c", int64_t{2}).Mod("a\"b", std::string("long replacement text"));
  EXPECT_EQ(b->Json(), R"({"a\"b":"long replacement text","c":2})");
}

TEST(MsgBridgeTest, TextIsEscapedAsJson) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f", R"("\u0001\u001f")"},
      {"中文 ✓", "\"中文 ✓\""},
  };
  for (const auto& c : cases) {
    auto b = MsgBridge::Builder();
    b->Add("k", c.in);
    EXPECT_EQ(b->Json(), "{\"k\":" + c.out + "}");
    // The text reads back as the same bytes.
    auto parsed = nlohmann::json::parse(b->Json());
    EXPECT_EQ(parsed["k"].get<std::string>(), c.in);
  }
}

TEST(MsgBridgeTest, NumbersKeepTheirKind) {
  auto b = MsgBridge::Builder();
  // The integer is 2^53 + 1, which a double cannot hold, so it would change if it passed through
  // one. JSON has no NaN, hence null.
  b->Add("i", int64_t{9007199254740993}).Add("d", 1.0).Add("f", 0.1).Add("nan", std::nan(""));
  EXPECT_EQ(b->Json(), R"({"i":9007199254740993,"d":1.0,"f":0.1,"nan":null})");
  // The ordered type keeps b before a; plain nlohmann::json would sort the keys.
  auto rec = nlohmann::ordered_json{{"b", 2}, {"a", 1}};
  auto c = MsgBridge::Builder();
  c->Add("record", MsgValue(rec));
  EXPECT_EQ(c->Json(), R"({"record":{"b":2,"a":1}})");
}

TEST(MsgBridgeTest, DicParsesObjectTextOnly) {
  // No text, an array and malformed text all give an empty result rather than an exception.
  EXPECT_FALSE(MsgBridge::Dic(std::nullopt).has_value());
  EXPECT_FALSE(MsgBridge::Dic(std::string("[1]")).has_value());
  EXPECT_FALSE(MsgBridge::Dic(std::string("{bad")).has_value());
  auto d = MsgBridge::Dic(std::string(R"({"b":1,"a":{"c":[1,2]}})"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->begin().key(), "b");
  EXPECT_EQ((*d)["a"]["c"][1], 2);
}

}  // namespace
}  // namespace hearth
