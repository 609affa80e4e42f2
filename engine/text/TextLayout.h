#pragma once
// Laying out rich text: parse the markup, pick a font of the fallback chain
// (or an emoji sprite) per character, shape runs with HarfBuzz, break lines
// (Latin and CJK rules), size to fit when asked, align, cut what overflows,
// and write one mesh on the shared glyph atlas together with the information
// about every character, line and link.
//
// Coordinates are in the text rectangle's local space (y up), in the units
// of the font size (canvas pixels).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/text/FontAsset.h"
#include "engine/text/RichText.h"
#include "engine/text/SpriteAsset.h"

struct hb_buffer_t;

namespace engine::text {

enum class OverflowMode : uint8_t { Overflow, Truncate, Ellipsis };

// Flags carried in the whole-number part of a vertex's u coordinate (u + 2 * flags):
// the text shader reads them back to draw bold glyphs thicker and sprites in colour.
enum VertexFlags : int { kFlagBold = 1, kFlagSprite = 2 };

struct TextLayoutSettings {
  FontAsset* font = nullptr;
  float fontSize = 36;
  Color32 color{255, 255, 255, 255};
  Rect rect{0, 0, 200, 50};  // local rectangle to lay out in
  bool richText = true;
  bool wrap = true;
  OverflowMode overflow = OverflowMode::Overflow;
  HorizontalAlign horizontal = HorizontalAlign::Left;
  VerticalAlign vertical = VerticalAlign::Top;
  float lineSpacing = 0;       // extra pixels between lines
  float characterSpacing = 0;  // extra pixels after each character
  bool autoSize = false;
  float fontSizeMin = 10, fontSizeMax = 72;
  int maxVisibleCharacters = 99999;
  SpriteAsset* defaultSprites = nullptr;
  // Sprite assets named in <sprite="Name" ...> tags; null when unknown.
  std::function<SpriteAsset*(const std::string&)> resolveSprites;
};

// One vertex of the text mesh (local space); the canvas gets UI vertices made from these.
struct TextVertex {
  Vector2 position;
  Color32 color;
  Vector2 uv;  // u carries the vertex flags (see VertexFlags)
};

struct CharacterInfo {
  char32_t character = 0;
  int sourceIndex = 0;     // byte offset in the source text
  bool isVisible = false;  // draws a quad
  bool isSprite = false;
  int vertexIndex = -1;    // first vertex of its quad in the mesh, -1 when none
  int lineNumber = -1;     // -1 when cut by overflow
  int linkIndex = -1;
  float pointSize = 0;
  Vector2 origin;          // pen position on the baseline
  float xAdvance = 0;      // pen position after it
  float baseLine = 0, ascender = 0, descender = 0;
  Vector2 bottomLeft, topRight;  // quad corners (the pen extent for characters without one)
  Color32 color;
  uint8_t style = 0;       // bits: 1 bold, 2 italic, 4 underline, 8 strike
};

struct LineInfo {
  int firstCharacterIndex = 0;
  int lastCharacterIndex = -1;  // inclusive; -1 for an empty text
  float width = 0;              // without trailing white space
  float ascender = 0, descender = 0, baseline = 0;
  float x = 0;                  // left edge after alignment
};

struct LinkInfo {
  std::string linkID;
  std::string linkText;
  int firstCharacterIndex = 0;
  int characterCount = 0;
};

struct TextInfo {
  std::vector<CharacterInfo> characterInfo;
  std::vector<LineInfo> lineInfo;
  std::vector<LinkInfo> linkInfo;
  int characterCount = 0;
  int visibleCharacterCount = 0;  // characters that draw (after overflow and the visible limit)
  int lineCount = 0;
  float fontSize = 0;             // after auto-size
  float preferredWidth = 0, preferredHeight = 0;
  bool isTruncated = false;
  Utf8Error utf8;
  // The mesh: quads in character order, then underlines and strikethroughs; four
  // vertices per quad (bottom-left, top-left, top-right, bottom-right), drawn as
  // the triangles (0, 1, 2) and (2, 3, 0) of each.
  std::vector<TextVertex> vertices;

  void Clear();
  // Index of the link whose characters contain `localPoint`, or -1 (innermost link wins).
  int FindLinkAt(Vector2 localPoint) const;
  // Index of the character whose extent contains `localPoint`, or -1.
  int FindCharacterAt(Vector2 localPoint) const;
};

class TextLayout {
 public:
  TextLayout();
  ~TextLayout();
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // Lays out `text` into `out` (buffers are reused).
  void Generate(std::string_view text, const TextLayoutSettings& settings, TextInfo& out);
  // The parsed form of the last text (styles and links).
  const ParsedText& parsed() const { return m_parsed; }

