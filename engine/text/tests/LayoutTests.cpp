// Layout: line breaking (Latin and CJK), overflow modes, auto-size,
// per-character information, link hit tests and font fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "TextTestFonts.h"
#include "engine/text/TextLayout.h"

using namespace engine;
using namespace engine::text;
using texttest::Cjk;
using texttest::Latin;
using texttest::LatinWithCjkFallback;

namespace {

// Exercises text layout from the outside: a test builds settings, runs Generate, and reads the
// resulting TextInfo (lines, characters, vertices, links). Expected widths are mostly measured
// from the test fonts through Advance, so wrapping cases don't depend on hard-coded glyph sizes,
// and Lines turns the per-character line numbers back into strings for comparison. A settings
// object or TextInfo is often carried through several Generate calls in one test, so a field set
// for one step stays in force for the steps below it. The last two tests cover loading font and
// sprite assets, where refused input must give a null result and usually a matching reason.
TextLayoutSettings Settings(FontAsset* font, float width, float height = 1000, float size = 20) {
  TextLayoutSettings s;
  s.font = font;
  s.fontSize = size;
  s.rect = {0, 0, width, height};
  return s;
}

// The text of each line, without the characters cut by overflow.
std::vector<std::string> Lines(const TextInfo& info) {
  // Sized from lineCount rather than from the characters, so a line without characters still shows
  // up as an empty string: "a\n\nb" gives "a", "", "b". Each non-negative lineNumber must
  // therefore be below lineCount.
  std::vector<std::string> out(static_cast<size_t>(info.lineCount));
  for (const CharacterInfo& c : info.characterInfo)
    if (c.lineNumber >= 0 && c.character != '\n') AppendUtf8(out[static_cast<size_t>(c.lineNumber)], c.character);
  // Spaces at the end of a line are dropped, so expected strings need not say whether the space at
  // a break stays on the upper line.
  for (auto& l : out)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  return out;
}

// Measures a text as one unwrapped line and returns its preferred width. The size must match the
// one used in the layout under test; both default to 20.
float Advance(FontAsset* font, std::string_view text, float size = 20) {
  TextLayout layout;
  TextInfo info;
  auto s = Settings(font, 100000, 1000, size);
  s.wrap = false;
  layout.Generate(text, s, info);
  return info.preferredWidth;
}

}  // namespace

TEST(Layout, LatinWrapsAtSpaces) {
  TextLayout layout;
  TextInfo info;
  // The wider of the two expected lines sets the width, so both fit whichever is longer in this
  // font.
  const float word = std::max(Advance(Latin(), "alpha beta"), Advance(Latin(), "gamma delta"));
  // Precondition for the case: if a third word were no wider than two, nothing would force the
  // break after "beta".
  ASSERT_LT(word, Advance(Latin(), "alpha beta gamma"));
  layout.Generate("alpha beta gamma delta", Settings(Latin(), word + 2), info);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"alpha beta", "gamma delta"}));
  for (const LineInfo& l : info.lineInfo) EXPECT_LE(l.width, word + 2.01f);
  // Hard line breaks always break; a word longer than the line is cut where it must be.
  layout.Generate("a\n\nb", Settings(Latin(), 500), info);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"a", "", "b"}));
  // Four letters plus half a unit of slack: ten letters without a space split 4 + 4 + 2. Changing
  // the letters can change the split, since their widths differ.
  layout.Generate("abcdefghij", Settings(Latin(), Advance(Latin(), "abcd") + 0.5f), info);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"abcd", "efgh", "ij"}));
}

TEST(Layout, CjkBreaksAnywhereButKeepsPunctuationRules) {
  TextLayout layout;
  TextInfo info;
  const float four = Advance(Cjk(), "一二三四");
  // Nine ideographs at four per line give 4 + 4 + 1. The half unit absorbs rounding but is far too
  // small for a fifth ideograph.
  layout.Generate("一二三四五六七八九", Settings(Cjk(), four + 0.5f), info);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"一二三四", "五六七八", "九"}));
  // The comma would start line two: the ideograph before it moves down with it.
  layout.Generate("一二三四，五六", Settings(Cjk(), four + 0.5f), info);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"一二三", "四，五六"}));
  // An opening bracket never ends a line.
  layout.Generate("一二三「四」五", Settings(Cjk(), four + 0.5f), info);
  // Four characters would fit as "一二三「", so the bracket moves down and line two holds exactly
  // four: "「四」五".
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"一二三", "「四」五"}));
  // Latin words inside CJK text stay whole.
  const float mixed = Advance(Cjk(), "中文abc");
  // By width alone "abc" would fit after the ideographs. The whole word moves down instead, and it
  // must fit a line by itself or it would be cut.
  layout.Generate("中文abcdef", Settings(Cjk(), mixed + 0.5f), info);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"中文", "abcdef"}));
}

