// The matcher against the plain model of the masking rules (MatcherModel.h):
// hand-picked cases, random word lists and texts, and allocation behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/text/AhoCorasickTool.h"
#include "client/text/tests/MatcherModel.h"

// Counts heap allocations, to show that a warmed-up search makes none.
static size_t g_allocations = 0;
void* operator new(size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace hearth {
namespace {

using model::ModelMatcher;

AhoCorasickTool Tool(const std::vector<std::string>& words) {
  AhoCorasickTool t;
  t.AddKeywords(words);
  t.BuildFailureLinks();
  return t;
}

TEST(AhoCorasickToolTest, MasksLikeTheModelOnHandPickedCases) {
  struct Case {
    std::vector<std::string> words;
    std::string text, masked;
  };
  const Case cases[] = {
      {{"a", "ab", "bab"}, "abab", "****"},
      {{"bad"}, "bad bad, badly", "*** ***, ***ly"},
      {{"bad"}, "BAD Bad bad", "BAD Bad ***"},
      {{"傻瓜", "瓜子"}, "你是傻瓜子吗", "你是**子吗"},          // longer first is not "union of matches"
      {{"abc", "cd"}, "abcd", "***d"},                            // cd lost to the earlier mask
      {{"ab", "ca"}, "abcab", "**c**"},                           // one pass per word over every occurrence
      {{"ca", "ab"}, "abcab", "**c**"},
      {{"aa"}, "aaaaa", "****a"},                                 // non-overlapping, left to right
      {{"😀"}, "hi😀!", "hi**!"},                                 // astral: two units, two asterisks
      {{"a😀b"}, "xa😀by", "x****y"},
      {{"草", "草泥"}, "草泥马 草", "**马 *"},
      {{"a*"}, "aa*", "a**"},                                     // one pass: the new "a*" stays
      {{"a*", "a*"}, "aa*", "***"},                               // listed twice: a second pass
      {{"**"}, "a**b", "a**b"},
      {{"x", "*x"}, "*xx", "***"},
      {{"b*", "ab"}, "abb*", "****"},                             // ab masks first, b* still occurs after it
      {{}, "nothing here", "nothing here"},
      {{"", "x"}, "xyx", "*y*"},                                  // empty words skipped
      {{"word"}, "", ""},
  };
  for (const Case& c : cases) {
    AhoCorasickTool t = Tool(c.words);
    ModelMatcher model(c.words);
    EXPECT_EQ(model.Search(c.text), c.masked) << c.text;
    EXPECT_EQ(t.Search(c.text), model.Search(c.text)) << c.text;
  }
}

TEST(AhoCorasickToolTest, FindReportsEveryMatchByEndPositionInOutputOrder) {
  AhoCorasickTool t = Tool({"a", "ab", "bab"});
  using P = std::pair<std::string, int32_t>;
  EXPECT_EQ(t.Find("abab"), (std::vector<P>{{"a", 0}, {"ab", 0}, {"a", 2}, {"bab", 1}, {"ab", 2}}));
  EXPECT_TRUE(t.Find("").empty());
  AhoCorasickTool dup = Tool({"ok", "ok"});
  EXPECT_EQ(dup.Find("ok"), (std::vector<P>{{"ok", 0}, {"ok", 0}}));
  AhoCorasickTool astral = Tool({"😀x"});
  EXPECT_EQ(astral.Find("😀😀x"), (std::vector<P>{{"😀x", 2}}));  // indices in UTF-16 units
}

TEST(AhoCorasickToolTest, ReusesItsAnswerAndLinksLazily) {
  AhoCorasickTool t;
  t.AddKeywords({"cat"});
  EXPECT_EQ(t.Search("a cat"), "a ***");  // not linked yet: links on first use
  t.AddKeywords({"dog"});
  EXPECT_EQ(t.Search("cat dog"), "*** ***");
  const std::string& first = t.Search("cat and dog");
  EXPECT_EQ(t.Search(first), "*** and ***");  // searching its own previous answer
  EXPECT_EQ(t.Search("no match"), "no match");
}

TEST(AhoCorasickToolTest, InvalidUtf8ReadsAsReplacementCharacters) {
  AhoCorasickTool t = Tool({"bad", "\xEF\xBF\xBD"});
  EXPECT_EQ(t.Search(std::string("ok\xFF!")), "ok*!");  // the bad byte reads as U+FFFD, a word here
  AhoCorasickTool plain = Tool({"bad"});
  EXPECT_EQ(plain.Search(std::string("bad\xC3")), "***\xEF\xBF\xBD");
  EXPECT_EQ(plain.Search(std::string("\xE4\xBD")), "\xEF\xBF\xBD");
}

TEST(AhoCorasickToolTest, WarmSearchAllocatesNothing) {
  std::vector<std::string> words;
  for (int i = 0; i < 500; ++i) words.push_back("w" + std::to_string(i * 7));
  words.push_back("傻瓜");
  words.push_back("😀x");
  AhoCorasickTool t = Tool(words);
  std::string text;
  for (int i = 0; i < 300; ++i) text += "say w" + std::to_string(i * 3) + " 傻瓜 😀x ok ";
  const std::string first = t.Search(text);
  size_t before = g_allocations;
  const std::string& again = t.Search(text);
  EXPECT_EQ(g_allocations, before);
  EXPECT_EQ(again, first);
  EXPECT_NE(first.find(" ** *** ok "), std::string::npos);
}

// Random word lists and texts from small alphabets, so that words overlap,
// repeat and contain one another.
TEST(AhoCorasickToolTest, AgreesWithTheModelOnRandomWordListsAndTexts) {
  const std::vector<std::string> alphabets[] = {
      {"a", "b", "c", "*"},
      {"傻", "瓜", "子", "你", "*"},
      {"a", "B", "😀", "🐱", "草", "*", " "},
      {"x", "y", "\xF0\x9F\x98\x80", "é", "泥"},
  };
  std::mt19937 rng(20261223);
  int compared = 0;
  for (int round = 0; round < 12000; ++round) {
    const auto& abc = alphabets[round % 4];
    auto pick = [&](int maxLen, int minLen) {
      std::string s;
      int len = minLen + static_cast<int>(rng() % (maxLen - minLen + 1));
      for (int i = 0; i < len; ++i) s += abc[rng() % abc.size()];
      return s;
    };
    std::vector<std::string> words;
    // Mostly a few words; now and then a crowd, so states get many children.
    int nWords = static_cast<int>(round % 10 == 9 ? 20 + rng() % 40 : rng() % 7);
    for (int i = 0; i < nWords; ++i) words.push_back(pick(4, 0));
    if (nWords && rng() % 4 == 0) words.push_back(words[rng() % words.size()]);  // repeated word
    AhoCorasickTool tool = Tool(words);
    ModelMatcher model(words);
    for (int k = 0; k < 3; ++k) {
      std::string text = pick(24, 0);
      ASSERT_EQ(tool.Search(text), model.Search(text)) << "round " << round << " text " << text;
      ASSERT_EQ(tool.Find(text), model.Find(text)) << "round " << round;
      ++compared;
    }
  }
  EXPECT_GE(compared, 30000);
}

// Large symbol sets, as a real word list has: three-byte characters from a
// wide pool, a character that starts dozens of words, Latin words and emoji,
// so the fast paths (signatures, sorted child lists, the three-byte table)
// are the ones deciding.
TEST(AhoCorasickToolTest, AgreesWithTheModelOnLargeAlphabets) {
  std::mt19937 rng(77);
  auto utf8 = [](uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  };
  std::vector<std::string> pool;
  for (int i = 0; i < 400; ++i) pool.push_back(utf8(0x4E00 + static_cast<uint32_t>(rng() % 0x5000)));
  for (char c = 'a'; c <= 'z'; ++c) pool.push_back(std::string(1, c));
  for (uint32_t e = 0; e < 6; ++e) pool.push_back(utf8(0x1F600 + e));
  auto pick = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += pool[rng() % pool.size()];
    return s;
  };
  std::vector<std::string> words;
  for (int i = 0; i < 1500; ++i) words.push_back(pick(1 + static_cast<int>(rng() % 4)));
  for (int i = 0; i < 60; ++i) words.push_back(pool[0] + pick(1 + static_cast<int>(rng() % 2)));  // a crowded state
  AhoCorasickTool tool = Tool(words);
  ModelMatcher model(words);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 600) {
      const unsigned k = rng() % 10;
      if (k < 5) text += pick(1 + static_cast<int>(rng() % 6));
      else if (k < 7) text += words[rng() % words.size()];
      else if (k < 8) text += pool[0] + pick(1);
      else if (k < 9) text += " ";
      else text += "\xC3\xA9\n";  // a two-byte character, then a unit in no word
    }
    ASSERT_EQ(tool.Search(text), model.Search(text)) << "round " << round;
    ASSERT_EQ(tool.Find(text), model.Find(text)) << "round " << round;
  }
}

}  // namespace
}  // namespace hearth
