#pragma once
// Rich-text markup: tags in angle brackets set the style of the characters
// between an opening tag and its closing tag.
//
//   <color=#RRGGBB[AA]> <color="red"> <#RRGGBB>  ... </color>
//   <size=40> <size=40px> <size=150%> <size=1.5em> <size=+4> <size=-4> ... </size>
//   <b> <i> <u> <s> ... </b> </i> </u> </s>
//   <line-height=150%> <line-height=48> <line-height=1.2em> ... </line-height>
//   <align=left|center|right|justified> ... </align>
//   <link=ID> <link="ID"> ... </link>
//   <sprite=3> <sprite name="smile"> <sprite="Asset" name="smile"> <sprite="Asset" index=3>
//   <br>   <noparse>...</noparse>
//
// Tag names ignore letter case. A tag that is unknown, has a bad value, is
// closed without being opened, or (for the character styles) is opened and
// never closed is shown as the literal text it is, as text renderers usually
// do. align and line-height may stay open to the end of the text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/text/Utf8.h"

namespace engine::text {

enum class HorizontalAlign : uint8_t { Left, Center, Right, Justified };
enum class VerticalAlign : uint8_t { Top, Middle, Bottom };

// A size relative to the base font size: (absolute, or base * scale) + add.
struct SizeSpec {
  float absolute = -1;
  float scale = 1;
  float add = 0;
  float Resolve(float base) const { return (absolute > 0 ? absolute : base * scale) + add; }
  bool operator==(const SizeSpec&) const = default;
};

struct LineHeightSpec {
  enum Kind : uint8_t { Default, Percent, Pixels, Em } kind = Default;
  float value = 0;
  bool operator==(const LineHeightSpec&) const = default;
};

struct CharStyle {
  Color32 color{255, 255, 255, 255};
  bool hasColor = false;  // false: the component's colour
  SizeSpec size;
  bool bold = false, italic = false, underline = false, strike = false;
  int16_t link = -1;  // innermost link
  HorizontalAlign align = HorizontalAlign::Left;
  bool hasAlign = false;  // false: the component's alignment
  LineHeightSpec lineHeight;
  bool operator==(const CharStyle&) const = default;
};

struct SpriteRef {
  std::string asset;  // empty: the default sprite asset
  std::string name;   // empty: by index
  int index = -1;
};

struct LinkSpan {
  std::string id;
  int firstCharacterIndex = 0;
  int characterCount = 0;
};

constexpr char32_t kSpriteChar = 0xFFFC;  // stands for a sprite in the character list

// The parsed text. Buffers keep their capacity between parses.
struct ParsedText {
  std::vector<char32_t> chars;
  std::vector<uint16_t> styleOf;    // index into styles, per character
  std::vector<int32_t> spriteOf;    // index into sprites, or -1
  std::vector<uint32_t> sourceOf;   // byte offset of the character in the source text
  std::vector<CharStyle> styles;
  std::vector<SpriteRef> sprites;
  std::vector<LinkSpan> links;
  Utf8Error utf8;

  void Clear();
  size_t size() const { return chars.size(); }
};

// Parses `source`. With `richText` false every character is literal.
void ParseRichText(std::string_view source, bool richText, ParsedText& out);

// Parses a colour value: #RGB, #RGBA, #RRGGBB, #RRGGBBAA, or a name (white,
// black, red, green, blue, yellow, orange, purple, grey/gray, clear).
bool ParseColorValue(std::string_view value, Color32& out);

}  // namespace engine::text