TEST(Layout, OverflowModes) {
  TextLayout layout;
  TextInfo info;
  // Room for two words and one unit more, so the six words below make three lines.
  auto s = Settings(Latin(), Advance(Latin(), "word word") + 1);
  const char* text = "word word word word word word";

  layout.Generate(text, s, info);
  const int allLines = info.lineCount;
  ASSERT_EQ(allLines, 3);
  // Dividing by 3 relies on the line count asserted just above. The box is then made one and a
  // half lines high: the first line fits, the second does not.
  const float oneLine = info.preferredHeight / 3;

  // Overflow keeps every line even past the bottom.
  s.rect.height = oneLine * 1.5f;
  layout.Generate(text, s, info);
  EXPECT_EQ(info.lineCount, 3);
  EXPECT_FALSE(info.isTruncated);

  // Truncate drops the lines that do not fit.
  s.overflow = OverflowMode::Truncate;
  layout.Generate(text, s, info);
  EXPECT_EQ(info.lineCount, 1);
  EXPECT_TRUE(info.isTruncated);
  // Cut characters stay in characterInfo with line number -1 instead of being removed, so code
  // that indexes by line has to skip negative values, as Lines does.
  EXPECT_EQ(info.characterInfo.back().lineNumber, -1);
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"word word"}));

  // Ellipsis ends the last kept line with "…" inside the rectangle.
  s.overflow = OverflowMode::Ellipsis;
  layout.Generate(text, s, info);
  ASSERT_EQ(info.lineCount, 1);
  const std::string line = Lines(info)[0];
  // The ellipsis character takes three bytes in UTF-8, hence the last three bytes of the line.
  EXPECT_EQ(line.substr(line.size() - 3), "…");
  for (const CharacterInfo& c : info.characterInfo)
    if (c.lineNumber >= 0) {
      EXPECT_LE(c.xAdvance, s.rect.xMax() + 0.01f);
    }

  // Without wrapping a long line gets the ellipsis where it leaves the rectangle.
  s.wrap = false;
  // The height goes back to 1000 so that the width is the sole reason for a cut here.
  s.rect.height = 1000;
  layout.Generate(text, s, info);
  ASSERT_EQ(info.lineCount, 1);
  const std::string cut = Lines(info)[0];
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
  EXPECT_LT(cut.size(), std::string(text).size());
  EXPECT_TRUE(info.isTruncated);

  // A text that fits is left alone.
  layout.Generate("word", s, info);
  // Ellipsis mode and disabled wrapping are still set at this point, so this shows that the mode
  // adds nothing when there is no overflow.
  EXPECT_EQ(Lines(info), (std::vector<std::string>{"word"}));
  EXPECT_FALSE(info.isTruncated);
}

TEST(Layout, AutoSizeFindsTheLargestSizeThatFits) {
  TextLayout layout;
  TextInfo info;
  auto s = Settings(Latin(), 200, 60);
  s.autoSize = true;
  s.fontSizeMin = 8;
  s.fontSizeMax = 80;
  layout.Generate("a longer text that must shrink to fit the box", s, info);
  EXPECT_LT(info.fontSize, 80);
  EXPECT_GE(info.fontSize, 8);
  // The preferred height is that of the text wrapped at the chosen size; 0.01 allows for float
  // rounding.
  EXPECT_LE(info.preferredHeight, 60.01f);
  // One size step larger does not fit any more.
  auto bigger = s;
  // Auto-size has to be off here, or the search would run again and the size set on the next line
  // would not be what is tested.
  bigger.autoSize = false;
  bigger.fontSize = info.fontSize + 1;
  TextInfo big;
  layout.Generate("a longer text that must shrink to fit the box", bigger, big);
  // Together with the check that the found size fits, this bounds the search: the result lies less
  // than one unit below the largest fitting size, and is not just any size that fits.
  EXPECT_GT(big.preferredHeight, 60);
  // A short text takes the largest size.
  s.rect.height = 200;
  layout.Generate("hi", s, info);
  // The box would allow more for two letters, so fontSizeMax is what stops the growth.
  EXPECT_FLOAT_EQ(info.fontSize, 80);
}

