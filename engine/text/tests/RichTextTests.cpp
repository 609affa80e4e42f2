// Rich-text markup: which tags take effect, which are shown literally, and
// the styles and links the characters end up with.
#include <gtest/gtest.h>

#include "engine/text/LineBreak.h"
#include "engine/text/RichText.h"
#include "engine/text/Utf8.h"

using namespace engine;
using namespace engine::text;

namespace {

std::string Visible(const ParsedText& p) { return ToUtf8(p.chars.data(), p.chars.size()); }

const CharStyle& StyleAt(const ParsedText& p, size_t i) { return p.styles[p.styleOf.at(i)]; }

}  // namespace

TEST(RichText, VisibleTextOfTagsTable) {
  struct Case {
    const char* source;
    const char* visible;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"<b>bold</b>", "bold"},
      {"<B>upper</B>", "upper"},
      {"<color=#ff0000>red</color>", "red"},
      {"<color=\"blue\">x</color>", "x"},
      {"<#00ff00>g</color>", "g"},
      {"<size=40>a</size><size=150%>b</size><size=+4>c</size><size=1.5em>d</size>", "abcd"},
      {"<i><u><s>all</s></u></i>", "all"},
      {"<line-height=150%>l1\nl2", "l1\nl2"},
      {"<align=center>mid", "mid"},
      {"<link=12>here</link>", "here"},
      {"a<br>b", "a\nb"},
      // Unknown tags, bad values, unbalanced tags stay literal.
      {"<foo>x</foo>", "<foo>x</foo>"},
      {"<color=nothex>x</color>", "<color=nothex>x</color>"},
      {"<size=abc>x</size>", "<size=abc>x</size>"},
      {"<b>never closed", "<b>never closed"},
      {"closed only</b>", "closed only</b>"},
      {"<b>one</b></b>", "one</b>"},
      {"a < b > c", "a < b > c"},
      {"1 <2", "1 <2"},
      {"<", "<"},
      {"<>", "<>"},
      {"</>", "</>"},
      {"<b", "<b"},
      {"<b=1>x</b>", "<b=1>x</b>"},
      {"<sprite>", "<sprite>"},
      {"</sprite>", "</sprite>"},
      {"<align=diagonal>x", "<align=diagonal>x"},
      {"</align>x", "</align>x"},
      {"<noparse><b>raw</b></noparse>", "<b>raw</b>"},
      {"<noparse>open", "<noparse>open"},
      // Mis-nested tags pair per kind, as renderers do.
      {"<b><i>x</b></i>", "x"},
  };
  ParsedText p;
  for (const Case& c : cases) {
    ParseRichText(c.source, true, p);
    EXPECT_EQ(Visible(p), c.visible) << c.source;
  }
}

TEST(RichText, RichTextOffKeepsEveryCharacter) {
  ParsedText p;
  ParseRichText("<b>x</b>", false, p);
  EXPECT_EQ(Visible(p), "<b>x</b>");
  EXPECT_FALSE(StyleAt(p, 3).bold);
}

TEST(RichText, StylesFollowTheTags) {
  ParsedText p;
  ParseRichText("a<b>b<i>c</i></b><color=#11223344>d</color><u>e</u><s>f</s>", true, p);
  ASSERT_EQ(Visible(p), "abcdef");
  EXPECT_FALSE(StyleAt(p, 0).bold);
  EXPECT_TRUE(StyleAt(p, 1).bold);
  EXPECT_TRUE(StyleAt(p, 2).bold && StyleAt(p, 2).italic);
  EXPECT_TRUE(StyleAt(p, 3).hasColor);
  EXPECT_EQ(StyleAt(p, 3).color, (Color32{0x11, 0x22, 0x33, 0x44}));
  EXPECT_FALSE(StyleAt(p, 3).bold);
  EXPECT_TRUE(StyleAt(p, 4).underline);
  EXPECT_TRUE(StyleAt(p, 5).strike);
  EXPECT_FALSE(StyleAt(p, 5).underline);
}