 private:
  struct Glyph;
  struct CharMetrics;
  struct LineState;
  void ResolveAndShape(const TextLayoutSettings& s);
  void Shape(size_t first, size_t end, FontAsset* font);
  FontAsset* FontOf(FontAsset* primary, char32_t c);
  void PrepareMeasure(float baseSize);
  float SpriteWidth(const TextLayoutSettings& s, size_t i) const;
  // Measures every character at `baseSize` and breaks the lines; returns the line count.
  int MeasureAndBreak(const TextLayoutSettings& s, float baseSize, float maxWidth);
  LineState BreakLine(const TextLayoutSettings& s, int& start, int i, LineState line);
  void FinishLine(const TextLayoutSettings& s, int first, int last, LineState st);
  float BlockHeight(int lineCount) const;
  void Place(const TextLayoutSettings& s, float baseSize, TextInfo& out);
  void BeginMesh(TextInfo& out);
  int Quad(TextVertex* v, float x0, float y0, float x1, float y1, Rect uv, Color32 col, int flags, float slant,
           float base);
  struct GlyphSpan {
    int first = 0, count = 0;  // the character's glyphs in m_glyphs
    float advance = 0;         // their advances summed, sampling-size pixels
  };
  void EmitCharacter(const TextLayoutSettings& s, TextVertex* v, CharacterInfo& ci, size_t i);
  void PlaceOther(const TextLayoutSettings& s, TextVertex* v, CharacterInfo& ci, size_t i);
  void PlaceLine(const TextLayoutSettings& s, TextInfo& out, int k, float x, float baseline, float spaceGap,
                 float charGap);
  void Mesh(const TextLayoutSettings& s, TextInfo& out);
  void ApplyEllipsis(const TextLayoutSettings& s, float baseSize, TextInfo& out);

  ParsedText m_parsed;
  hb_buffer_t* m_buffer = nullptr;
  // Grow-only buffers: their sizes are capacities, the counts say what is in use
  // (a layout writes every element it uses, so nothing is cleared in advance).
  std::vector<Glyph> m_glyphs;
  size_t m_glyphCount = 0;  // slots in use: one per character, then the glyphs of spans
  size_t m_glyphTotal = 0;  // glyphs shaped (mesh sizing)
  std::vector<CharMetrics> m_chars;  // per character
  std::vector<GlyphSpan> m_spans;    // per character, written for the glyph characters without an own glyph
  struct SpriteUse {
    SpriteAsset* sprites;
    int index;
  };
  std::vector<SpriteUse> m_spriteUse;  // per character, written for the characters drawn as sprites
  struct Run {
    size_t first, end;
    FontAsset* font;
  };
  std::vector<Run> m_runs;  // characters shaped together: consecutive glyph characters of one font
  struct Line {
    int first, last;  // inclusive char range; last < first for an empty line
    float width, ascender, descender, advance;
  };
  std::vector<Line> m_lines;
  // Per style, rebuilt each layout: the resolved size (MeasureAndBreak) and what characters take from it (Place).
  struct StyleSize {
    float size;
    bool bold, lined;  // lined: underlined or struck
  };
  std::vector<StyleSize> m_styleSize;
  struct StyleLook {
    Color32 color;
    uint8_t bits;  // CharacterInfo::style
    int16_t link;
  };
  std::vector<StyleLook> m_styleLook;
  size_t m_styledCount = 0, m_spriteCount = 0;  // underlined or struck characters, sprites (mesh sizing)
  size_t m_quads = 0;  // quads written so far
  int m_shown = 0;     // characters drawn so far (the visible-character limit)
  static constexpr size_t kFontCacheSize = 1024;
  struct FontCacheEntry {
    char32_t c = 0;
    FontAsset* font = nullptr;   // the primary font asked
    FontAsset* found = nullptr;  // its chain's font for c
  };
  std::vector<FontCacheEntry> m_fontCache = std::vector<FontCacheEntry>(kFontCacheSize);
  // A glyph's atlas rectangle as floats and its UVs, worked out once per layout per
  // glyph (text repeats its glyphs) instead of once per character.
  struct GlyphQuad {
    const FontAsset* font = nullptr;
    uint32_t gid = 0;
    uint32_t stamp = 0;  // valid while it equals m_quadStamp
    float left = 0, top = 0, w = 0, h = 0;  // sampling-size pixels; w == 0 draws nothing
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  };
  static constexpr size_t kGlyphQuadCacheSize = 512;
  std::vector<GlyphQuad> m_glyphQuads = std::vector<GlyphQuad>(kGlyphQuadCacheSize);
  uint32_t m_quadStamp = 0;
  int m_quadAtlasW = 0, m_quadAtlasH = 0, m_quadAtlasGen = 0;  // the atlas the table's UVs are for
  // The table entry of a glyph; FillQuad works it out (rendering the glyph when new).
  const GlyphQuad& QuadOf(FontAsset* font, uint32_t gid);
  const GlyphQuad& FillQuad(FontAsset* font, uint32_t gid);
  struct GlyphQuadStyle;
  static void WriteGlyphQuad(TextVertex* q, const Glyph& g, const GlyphQuad& e, float pen, const GlyphQuadStyle& st,
                             Vector2& bottomLeft, Vector2& topRight);
};

}  // namespace engine::text