TEST(Layout, PerCharacterInformation) {
  TextLayout layout;
  TextInfo info;
  auto s = Settings(Latin(), 1000);
  s.color = {10, 20, 30, 255};
  layout.Generate("ab <color=#ff0000>c</color>", s, info);
  // Tags take no character slot: "a", "b", the space and "c" are the four.
  ASSERT_EQ(info.characterCount, 4);
  EXPECT_TRUE(info.characterInfo[0].isVisible);
  EXPECT_FALSE(info.characterInfo[2].isVisible);  // the space draws nothing
  EXPECT_EQ(info.characterInfo[2].vertexIndex, -1);
  EXPECT_EQ(info.visibleCharacterCount, 3);
  // Four vertices for each visible character: 3 * 4 = 12.
  EXPECT_EQ(info.vertices.size(), 12u);
  EXPECT_EQ(info.characterInfo[0].vertexIndex, 0);
  EXPECT_EQ(info.characterInfo[1].vertexIndex, 4);
  // The space adds no vertices, so "c" follows directly after "b" at 8. A vertex index can't be
  // computed as character index times four.
  EXPECT_EQ(info.characterInfo[3].vertexIndex, 8);
  EXPECT_EQ(info.characterInfo[0].color, (Color32{10, 20, 30, 255}));
  EXPECT_EQ(info.characterInfo[3].color, (Color32{255, 0, 0, 255}));
  EXPECT_EQ(info.vertices[8].color, (Color32{255, 0, 0, 255}));
  // A byte offset into the marked-up source: "ab " is 3 bytes and the opening colour tag 15, so
  // "c" is at 18.
  EXPECT_EQ(info.characterInfo[3].sourceIndex, 18);
  // Pens advance left to right on one baseline; the quad lies in the top-left-anchored rectangle.
  EXPECT_LT(info.characterInfo[0].origin.x, info.characterInfo[1].origin.x);
  EXPECT_FLOAT_EQ(info.characterInfo[0].baseLine, info.characterInfo[3].baseLine);
  EXPECT_LT(info.characterInfo[0].topRight.y, 1000.0f);
  // y grows upwards, so the top of a glyph has a larger y than its baseline.
  EXPECT_GT(info.characterInfo[0].topRight.y, info.characterInfo[0].baseLine);

  // The visible-character limit stops the mesh, not the information.
  s.maxVisibleCharacters = 1;
  layout.Generate("abc", s, info);
  EXPECT_EQ(info.characterCount, 3);
  EXPECT_EQ(info.visibleCharacterCount, 1);
  EXPECT_EQ(info.vertices.size(), 4u);
  EXPECT_EQ(info.characterInfo[2].vertexIndex, -1);
  // isVisible says that the character has something to draw, not that it has a quad. Code that
  // reads vertices must check vertexIndex for -1.
  EXPECT_TRUE(info.characterInfo[2].isVisible);
}

TEST(Layout, AlignmentPlacesLines) {
  TextLayout layout;
  TextInfo info;
  auto s = Settings(Latin(), 400, 300);
  layout.Generate("ab", s, info);
  const float w = info.lineInfo[0].width;
  EXPECT_FLOAT_EQ(info.lineInfo[0].x, 0);
  s.horizontal = HorizontalAlign::Right;
  layout.Generate("ab", s, info);
  // The free space, 400 minus the line width, all goes to the left of the line.
  EXPECT_NEAR(info.lineInfo[0].x, 400 - w, 0.01f);
  // A tag overrides the component's alignment for its lines.
  layout.Generate("<align=center>ab", s, info);
  // The settings still say Right here, so a centred line can come from the tag alone. The tag
  // needs no closing partner.
  EXPECT_NEAR(info.lineInfo[0].x, (400 - w) / 2, 0.01f);
  s.vertical = VerticalAlign::Bottom;
  layout.Generate("ab", s, info);
  // A line's descender is an offset from its baseline, negative below it, so the sum is the line's
  // lower edge: 0 at the bottom of the rectangle.
  EXPECT_NEAR(info.lineInfo[0].baseline + info.lineInfo[0].descender, 0, 0.01f);
  // Line height tags change the distance between baselines.
  s.vertical = VerticalAlign::Top;
  layout.Generate("a\nb", s, info);
  // With y upwards the first baseline is the higher one, which makes this difference positive.
  const float normal = info.lineInfo[0].baseline - info.lineInfo[1].baseline;
  layout.Generate("a\n<line-height=200%>b", s, info);
  // The tag stands at the start of line two yet doubles the distance to the line above, so a
  // line's own height decides the gap over it.
  EXPECT_NEAR(info.lineInfo[0].baseline - info.lineInfo[1].baseline, normal * 2, 0.01f);
}