TEST(RichText, NestedColoursAndSizesRestoreOnClose) {
  ParsedText p;
  ParseRichText("<color=red>r<color=blue>b</color>r</color>n", true, p);
  ASSERT_EQ(Visible(p), "rbrn");
  EXPECT_EQ(StyleAt(p, 0).color, (Color32{255, 0, 0, 255}));
  EXPECT_EQ(StyleAt(p, 1).color, (Color32{0, 0, 255, 255}));
  EXPECT_EQ(StyleAt(p, 2).color, (Color32{255, 0, 0, 255}));
  EXPECT_FALSE(StyleAt(p, 3).hasColor);

  ParseRichText("<size=40>a<size=+4>b</size>c</size><size=50%>d</size>", true, p);
  ASSERT_EQ(Visible(p), "abcd");
  EXPECT_FLOAT_EQ(StyleAt(p, 0).size.Resolve(20), 40);
  EXPECT_FLOAT_EQ(StyleAt(p, 1).size.Resolve(20), 44);
  EXPECT_FLOAT_EQ(StyleAt(p, 2).size.Resolve(20), 40);
  EXPECT_FLOAT_EQ(StyleAt(p, 3).size.Resolve(20), 10);
}

TEST(RichText, ColourValuesTable) {
  struct Case {
    const char* text;
    bool ok;
    Color32 c;
  };
  const Case cases[] = {
      {"#fff", true, {255, 255, 255, 255}},   {"#f008", true, {255, 0, 0, 136}},
      {"#102030", true, {16, 32, 48, 255}},   {"#10203040", true, {16, 32, 48, 64}},
      {"red", true, {255, 0, 0, 255}},        {"WHITE", true, {255, 255, 255, 255}},
      {"#12345", false, {}},                  {"#ggg", false, {}},
      {"", false, {}},                        {"rouge", false, {}},
  };
  for (const Case& c : cases) {
    Color32 out;
    EXPECT_EQ(ParseColorValue(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.c) << c.text;
    }
  }
}

TEST(RichText, LinksRecordTheirCharacters) {
  ParsedText p;
  ParseRichText("see <link=\"7\">the <link=inner>map</link></link> now", true, p);
  ASSERT_EQ(Visible(p), "see the map now");
  ASSERT_EQ(p.links.size(), 2u);
  EXPECT_EQ(p.links[0].id, "7");
  EXPECT_EQ(p.links[0].firstCharacterIndex, 4);
  EXPECT_EQ(p.links[0].characterCount, 7);
  EXPECT_EQ(p.links[1].id, "inner");
  EXPECT_EQ(p.links[1].firstCharacterIndex, 8);
  EXPECT_EQ(p.links[1].characterCount, 3);
  EXPECT_EQ(StyleAt(p, 5).link, 0);
  EXPECT_EQ(StyleAt(p, 9).link, 1);  // innermost wins
  EXPECT_EQ(StyleAt(p, 12).link, -1);
}

TEST(RichText, SpritesBecomeOnePlaceholderEach) {
  ParsedText p;
  ParseRichText("a<sprite=3>b<sprite name=\"smile\">c<sprite=\"Emoji\" index=2><sprite=\"Emoji\" name=x>", true, p);
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p.chars[1], kSpriteChar);
  ASSERT_EQ(p.sprites.size(), 4u);
  EXPECT_EQ(p.sprites[0].index, 3);
  EXPECT_EQ(p.sprites[1].name, "smile");
  EXPECT_EQ(p.sprites[2].asset, "Emoji");
  EXPECT_EQ(p.sprites[2].index, 2);
  EXPECT_EQ(p.sprites[3].asset, "Emoji");
  EXPECT_EQ(p.sprites[3].name, "x");
  EXPECT_EQ(p.spriteOf[0], -1);
  EXPECT_EQ(p.spriteOf[3], 1);
}

TEST(RichText, SourceOffsetsAndLineEnds) {
  ParsedText p;
  ParseRichText("<b>中</b>a\r\nb\rc", true, p);
  ASSERT_EQ(Visible(p), "中a\nb\nc");
  EXPECT_EQ(p.sourceOf[0], 3u);
  EXPECT_EQ(p.sourceOf[1], 10u);
}

