// The one-pass cleaning gives exactly what the regular-expression replacement
// gives. std::regex's dot also stops at a carriage return, so the pattern's
// dot (any character but a line feed) is spelled [^\n] here.
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "client/data/CSharpLuaTable.h"
#include "client/data/TextRules.h"

namespace hearth {
namespace {

std::string ByRegex(const std::string& text) {
  static const std::regex re(R"(--[^\n]*\[\[[\S\s]+\]\]|--[^\n]*\n|[\n\r\t\s])");
  return std::regex_replace(text, re, "");
}

TEST(CleanEquivalence, TableOfCases) {
  const std::string cases[] = {
      "",
      "a = 1,\n",
      "a=1, -- note\nb=2,",
      "a=1, -- note",
      "-- [[ x ]] y ]] z",
      "--[[a]]",
      "--[[]]",
      "--[[]]]",
      "--[[x\n]]b\n]]c",
      "--x[[\n]]",
      "--[[ no close\nb=1,\n",
      "----\n",
      "---",
      "a--b--c\n--d",
      "\"x--y\",\nb=2,",
      "\r\n\t \v\f",
      "a\r--b\rc\nd",
      "--a\n--b [[c]] d\ne",
      "x --[[ one ]] y --[[ two ]] z",
      "[[ --]] \n",
      "- - -\n--",
      "--[[\n]]",
      "--[[a]\n]",
      "a=\"--[[\",b=\"]]\",c=1,",
  };
  for (auto& c : cases) EXPECT_EQ(textrules::CleanLuaText(c), ByRegex(c)) << "case: " << c;
}

TEST(CleanEquivalence, RandomTextsOfTheMeaningfulCharacters) {
  std::mt19937 rng(20261223);
  const char alphabet[] = "--[[]]\n\r\t \v\fab\",";
  for (int i = 0; i < 3000; ++i) {
    std::string s(rng() % 48, ' ');
    for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    ASSERT_EQ(textrules::CleanLuaText(s), ByRegex(s)) << "case: " << s;
  }
}

// Long runs with few hyphens take the sixteen-bytes-at-a-time path; the bytes
// next to the white-space range (\x08, \x0E, '!') must stay.
TEST(CleanEquivalence, RandomLongTextsWithRareComments) {
  std::mt19937 rng(5);
  const std::string alphabet = std::string("ab=,{}\"[] \t\n\r\v\f\x01\x08\x0E\x1F!~\xC3\xA9", 23);
  for (int i = 0; i < 1500; ++i) {
    std::string s(rng() % 200, ' ');
    for (auto& c : s) c = rng() % 64 == 0 ? '-' : alphabet[rng() % alphabet.size()];
    ASSERT_EQ(textrules::CleanLuaText(s), ByRegex(s)) << "case: " << s;
  }
}

TEST(CleanEquivalence, UnicodeWhiteSpaceGoesAndOtherCharactersStay) {
  // U+00A0, U+0085, U+1680, U+2000, U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  const std::string spaces = "\xC2\xA0\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
                             "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  EXPECT_EQ(textrules::CleanLuaText("a" + spaces + "b"), "ab");
  // U+200B (zero width space) and U+00E9 are not white space.
  EXPECT_EQ(textrules::CleanLuaText("a\xE2\x80\x8B\xC3\xA9"), "a\xE2\x80\x8B\xC3\xA9");
  EXPECT_EQ(textrules::CleanLuaText("\xC2"), "\xC2");  // a cut sequence stays as it is
}

TEST(CleanEquivalence, LongLastLineOfHyphensStaysLinear) {
  std::string s(2000000, '-');
  EXPECT_EQ(textrules::CleanLuaText(s), s);
}

}  // namespace
}  // namespace hearth