TEST(Layout, LinkHitTests) {
  TextLayout layout;
  TextInfo info;
  layout.Generate("go <link=5>there</link> or <link=\"http://x\">here</link>", Settings(Latin(), 1000), info);
  ASSERT_EQ(info.linkInfo.size(), 2u);
  EXPECT_EQ(info.linkInfo[0].linkID, "5");
  EXPECT_EQ(info.linkInfo[0].linkText, "there");
  EXPECT_EQ(info.linkInfo[1].linkText, "here");
  // Indices count characters without tags: "go there or here" has the "t" of "there" at 3 and the
  // "h" of "here" at 12.
  const CharacterInfo& t = info.characterInfo[3];
  const CharacterInfo& h = info.characterInfo[12];
  // Unlike the descender in LineInfo, a character's ascender and descender are used here as y
  // positions in the layout, as are origin.x and xAdvance for x. Their midpoints give a point
  // inside the character.
  const float midY = (t.ascender + t.descender) / 2;
  EXPECT_EQ(info.FindLinkAt({(t.origin.x + t.xAdvance) / 2, midY}), 0);
  EXPECT_EQ(info.FindLinkAt({(h.origin.x + h.xAdvance) / 2, midY}), 1);
  EXPECT_EQ(info.FindLinkAt({info.characterInfo[0].origin.x + 1, midY}), -1);  // "g" is no link
  EXPECT_EQ(info.FindLinkAt({(t.origin.x + t.xAdvance) / 2, t.ascender + 50}), -1);  // above the line
}

TEST(Layout, FallbackFontsAndEmojiSprites) {
  TextLayout layout;
  TextInfo info;
  auto s = Settings(LatinWithCjkFallback(), 1000);
  s.defaultSprites = texttest::Emoji();
  layout.Generate("A中😀<sprite name=\"star\"><sprite=1><sprite name=\"none\">", s, info);
  // Each sprite tag counts as one character, even the one whose name is unknown, so later indices
  // don't depend on whether a sprite was found.
  ASSERT_EQ(info.characterCount, 6);
  EXPECT_TRUE(info.characterInfo[1].isVisible);   // drawn from the CJK fallback
  EXPECT_FALSE(info.characterInfo[1].isSprite);
  EXPECT_TRUE(info.characterInfo[2].isSprite);    // no font has it: the emoji sprite
  EXPECT_TRUE(info.characterInfo[3].isSprite);
  EXPECT_TRUE(info.characterInfo[4].isSprite);
  EXPECT_FALSE(info.characterInfo[5].isVisible);  // unknown sprite: nothing
  // Sprite vertices carry the sprite flag in u.
  const TextVertex& v = info.vertices[static_cast<size_t>(info.characterInfo[2].vertexIndex)];
  EXPECT_GE(v.uv.x, 4.0f);
  EXPECT_LT(v.uv.x, 6.0f);
}