TEST(RichText, InvalidUtf8BecomesReplacementCharacters) {
  ParsedText p;
  const std::string bad = std::string("ok") + "\xC3" + "x" + "\xED\xA0\x80" + "\xF8" + "\xE4\xB8";
  ParseRichText(bad, true, p);
  EXPECT_EQ(p.utf8.count, 6);  // a surrogate's three bytes are three bad sequences
  EXPECT_EQ(p.utf8.firstOffset, 2u);
  ASSERT_GE(p.size(), 4u);
  EXPECT_EQ(p.chars[2], 0xFFFDu);
  EXPECT_EQ(p.chars[3], U'x');
}

// The parser decodes common three-byte sequences on a fast path; every edge of it
// must give what the full decoder gives (same characters, offsets and error count).
TEST(RichText, ThreeByteSequencesMatchTheFullDecoderTable) {
  const std::string cases[] = {
      "\xE4\xB8\xAD\xE6\x96\x87",  // two ideographs
      "\xE0\xA0\x80",             // U+0800, the smallest three-byte value
      "\xE0\x9F\xBF",             // overlong
      "\xED\x9F\xBF",             // U+D7FF, just below the surrogates
      "\xED\xA0\x80",             // a surrogate
      "\xEF\xBF\xBF",             // U+FFFF
      "a\xE4\xB8",                 // cut at the end of the text
      "\xE4\xB8x\xE4",            // cut before an ASCII byte, then at the end
      "\xE4\x41\xAD",             // bad second byte
      "\xE4\xB8\xC0",             // bad third byte
  };
  // Long runs outgrow the parser's first guess at the column length mid-run.
  std::string longRun;
  for (int i = 0; i < 300; ++i) longRun += i == 150 ? "a" : i == 200 ? "\xE4\xB8" : "\xE4\xB8\xAD";
  std::vector<std::string> texts(std::begin(cases), std::end(cases));
  texts.push_back(longRun);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ParsedText p;
    ParseRichText(text, false, p);
    std::vector<char32_t> chars;
    std::vector<uint32_t> offsets;
    const Utf8Error err = DecodeUtf8(text, chars, &offsets);
    EXPECT_EQ(p.chars, chars);
    EXPECT_EQ(p.sourceOf, offsets);
    EXPECT_EQ(p.utf8.count, err.count);
    EXPECT_EQ(p.utf8.firstOffset, err.firstOffset);
  }
  // A sequence cut by a tag is malformed: the tag does not lend it its bytes.
  ParsedText p;
  ParseRichText("\xE4\xB8<b>x</b>", true, p);
  EXPECT_EQ(p.chars, (std::vector<char32_t>{0xFFFD, U'x'}));
  EXPECT_EQ(p.utf8.count, 1);
}

TEST(Utf8, RoundTripAndCounts) {
  const std::string s = "a中😀é";
  std::vector<char32_t> cps;
  EXPECT_EQ(DecodeUtf8(s, cps).count, 0);
  ASSERT_EQ(cps.size(), 4u);
  EXPECT_EQ(cps[2], 0x1F600u);
  EXPECT_EQ(ToUtf8(cps.data(), cps.size()), s);
  EXPECT_EQ(CodePointCount(s), 4u);
  EXPECT_EQ(ByteOffsetOfCodePoint(s, 2), 4u);
  EXPECT_EQ(ByteOffsetOfCodePoint(s, 9), s.size());
}

TEST(LineBreakRules, PairsTable) {
  struct Case {
    char32_t a, b;
    bool can;
  };
  const Case cases[] = {
      {U'a', U'b', false},      // inside a word
      {U' ', U'b', true},       // after a space
      {U'a', U' ', false},      // before a space (break after it instead)
      {U'中', U'文', true},     // between ideographs
      {U'a', U'中', true},      // Latin then CJK
      {U'中', U'，', false},    // comma never starts a line
      {U'中', U'。', false},
      {U'中', U'」', false},
      {U'中', U'ー', false},    // prolonged sound mark
      {U'中', U'っ', false},    // small kana
      {U'「', U'中', false},    // opening bracket never ends a line
      {U'（', U'中', false},
      {U'，', U'中', true},
      {U'a', U',', false},
      {U'-', U'b', true},       // after a hyphen
      {U'-', U'1', false},      // a minus sign stays with its number
      {U'\u00A0', U'b', false}, // no-break space
      {U'a', U'\n', false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanBreakBetween(c.a, c.b), c.can) << std::hex << uint32_t(c.a) << " " << uint32_t(c.b);
}