// One TextLayout and one TextInfo are reused for every text (the character and
// vertex lists keep their elements between layouts): each layout must equal a
// fresh one, whatever the text before it left in the buffers.
TEST(Layout, ReusedBuffersMatchAFreshLayoutTable) {
  struct Case {
    const char* text;
    float width, height;
    OverflowMode overflow;
  };
  // The order matters: a case tests what the one before it left behind, such as the two-letter
  // text after longer ones. Insert new cases with their predecessor in mind.
  const Case cases[] = {
      {"<link=a><i>Long</i> <b>text</b></link> \xE4\xB8\xAD<sprite name=\"star\"> <u>under</u> <s>struck</s>", 1000, 1000,
       OverflowMode::Overflow},
      {"word word word word", 80, 30, OverflowMode::Truncate},  // cut where characters were drawn before
      {"ab", 1000, 1000, OverflowMode::Overflow},  // shorter: stale elements past it
      {"word word word word word word", 80, 30, OverflowMode::Ellipsis},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97<color=#ff0000>\xE4\xBD\xA0</color>\n\t<size=150%>x</size>", 60, 1000,
       OverflowMode::Overflow},
      {"", 100, 100, OverflowMode::Overflow},
      {"a<sprite name=\"none\">b", 100, 100, OverflowMode::Overflow},
      // Characters sharing a glyph (a combining mark, a ligature) between runs of one glyph each.
      {"ab e\xCC\x81 fi \xE4\xB8\xAD flow", 1000, 1000, OverflowMode::Overflow},
  };
  // Declared outside both loops on purpose, so that their contents carry over from one case to the
  // next.
  TextLayout reused;
  TextInfo info;
  // The second pass lets the first case run after the last one, with buffers that have already
  // held every text.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      auto s = Settings(LatinWithCjkFallback(), c.width, c.height);
      s.overflow = c.overflow;
      s.defaultSprites = texttest::Emoji();
      reused.Generate(c.text, s, info);
      TextLayout freshLayout;
      TextInfo fresh;
      freshLayout.Generate(c.text, s, fresh);
      // An assertion rather than an expectation, because the loop below indexes both lists up to
      // the fresh one's size.
      ASSERT_EQ(info.characterInfo.size(), fresh.characterInfo.size());
      EXPECT_EQ(info.characterCount, fresh.characterCount);
      EXPECT_EQ(info.lineCount, fresh.lineCount);
      EXPECT_EQ(info.visibleCharacterCount, fresh.visibleCharacterCount);
      EXPECT_EQ(info.isTruncated, fresh.isTruncated);
      for (size_t i = 0; i < fresh.characterInfo.size(); ++i) {
        const CharacterInfo& a = info.characterInfo[i];
        const CharacterInfo& b = fresh.characterInfo[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(a.character, b.character);
        EXPECT_EQ(a.sourceIndex, b.sourceIndex);
        EXPECT_EQ(a.isVisible, b.isVisible);
        EXPECT_EQ(a.isSprite, b.isSprite);
        EXPECT_EQ(a.vertexIndex, b.vertexIndex);
        EXPECT_EQ(a.lineNumber, b.lineNumber);
        EXPECT_EQ(a.linkIndex, b.linkIndex);
        EXPECT_EQ(a.pointSize, b.pointSize);
        // Positions are compared exactly, without tolerance: the same text and settings must give
        // the same floats whatever the buffers held.
        EXPECT_EQ(a.origin, b.origin);
        EXPECT_EQ(a.xAdvance, b.xAdvance);
        EXPECT_EQ(a.baseLine, b.baseLine);
        EXPECT_EQ(a.ascender, b.ascender);
        EXPECT_EQ(a.descender, b.descender);
        EXPECT_EQ(a.bottomLeft, b.bottomLeft);
        EXPECT_EQ(a.topRight, b.topRight);
        EXPECT_EQ(a.color, b.color);
        EXPECT_EQ(a.style, b.style);
      }
      ASSERT_EQ(info.vertices.size(), fresh.vertices.size());
      for (size_t i = 0; i < fresh.vertices.size(); ++i) {
        EXPECT_EQ(info.vertices[i].position, fresh.vertices[i].position) << i;
        EXPECT_EQ(info.vertices[i].uv, fresh.vertices[i].uv) << i;
        EXPECT_EQ(info.vertices[i].color, fresh.vertices[i].color) << i;
      }
    }
  }
}

TEST(Layout, MergedClustersPlaceLikeTheirComposedForm) {
  // e + combining acute shapes to the one glyph of the precomposed letter: the mark draws
  // nothing and takes no width, and everything after it sits where it does after the letter.
  TextLayout a, b;
  TextInfo merged, composed;
  // The hex escape ends at "y" because that is no hex digit. A letter from a to f in its place
  // would be read as part of the escape.
  a.Generate("xe\xCC\x81y", Settings(Latin(), 1000), merged);
  b.Generate("x\xC3\xA9y", Settings(Latin(), 1000), composed);
  // The mark keeps its own character slot, so the merged text has one more character, and index 3
  // here corresponds to index 2 in the composed text.
  ASSERT_EQ(merged.characterCount, 4);
  ASSERT_EQ(composed.characterCount, 3);
  const CharacterInfo& mark = merged.characterInfo[2];
  EXPECT_FALSE(mark.isVisible);
  EXPECT_EQ(mark.vertexIndex, -1);
  // xAdvance is the pen position after the character, so equal values mean zero width.
  EXPECT_EQ(mark.origin.x, mark.xAdvance);
  EXPECT_EQ(merged.characterInfo[1].xAdvance, composed.characterInfo[1].xAdvance);
  EXPECT_EQ(merged.characterInfo[3].origin, composed.characterInfo[2].origin);
  EXPECT_EQ(merged.characterInfo[3].vertexIndex, composed.characterInfo[2].vertexIndex);
  ASSERT_EQ(merged.vertices.size(), composed.vertices.size());
  for (size_t i = 0; i < merged.vertices.size(); ++i) {
    EXPECT_EQ(merged.vertices[i].position, composed.vertices[i].position) << i;
    EXPECT_EQ(merged.vertices[i].uv, composed.vertices[i].uv) << i;
  }
  EXPECT_EQ(merged.preferredWidth, composed.preferredWidth);
}

TEST(Layout, EmptyAndOddInputNeverFails) {
  TextLayout layout;
  TextInfo info;
  layout.Generate("", Settings(Latin(), 100), info);
  EXPECT_EQ(info.characterCount, 0);
  // Empty text still has one line, so callers can expect a line even without characters.
  EXPECT_EQ(info.lineCount, 1);
  layout.Generate("abc", Settings(nullptr, 100), info);
  EXPECT_EQ(info.vertices.size(), 0u);
  layout.Generate("x\xff\xfey", Settings(Latin(), 100), info);
  // Each of the two invalid bytes counts as one error and becomes one character, which with "x"
  // and "y" makes four.
  EXPECT_EQ(info.utf8.count, 2);
  EXPECT_EQ(info.characterCount, 4);
  layout.Generate("abc", Settings(Latin(), 0, 0), info);  // zero-size rectangle: one character per line
  // A character is placed on each line even though none fits; this is what lets layout finish at
  // zero width.
  EXPECT_EQ(info.lineCount, 3);
  layout.Generate("a\u200Db\uFE0F\t\x01", Settings(Latin(), 100), info);
  // Just "a" and "b" count. The joiner, the variation selector, the tab and the control character
  // draw nothing.
  EXPECT_EQ(info.visibleCharacterCount, 2);
}

TEST(FontAssetLoading, BadFontDataIsRefusedWithAReason) {
  std::string error;
  EXPECT_EQ(FontAsset::FromBytes({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!'}, "x", 0, &error), nullptr);
  EXPECT_EQ(error, "not a font file");
  EXPECT_EQ(FontAsset::FromBytes({}, "x", 0, &error), nullptr);
  // Files: missing, empty, a folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("hearth_font_loading_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(FontAsset::FromFile((dir / "missing.ttf").string(), 0, &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  std::ofstream((dir / "empty.ttf").string()).close();
  EXPECT_EQ(FontAsset::FromFile((dir / "empty.ttf").string(), 0, &error), nullptr);
  EXPECT_EQ(error, "empty font data");
  // Without this the message from the empty file would still be there, and the check for a
  // non-empty reason would prove nothing.
  error.clear();
  EXPECT_EQ(FontAsset::FromFile(dir.string(), 0, &error), nullptr);
  EXPECT_FALSE(error.empty());
  // The file checks above use EXPECT, which does not return on failure, so the folder is removed
  // even when one of them fails.
  std::filesystem::remove_all(dir);
  const std::string json = R"({"font": "../../../etc/passwd"})";
  EXPECT_EQ(FontAsset::Load(reinterpret_cast<const uint8_t*>(json.data()), json.size(), "x", &error), nullptr);
  EXPECT_NE(error.find("must stay inside"), std::string::npos);
  const std::string garbage = "\x01\x02garbage";
  EXPECT_EQ(FontAsset::Load(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size(), "x", &error), nullptr);
  const std::string desc = R"({"font": "dejavu/DejaVuSans.ttf", "fallbacks": [{"font": "wqy/wqy-microhei.ttc"}]})";
  auto font = FontAsset::Load(reinterpret_cast<const uint8_t*>(desc.data()), desc.size(), "Main", &error);
  ASSERT_NE(font, nullptr) << error;
  EXPECT_EQ(font->familyName(), "DejaVu Sans");
  // FontFor returns the font that supplies the character: the first fallback for the ideograph,
  // the main font itself for "a".
  EXPECT_EQ(font->FontFor(U'中'), font->fallbacks()[0].get());
  EXPECT_EQ(font->FontFor(U'a'), font.get());
}

namespace {
// Packs three bytes into 24 bits and writes them as four 6-bit digits. Missing bytes at the end
// count as zero and their digits become "=": the two bytes of "hi" give "aGk=". Empty input gives
// an empty string.
std::string Base64(const std::vector<uint8_t>& b) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t v = (b[i] << 16) | ((i + 1 < b.size() ? b[i + 1] : 0) << 8) | (i + 2 < b.size() ? b[i + 2] : 0);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < b.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < b.size() ? k[v & 63] : '=';
  }
  return out;
}
}  // namespace

TEST(SpriteAssetLoading, EmbeddedPictureAndBadInputTable) {
  Image img;
  img.width = 64, img.height = 32, img.channels = 4;
  // Starts fully transparent. The picture holds two 32 x 32 cells side by side, matching the two
  // sprite rectangles below.
  img.pixels.assign(64 * 32 * 4, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 32; x < 64; ++x) img.At(x, y)[0] = 255, img.At(x, y)[3] = 255;  // right half red
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(EncodePNG(img, &png, &error)) << error;
  const std::string pic = Base64(png);
  // Captures error by reference, so every call shares the one string and a message can outlive the
  // call that wrote it.
  const auto parse = [&](const std::string& json) {
    return SpriteAsset::Parse(reinterpret_cast<const uint8_t*>(json.data()), json.size(), "Emoji", &error);
  };
  auto ok = parse(R"({"png": ")" + pic + R"(", "sprites": [{"name": "a", "rect": [0, 0, 32, 32]},
      {"name": "b", "unicode": "1F60A", "rect": [32, 0, 32, 32]}]})");
  ASSERT_NE(ok, nullptr) << error;
  EXPECT_EQ(ok->spriteCount(), 2);
  // A sprite's index is its position in the JSON list. Its "unicode" value is a string of hex
  // digits, so "1F60A" is found as 0x1F60A.
  EXPECT_EQ(ok->IndexOfName("b"), 1);
  EXPECT_EQ(ok->IndexOfUnicode(0x1F60A), 1);
  EXPECT_EQ(ok->IndexOfName("zz"), -1);
  AtlasRect r;
  ASSERT_TRUE(ok->AtlasRectOf(1, r));
  EXPECT_EQ(r.w, 32);
  // An index past the two sprites is reported by the return value.
  EXPECT_FALSE(ok->AtlasRectOf(5, r));

  // The second field is a fragment that must occur in the error, so the rest of the wording may
  // change freely.
  struct Bad {
    std::string json;
    const char* why;
  };
  // The rows run from broken JSON through a bad picture to bad sprite entries. The rectangle
  // starting at 40 with width 32 ends at 72, past the 64-pixel picture; the next row has three
  // numbers instead of four.
  const Bad bad[] = {
      {"not json", "JSON object"},
      {R"({"sprites": []})", "needs \"png\""},
      {R"({"png": "@@@", "sprites": []})", "not base64"},
      {R"({"png": "aGVsbG8=", "sprites": []})", "\"png\":"},
      {R"({"png": ")" + pic + R"("})", "\"sprites\" list"},
      {R"({"png": ")" + pic + R"(", "sprites": [{"rect": [40, 0, 32, 32]}]})", "outside the picture"},
      {R"({"png": ")" + pic + R"(", "sprites": [{"rect": [0, 0, 32]}]})", "needs \"rect\""},
      {R"({"png": ")" + pic + R"(", "sprites": [{"rect": [0, 0, 8, 8], "unicode": "xyz"}]})", "hexadecimal"},
  };
  for (const Bad& b : bad) {
    // Cleared for each row, so a reason left by the row before can't satisfy the search below.
    error.clear();
    // Only the first 40 characters are printed, since most rows embed the whole encoded picture.
    EXPECT_EQ(parse(b.json), nullptr) << b.json.substr(0, 40);
    EXPECT_NE(error.find(b.why), std::string::npos) << error;
  }
}
