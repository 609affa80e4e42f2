#include "engine/text/TextLayout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

#include "engine/text/LineBreak.h"
#include "engine/text/TextLayoutRecords.h"

namespace engine::text {

void TextInfo::Clear() {
  characterInfo.clear();
  lineInfo.clear();
  linkInfo.clear();
  characterCount = visibleCharacterCount = lineCount = 0;
  fontSize = preferredWidth = preferredHeight = 0;
  isTruncated = false;
  utf8 = {};
  // vertices and indices keep their size: the mesh pass sizes them and trims them.
}

int TextInfo::FindCharacterAt(Vector2 p) const {
  for (int i = 0; i < characterCount; ++i) {
    const CharacterInfo& c = characterInfo[static_cast<size_t>(i)];
    if (c.lineNumber < 0) continue;
    const LineInfo& l = lineInfo[static_cast<size_t>(c.lineNumber)];
    if (p.x >= c.origin.x && p.x < c.xAdvance && p.y >= l.baseline + l.descender && p.y < l.baseline + l.ascender)
      return i;
  }
  return -1;
}

int TextInfo::FindLinkAt(Vector2 p) const {
  for (const CharacterInfo& c : characterInfo) {
    if (c.linkIndex < 0 || c.lineNumber < 0) continue;
    const LineInfo& l = lineInfo[static_cast<size_t>(c.lineNumber)];
    const float x0 = std::min(c.origin.x, c.bottomLeft.x), x1 = std::max(c.xAdvance, c.topRight.x);
    if (p.x >= x0 && p.x < x1 && p.y >= l.baseline + l.descender && p.y < l.baseline + l.ascender) return c.linkIndex;
  }
  return -1;
}

TextLayout::TextLayout() : m_buffer(hb_buffer_create()) {}
TextLayout::~TextLayout() { hb_buffer_destroy(m_buffer); }

void TextLayout::ResolveAndShape(const TextLayoutSettings& s) {
  static_assert(sizeof(void*) != 8 || sizeof(CharMetrics) == 24);
  const size_t n = m_parsed.size();
  if (m_chars.size() < n) m_chars.resize(n);
  if (m_spans.size() < n) m_spans.resize(n);
  // Characters that take one glyph each keep it at their own index; other glyphs follow.
  if (m_glyphs.size() < n + 8) m_glyphs.resize(n + 8);
  m_glyphCount = n;
  m_glyphTotal = 0;
  m_runs.clear();
  FontAsset* primary = s.font;
  const char32_t* chars = m_parsed.chars.data();
  const int32_t* spriteOf = m_parsed.spriteOf.data();
  CharMetrics* metrics = m_chars.data();
  // The run of glyph characters of one font being gathered (runFont null: none).
  FontAsset* runFont = nullptr;
  size_t runFirst = 0;
  const auto sprite = [&](size_t i, SpriteAsset* asset, int index) {
    if (m_spriteUse.size() < n) m_spriteUse.resize(n);
    m_spriteUse[i] = {asset, index};
    metrics[i].kind = CharKind::Sprite;
  };
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    // Fields are stored one by one into the record (a whole-record copy through the
    // stack stalls on store forwarding); size, scale and width come from MeasureAndBreak.
    CharMetrics& m = metrics[i];
    PrefetchAhead<true>(&m, 40 * sizeof(CharMetrics));  // the records were last used a layout ago
    m.kind = CharKind::Glyphs;
    m.ownGlyph = true;  // Shape clears it for the runs whose characters do not take one glyph each
    if (IsIdeograph(c) && spriteOf[i] < 0 && primary) [[likely]] {
      // The bulk of CJK text: an ideograph from the fallback chain (recent answers are cached
      // by code point, as text repeats its characters), else the primary font's missing-glyph box.
      const FontCacheEntry& e = m_fontCache[c & (kFontCacheSize - 1)];
      FontAsset* const f = e.font == primary && e.c == c ? e.found : FontOf(primary, c);
      if (f || !s.defaultSprites || s.defaultSprites->IndexOfUnicode(c) < 0) {
        m.font = f ? f : primary;
        if (m.font == runFont) continue;
        if (runFont) m_runs.push_back({runFirst, i, runFont});
        runFont = m.font, runFirst = i;
        continue;
      }
    }
    m.font = primary;
    FontAsset* f = nullptr;
    bool askFonts = true;
    if (spriteOf[i] >= 0) {
      const SpriteRef& ref = m_parsed.sprites[static_cast<size_t>(spriteOf[i])];
      SpriteAsset* asset = ref.asset.empty() ? s.defaultSprites : (s.resolveSprites ? s.resolveSprites(ref.asset) : nullptr);
      int index = -1;
      if (asset) index = !ref.name.empty() ? asset->IndexOfName(ref.name) : (ref.index < asset->spriteCount() ? ref.index : -1);
      if (index >= 0) sprite(i, asset, index);
      else m.kind = CharKind::Ignorable;  // an unknown sprite draws nothing
    } else if (!IsIdeograph(c)) {
      if (c == '\n') m.kind = CharKind::NewLine;
      else if (c == '\t') m.kind = CharKind::Tab;
      else if (IsIgnorable(c) || c < 0x20 || !primary) m.kind = CharKind::Ignorable;
      if (m.kind == CharKind::Glyphs) {
        // Emoji prefer their colour sprite; other characters take a sprite only when no font has them.
        const bool emoji = (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF);
        askFonts = !(emoji && s.defaultSprites && s.defaultSprites->IndexOfUnicode(c) >= 0);
      }
    } else if (!primary) {
      m.kind = CharKind::Ignorable;
    }
    if (m.kind == CharKind::Glyphs) {
      if (askFonts) {
        // Recent answers of the fallback chain, by code point (text repeats its characters).
        const FontCacheEntry& e = m_fontCache[c & (kFontCacheSize - 1)];
        f = e.font == primary && e.c == c ? e.found : FontOf(primary, c);
      }
      const int index = !f && s.defaultSprites ? s.defaultSprites->IndexOfUnicode(c) : -1;
      if (index >= 0) {
        sprite(i, s.defaultSprites, index);
      } else if (f) {
        m.font = f;  // no font has it: the primary font's missing-glyph box
      }
    }
    if (m.kind == CharKind::Glyphs && m.font == runFont) continue;
    if (runFont) m_runs.push_back({runFirst, i, runFont});
    runFont = m.kind == CharKind::Glyphs ? m.font : nullptr;
    runFirst = i;
  }
  if (runFont) m_runs.push_back({runFirst, n, runFont});
  for (const Run& r : m_runs) Shape(r.first, r.end, r.font);
}

// The font of the primary font's chain for c, remembered in the cache.
FontAsset* TextLayout::FontOf(FontAsset* primary, char32_t c) {
  FontCacheEntry& e = m_fontCache[c & (kFontCacheSize - 1)];
  e = {c, primary, primary->FontFor(c)};
  return e.found;
}

// Shapes characters [first, end) with `font`, appending their glyphs and writing their spans.
void TextLayout::Shape(size_t first, size_t end, FontAsset* font) {
  hb_buffer_clear_contents(m_buffer);
  hb_buffer_add_utf32(m_buffer, reinterpret_cast<const uint32_t*>(m_parsed.chars.data()),
                      static_cast<int>(m_parsed.size()), static_cast<unsigned>(first), static_cast<int>(end - first));
  hb_buffer_guess_segment_properties(m_buffer);
  hb_buffer_set_direction(m_buffer, HB_DIRECTION_LTR);
  hb_shape(font->hbFont(), m_buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, nullptr);
  constexpr float k = 1.0f / 64.0f;
  m_glyphTotal += count;
  // Usually each character takes one glyph of its own: it goes to the character's own slot.
  CharMetrics* const metrics = m_chars.data();
  Glyph* const own = m_glyphs.data();
  bool oneEach = count == end - first;
  for (unsigned g = 0; oneEach && g < count; ++g) {
    if (info[g].cluster != first + g) {
      oneEach = false;
      break;
    }
    PrefetchAhead<true>(own + first + g, 64 * sizeof(Glyph));
    own[first + g] = {info[g].codepoint, pos[g].x_advance * k, pos[g].x_offset * k, pos[g].y_offset * k};
  }
  if (oneEach) return;
  for (size_t j = first; j < end; ++j) metrics[j].ownGlyph = false;
  const size_t base = m_glyphCount;
  if (m_glyphs.size() < base + count + 8) m_glyphs.resize(base + count + 8);  // room for the ellipsis too
  Glyph* const out = m_glyphs.data() + base;
  GlyphSpan* const spans = m_spans.data();
  std::fill(spans + first, spans + end, GlyphSpan{});
  for (unsigned g = 0; g < count; ++g) {
    const size_t cl = std::min<size_t>(info[g].cluster, end - 1);
    GlyphSpan& span = spans[cl];
    if (span.count == 0) span.first = static_cast<int>(base + g);
    ++span.count;
    const float advance = pos[g].x_advance * k;
    span.advance += advance;
    out[g] = {info[g].codepoint, advance, pos[g].x_offset * k, pos[g].y_offset * k};
  }
  m_glyphCount = base + count;
}

void TextLayout::Generate(std::string_view text, const TextLayoutSettings& s, TextInfo& out) {
  // The character list keeps its elements (Place writes each whole): no clearing pass.
  std::vector<CharacterInfo> characters = std::move(out.characterInfo);
  out.Clear();
  out.characterInfo = std::move(characters);
  ParseRichText(text, s.richText, m_parsed);
  out.utf8 = m_parsed.utf8;
  ++m_quadStamp;  // fonts and the atlas may have changed since the last layout
  ResolveAndShape(s);
  const float W = std::max(0.0f, s.rect.width), H = std::max(0.0f, s.rect.height);

  float base = std::max(0.0f, s.fontSize);
  if (s.autoSize && s.fontSizeMax > 0) {
    const auto fits = [&](float size) {
      const int lines = MeasureAndBreak(s, size, W);
      if (BlockHeight(lines) > H + 0.01f) return false;
      for (const Line& l : m_lines)
        if (l.width > W + 0.01f) return false;
      return true;
    };
    float lo = std::max(0.5f, std::min(s.fontSizeMin, s.fontSizeMax)), hi = s.fontSizeMax;
    if (fits(hi)) {
      base = hi;
    } else if (!fits(lo)) {
      base = lo;
    } else {
      for (int it = 0; it < 10 && hi - lo > 0.25f; ++it) {
        const float mid = (lo + hi) * 0.5f;
        (fits(mid) ? lo : hi) = mid;
      }
      base = std::floor(lo * 4) / 4;
    }
  }
  MeasureAndBreak(s, base, W);
  out.fontSize = base;
  Place(s, base, out);
  Mesh(s, out);
}

[[gnu::always_inline]] inline int TextLayout::Quad(TextVertex* v, float x0, float y0, float x1, float y1, Rect uv,
                                                  Color32 col, int flags, float slant, float base) {
  const int at = static_cast<int>(m_quads * 4);
  const float du = 2.0f * flags;
  const float sb = (y0 - base) * slant, st = (y1 - base) * slant;
  const float u0 = uv.x + du, u1 = uv.x + uv.width + du, v0 = uv.y, v1 = uv.y + uv.height;
  TextVertex* q = v + at;
  q[0] = {{x0 + sb, y0}, col, {u0, v0}};
  q[1] = {{x0 + st, y1}, col, {u0, v1}};
  q[2] = {{x1 + st, y1}, col, {u1, v1}};
  q[3] = {{x1 + sb, y0}, col, {u1, v0}};
  ++m_quads;
  return at;
}

[[gnu::always_inline]] inline void TextLayout::EmitCharacter(const TextLayoutSettings& s, TextVertex* v,
                                                            CharacterInfo& ci, size_t i) {
  GlyphAtlas& atlas = GlyphAtlas::Get();
  const CharMetrics& m = m_chars[i];
  if (m.kind == CharKind::Sprite) {
    AtlasRect ar;
    ci.isVisible = true;
    const SpriteUse& use = m_spriteUse[i];
    if (m_shown >= s.maxVisibleCharacters || !use.sprites->AtlasRectOf(use.index, ar)) return;
    const FontAsset* f = m.font;
    const float h = f ? (f->metrics().ascender - f->metrics().descender) * m.scale * 0.9f : m.size;
    const float w = h * ar.w / std::max<int>(1, ar.h);
    const float y0 = ci.baseLine + (f ? f->metrics().descender * m.scale * 0.7f : 0);
    const float x0 = ci.origin.x + m.size * 0.025f;
    Color32 white{255, 255, 255, s.color.a};
    ci.vertexIndex = Quad(v, x0, y0, x0 + w, y0 + h, atlas.UV(ar), white, kFlagSprite, 0, ci.baseLine);
    ci.color = white;
    ci.bottomLeft = {x0, y0}, ci.topRight = {x0 + w, y0 + h};
    ++m_shown;
    return;
  }
  if (m.kind != CharKind::Glyphs || !m.font) return;
  const bool shown = m_shown < s.maxVisibleCharacters;
  const float slant = (ci.style & 2) ? 0.21f : 0.0f;
  const int flags = (ci.style & 1) ? kFlagBold : 0;
  const GlyphSpan span = m.ownGlyph ? GlyphSpan{static_cast<int>(i), 1, 0} : m_spans[i];
  const Glyph* glyphs = m_glyphs.data() + span.first;
  float pen = ci.origin.x;
  for (int g = 0; g < span.count; ++g) {
    const Glyph& gl = glyphs[g];
    const GlyphEntry* ep = m.font->Glyph(gl.gid);
    if (ep && ep->rect.w > 0) {
      const GlyphEntry e = *ep;
      ci.isVisible = true;
      if (shown) {
        const float x0 = pen + (gl.xoff + e.left) * m.scale;
        const float y1 = ci.baseLine + (gl.yoff + e.top) * m.scale;
        const float x1 = x0 + e.rect.w * m.scale, y0 = y1 - e.rect.h * m.scale;
        const int at = Quad(v, x0, y0, x1, y1, atlas.UV(e.rect), ci.color, flags, slant, ci.baseLine);
        if (ci.vertexIndex < 0) {
          ci.vertexIndex = at;
          ci.bottomLeft = v[at].position, ci.topRight = v[at + 2].position;
        }
      }
    }
    pen += gl.advance * m.scale;
  }
  if (ci.isVisible && shown) ++m_shown;
  else if (ci.isVisible) ci.vertexIndex = -1;
}

inline const TextLayout::GlyphQuad& TextLayout::QuadOf(FontAsset* font, uint32_t gid) {
  const GlyphQuad& q = m_glyphQuads[gid & (kGlyphQuadCacheSize - 1)];
  if (q.stamp == m_quadStamp && q.gid == gid && q.font == font) return q;
  return FillQuad(font, gid);
}

const TextLayout::GlyphQuad& TextLayout::FillQuad(FontAsset* font, uint32_t gid) {
  const GlyphEntry* ep = font->Glyph(gid);  // may render it, and so grow or reset the atlas
  const GlyphAtlas& atlas = GlyphAtlas::Get();
  if (atlas.width() != m_quadAtlasW || atlas.height() != m_quadAtlasH ||
      static_cast<int>(atlas.generation()) != m_quadAtlasGen) {
    // Other UVs in the table were for the old atlas: forget them.
    ++m_quadStamp;
    m_quadAtlasW = atlas.width(), m_quadAtlasH = atlas.height();
    m_quadAtlasGen = static_cast<int>(atlas.generation());
  }
  GlyphQuad& q = m_glyphQuads[gid & (kGlyphQuadCacheSize - 1)];
  q = GlyphQuad{};
  q.font = font, q.gid = gid, q.stamp = m_quadStamp;
  if (ep && ep->rect.w > 0) {
    const Rect uv = atlas.UV(ep->rect);
    q.left = ep->left, q.top = ep->top;
    q.w = static_cast<float>(ep->rect.w), q.h = static_cast<float>(ep->rect.h);
    q.u0 = uv.x, q.v0 = uv.y, q.u1 = uv.x + uv.width, q.v1 = uv.y + uv.height;
  }
  return q;
}

// How the glyphs of a character are drawn.
struct TextLayout::GlyphQuadStyle {
  float baseline, scale, slant, du;  // du: the vertex flags added to u
  Color32 color;
};

// Writes the quad of glyph g at pen position `pen`; `bottomLeft` and `topRight` get its corners.
[[gnu::always_inline]] inline void TextLayout::WriteGlyphQuad(TextVertex* q, const Glyph& g, const GlyphQuad& e,
                                                             float pen, const GlyphQuadStyle& st, Vector2& bottomLeft,
                                                             Vector2& topRight) {
  const float scale = st.scale, baseline = st.baseline;
  const float gx0 = pen + (g.xoff + e.left) * scale;
  const float gy1 = baseline + (g.yoff + e.top) * scale;
  const float gx1 = gx0 + e.w * scale, gy0 = gy1 - e.h * scale;
  const float u0 = e.u0 + st.du, u1 = e.u1 + st.du, v0 = e.v0, v1 = e.v1;
  float xb0 = gx0, xt0 = gx0, xt1 = gx1, xb1 = gx1;
  if (st.slant != 0) {
    const float sb = (gy0 - baseline) * st.slant, sl = (gy1 - baseline) * st.slant;
    xb0 = gx0 + sb, xt0 = gx0 + sl, xt1 = gx1 + sl, xb1 = gx1 + sb;
  }
  q[0] = {{xb0, gy0}, st.color, {u0, v0}};
  q[1] = {{xt0, gy1}, st.color, {u0, v1}};
  q[2] = {{xt1, gy1}, st.color, {u1, v1}};
  q[3] = {{xb1, gy0}, st.color, {u1, v0}};
  bottomLeft = {xb0, gy0}, topRight = {xt1, gy1};
}

// Characters other than glyphs of a font (sprites, line breaks, tabs, ignorables): kept
// out of PlaceLine's loop so that the loop keeps its state in registers.
void TextLayout::PlaceOther(const TextLayoutSettings& s, TextVertex* v, CharacterInfo& ci, size_t i) {
  const CharMetrics& m = m_chars[i];
  ci.isSprite = m.kind == CharKind::Sprite;
  const FontMetrics* fm = m.font ? &m.font->metrics() : nullptr;
  const float asc = ci.baseLine + (fm ? fm->ascender * m.scale : m.size * 0.8f);
  const float desc = ci.baseLine + (fm ? fm->descender * m.scale : -m.size * 0.2f);
  ci.isVisible = false;
  ci.vertexIndex = -1;
  ci.ascender = asc, ci.descender = desc;
  ci.bottomLeft = {ci.origin.x, desc}, ci.topRight = {ci.xAdvance, asc};
  EmitCharacter(s, v, ci, i);
}

// Places the characters of line k and writes their quads. Everything the loop
// reads lives in locals: the character and colour bytes it stores may alias any
// memory, so members would be reloaded after every store.
void TextLayout::PlaceLine(const TextLayoutSettings& s, TextInfo& out, int k, float x, float baseline, float spaceGap,
                           float charGap) {
  const Line& l = m_lines[static_cast<size_t>(k)];
  const int n = static_cast<int>(m_parsed.size());
  const char32_t* const chars = m_parsed.chars.data();
  const uint16_t* const styleOf = m_parsed.styleOf.data();
  const uint32_t* const sourceOf = m_parsed.sourceOf.data();
  const CharMetrics* const metrics = m_chars.data();
  const GlyphSpan* const spans = m_spans.data();
  const StyleLook* const looks = m_styleLook.data();
  const Glyph* const glyphs = m_glyphs.data();
  CharacterInfo* const info = out.characterInfo.data();
  TextVertex* const v = out.vertices.data();
  const int maxShown = s.maxVisibleCharacters;
  const bool gaps = spaceGap != 0 || charGap != 0;
  const int lineLast = l.last;
  const int last = std::min(lineLast, n - 1);
  size_t quads = m_quads;
  int shown = m_shown;
  const GlyphQuad* const quadTable = m_glyphQuads.data();
  uint32_t stamp = m_quadStamp;
  for (int i = l.first; i <= last; ++i) {
    CharacterInfo& ci = info[i];
    // The outputs are larger than the cache: ask for their lines ahead of the writes.
    PrefetchAhead<true>(&ci, 2048);
    PrefetchAhead<true>(v + quads * 4, 2048);
    const CharMetrics& m = metrics[i];
    const StyleLook sl = looks[styleOf[i]];
    FontAsset* const font = m.font;
    const float x0 = x;
    x += m.width;
    if (gaps && i < lineLast) x += IsWhiteSpace(chars[i]) ? spaceGap : charGap;
    ci.character = chars[i];
    ci.sourceIndex = static_cast<int>(sourceOf[i]);
    ci.isSprite = false;
    ci.lineNumber = k;
    ci.linkIndex = sl.link;
    ci.pointSize = m.size;
    ci.origin = {x0, baseline};
    ci.xAdvance = x;
    ci.baseLine = baseline;
    ci.color = sl.color;
    ci.style = sl.bits;
    if (m.kind != CharKind::Glyphs || !font) [[unlikely]] {
      m_quads = quads, m_shown = shown;
      PlaceOther(s, v, ci, static_cast<size_t>(i));
      quads = m_quads, shown = m_shown;
      continue;
    }
    // Glyphs: one quad each (the common case, kept in registers).
    const float scale = m.scale;
    const FontMetrics& fm = font->metrics();
    const float asc = baseline + fm.ascender * scale;
    const float desc = baseline + fm.descender * scale;
    ci.ascender = asc, ci.descender = desc;
    const GlyphQuadStyle look{baseline, scale, (sl.bits & 2) ? 0.21f : 0.0f,
                              (sl.bits & 1) ? 2.0f * static_cast<float>(kFlagBold) : 0.0f, sl.color};
    const bool show = shown < maxShown;
    const GlyphSpan span = m.ownGlyph ? GlyphSpan{i, 1, 0} : spans[i];
    bool visible = false;
    int first = -1;
    Vector2 bottomLeft{x0, desc}, topRight{x, asc};
    if (span.count == 1) [[likely]] {
      const Glyph& g = glyphs[span.first];
      const GlyphQuad* e = &quadTable[g.gid & (kGlyphQuadCacheSize - 1)];
      if (e->stamp != stamp || e->gid != g.gid || e->font != font) [[unlikely]] {
        e = &FillQuad(font, g.gid);
        stamp = m_quadStamp;
      }
      if (e->w > 0) {
        visible = true;
        if (show) {
          first = static_cast<int>(quads * 4);
          WriteGlyphQuad(v + first, g, *e, x0, look, bottomLeft, topRight);
          ++quads;
        }
      }
    } else {
      float pen = x0;
      for (const Glyph *g = glyphs + span.first, *gEnd = g + span.count; g != gEnd; ++g) {
        const GlyphQuad& e = QuadOf(font, g->gid);
        if (e.w > 0) {
          visible = true;
          if (show) {
            const int at = static_cast<int>(quads * 4);
            Vector2 bl, tr;
            WriteGlyphQuad(v + at, *g, e, pen, look, bl, tr);
            ++quads;
            if (first < 0) first = at, bottomLeft = bl, topRight = tr;
          }
        }
        pen += g->advance * scale;
      }
      stamp = m_quadStamp;
    }
    ci.isVisible = visible;
    ci.vertexIndex = first;
    ci.bottomLeft = bottomLeft, ci.topRight = topRight;
    shown += first >= 0;
  }
  m_quads = quads, m_shown = shown;
}

void TextLayout::Place(const TextLayoutSettings& s, float baseSize, TextInfo& out) {
  const int n = static_cast<int>(m_parsed.size());
  const int total = static_cast<int>(m_lines.size());
  int kept = total;
  if (s.overflow != OverflowMode::Overflow)
    while (kept > 1 && BlockHeight(kept) > s.rect.height + 0.01f) --kept;
  out.isTruncated = kept < total;
  const float block = BlockHeight(kept);
  out.preferredHeight = BlockHeight(total);
  for (const Line& l : m_lines) out.preferredWidth = std::max(out.preferredWidth, l.width);

  out.characterInfo.resize(static_cast<size_t>(n));  // every element is written whole below
  out.characterCount = n;
  // Per style: the colour, style bits and link its characters get.
  const size_t styleCount = m_parsed.styles.size();
  m_styleLook.resize(styleCount);
  for (size_t k = 0; k < styleCount; ++k) {
    const CharStyle& st = m_parsed.styles[k];
    Color32 col = st.hasColor ? st.color : s.color;
    if (st.hasColor) col.a = static_cast<uint8_t>(col.a * s.color.a / 255);
    m_styleLook[k] = {col, static_cast<uint8_t>((st.bold ? 1 : 0) | (st.italic ? 2 : 0) | (st.underline ? 4 : 0) |
                                                (st.strike ? 8 : 0)),
                      st.link};
  }
  const char32_t* chars = m_parsed.chars.data();
  const uint16_t* styleOf = m_parsed.styleOf.data();
  const uint32_t* sourceOf = m_parsed.sourceOf.data();
  // Every field is stored straight into the element (no temporary record: copying
  // one through the stack stalls on store forwarding).
  static_assert(sizeof(CharacterInfo) == 76, "CharacterInfo changed: set its new fields in initChar and PlaceLine");
  const auto initChar = [&](int i, CharacterInfo& ci) {
    const StyleLook& sl = m_styleLook[styleOf[i]];
    const CharMetrics& m = m_chars[static_cast<size_t>(i)];
    ci.character = chars[i];
    ci.sourceIndex = static_cast<int>(sourceOf[i]);
    ci.isVisible = false;
    ci.isSprite = m.kind == CharKind::Sprite;
    ci.vertexIndex = -1;
    ci.lineNumber = -1;
    ci.linkIndex = sl.link;
    ci.pointSize = m.size;
    ci.origin = {};
    ci.xAdvance = 0;
    ci.baseLine = ci.ascender = ci.descender = 0;
    ci.bottomLeft = {}, ci.topRight = {};
    ci.color = sl.color;
    ci.style = sl.bits;
  };
  BeginMesh(out);

  const Rect& r = s.rect;
  float baseline = r.yMax() - (m_lines.empty() ? 0 : m_lines[0].ascender);
  if (s.vertical == VerticalAlign::Middle) baseline -= (r.height - block) * 0.5f;
  else if (s.vertical == VerticalAlign::Bottom) baseline -= r.height - block;

  out.lineInfo.reserve(static_cast<size_t>(kept));
  for (int k = 0; k < kept; ++k) {
    const Line& l = m_lines[static_cast<size_t>(k)];
    if (k > 0) baseline -= l.advance;
    HorizontalAlign align = s.horizontal;
    if (l.first < n) {
      const CharStyle& st = m_parsed.styles[m_parsed.styleOf[static_cast<size_t>(l.first)]];
      if (st.hasAlign) align = st.align;
    }
    float x = r.xMin();
    float spaceGap = 0, charGap = 0;  // justified lines spread their slack over spaces, else between characters
    if (align == HorizontalAlign::Center) x += (r.width - l.width) * 0.5f;
    else if (align == HorizontalAlign::Right) x += r.width - l.width;
    else if (align == HorizontalAlign::Justified && s.wrap && l.last >= l.first && k + 1 < total &&
             m_parsed.chars[static_cast<size_t>(l.last)] != '\n' && r.width > l.width) {
      int spaces = 0;
      for (int i = l.first; i < l.last; ++i)
        if (IsWhiteSpace(m_parsed.chars[static_cast<size_t>(i)])) ++spaces;
      if (spaces > 0) spaceGap = (r.width - l.width) / spaces;
      else if (l.last > l.first) charGap = (r.width - l.width) / (l.last - l.first);
    }
    LineInfo li;
    li.firstCharacterIndex = l.first;
    li.lastCharacterIndex = l.last;
    li.width = (spaceGap > 0 || charGap > 0) ? r.width : l.width;
    li.ascender = l.ascender, li.descender = l.descender, li.baseline = baseline, li.x = x;
    out.lineInfo.push_back(li);
    PlaceLine(s, out, k, x, baseline, spaceGap, charGap);
  }
  out.lineCount = kept;
  // Characters of the lines cut by overflow.
  for (int i = kept < total ? m_lines[static_cast<size_t>(kept)].first : n; i < n; ++i)
    initChar(i, out.characterInfo[static_cast<size_t>(i)]);

  // Horizontal overflow without wrapping also counts as cut for ellipsis and truncation.
  bool wide = false;
  for (const LineInfo& l : out.lineInfo)
    if (l.width > r.width + 0.01f) wide = true;
  bool remesh = false;
  if (s.overflow == OverflowMode::Ellipsis && (out.isTruncated || wide)) {
    ApplyEllipsis(s, baseSize, out);
    remesh = true;
  } else if (s.overflow == OverflowMode::Truncate && wide && !s.wrap) {
    for (CharacterInfo& ci : out.characterInfo)
      if (ci.lineNumber >= 0 && ci.xAdvance > r.xMax() + 0.01f && !IsWhiteSpace(ci.character)) ci.lineNumber = -1;
    out.isTruncated = true;
    remesh = true;
  }
  if (remesh) {
    // Overflow changed which characters show: mesh them again.
    BeginMesh(out);
    for (int i = 0; i < n; ++i) {
      CharacterInfo& ci = out.characterInfo[static_cast<size_t>(i)];
      ci.isVisible = false;
      ci.vertexIndex = -1;
      if (ci.lineNumber >= 0) {
        ci.bottomLeft = {ci.origin.x, ci.descender};
        ci.topRight = {ci.xAdvance, ci.ascender};
        EmitCharacter(s, out.vertices.data(), ci, static_cast<size_t>(i));
      }
    }
  }
  for (const LinkSpan& l : m_parsed.links) {
    LinkInfo li;
    li.linkID = l.id;
    li.firstCharacterIndex = l.firstCharacterIndex;
    li.characterCount = l.characterCount;
    li.linkText = ToUtf8(m_parsed.chars.data() + l.firstCharacterIndex, static_cast<size_t>(l.characterCount));
    out.linkInfo.push_back(std::move(li));
  }
}

void TextLayout::ApplyEllipsis(const TextLayoutSettings& s, float, TextInfo& out) {
  const Rect& r = s.rect;
  const int n = out.characterCount;
  // Each line that is too wide (no wrapping) and the last kept line when lines were cut gets an ellipsis.
  for (int k = 0; k < out.lineCount; ++k) {
    LineInfo& line = out.lineInfo[static_cast<size_t>(k)];
    const bool lastCut = out.isTruncated && k == out.lineCount - 1;
    if (!lastCut && line.width <= r.width + 0.01f) continue;
    const int from = line.firstCharacterIndex;
    int cut = line.lastCharacterIndex + 1;  // first character not shown on this line
    // The ellipsis takes the style of the character before it.
    const int styleChar = std::clamp(cut - 1, from, n - 1);
    if (styleChar < 0 || cut > n) continue;
    CharMetrics em = m_chars[static_cast<size_t>(styleChar)];
    FontAsset* font = s.font ? s.font->FontFor(0x2026) : nullptr;
    char32_t ch = 0x2026;
    if (!font && s.font) font = s.font->FontFor('.'), ch = '.';
    if (!font) continue;
    const uint32_t gid = font->GlyphIndex(ch);
    const float scale = em.size / font->samplingSize();
    const float ew = hb_font_get_glyph_h_advance(font->hbFont(), gid) / 64.0f * scale;
    // Remove characters from the end until the ellipsis fits.
    while (cut > from) {
      const CharacterInfo& prev = out.characterInfo[static_cast<size_t>(cut - 1)];
      const bool blank = IsWhiteSpace(prev.character) || prev.character == '\n';
      if (!blank && prev.xAdvance + ew <= r.xMax() + 0.01f) break;
      --cut;
    }
    if (cut >= n) continue;  // nothing to stand for the ellipsis (cannot happen when something was cut)
    const float penX = cut > from ? out.characterInfo[static_cast<size_t>(cut - 1)].xAdvance : line.x;
    for (int i = cut; i < n; ++i) {
      CharacterInfo& ci = out.characterInfo[static_cast<size_t>(i)];
      if (ci.lineNumber == k || ci.lineNumber < 0 || lastCut) ci.lineNumber = -1;
    }
    // The first cut character becomes the ellipsis.
    CharacterInfo& e = out.characterInfo[static_cast<size_t>(cut)];
    const CharacterInfo& sc = out.characterInfo[static_cast<size_t>(styleChar)];
    e.character = ch;
    e.lineNumber = k;
    e.color = sc.color;
    e.style = static_cast<uint8_t>(sc.style & 3);
    e.linkIndex = -1;
    e.isSprite = false;
    e.pointSize = em.size;
    e.origin = {penX, line.baseline};
    e.baseLine = line.baseline;
    e.ascender = sc.ascender, e.descender = sc.descender;
    e.xAdvance = penX + ew;
    e.bottomLeft = {penX, e.descender};
    e.topRight = {e.xAdvance, e.ascender};
    CharMetrics& cm = m_chars[static_cast<size_t>(cut)];
    cm = em;
    cm.kind = CharKind::Glyphs;
    cm.ownGlyph = false;
    cm.font = font;
    cm.scale = scale;
    if (m_glyphs.size() <= m_glyphCount) m_glyphs.resize(m_glyphCount + 8);
    m_spans[static_cast<size_t>(cut)] = {static_cast<int>(m_glyphCount), 1, ew / scale};
    m_glyphs[m_glyphCount++] = {gid, ew / scale, 0, 0};
    ++m_glyphTotal;
    line.lastCharacterIndex = cut;
    line.width = e.xAdvance - line.x;
    out.isTruncated = true;
    if (lastCut) break;
  }
}

void TextLayout::BeginMesh(TextInfo& out) {
  // Sized once for the most quads there can be (every glyph and sprite, two bars per
  // underlined or struck character), trimmed at the end.
  const size_t cap = m_glyphTotal + m_spriteCount + m_styledCount * 2 + 2;
  if (out.vertices.size() < cap * 4) out.vertices.resize(cap * 4);
  m_quads = 0;
  m_shown = 0;
}

void TextLayout::Mesh(const TextLayoutSettings& s, TextInfo& out) {
  GlyphAtlas& atlas = GlyphAtlas::Get();
  std::vector<TextVertex>& v = out.vertices;
  const int n = out.characterCount;
  const size_t styled = m_styledCount;
  const auto quad = [&](float x0, float y0, float x1, float y1, Rect uv, Color32 col, int flags, float slant, float base) {
    return Quad(v.data(), x0, y0, x1, y1, uv, col, flags, slant, base);
  };
  out.visibleCharacterCount = m_shown;

  // Underlines and strikethroughs: one bar per run of equal colour on a line.
  const Rect solid = atlas.SolidUV();
  for (int bit : {4, 8}) {
    if (styled == 0) break;
    int i = 0;
    while (i < n) {
      const CharacterInfo& a = out.characterInfo[static_cast<size_t>(i)];
      if (!(a.style & bit) || a.lineNumber < 0 || a.character == '\n') { ++i; continue; }
      int j = i;
      float x1 = a.xAdvance;
      while (j + 1 < n) {
        const CharacterInfo& b = out.characterInfo[static_cast<size_t>(j + 1)];
        if (!(b.style & bit) || b.lineNumber != a.lineNumber || !(b.color == a.color) || b.character == '\n') break;
        ++j;
        if (!IsWhiteSpace(b.character)) x1 = b.xAdvance;
      }
      const CharMetrics& m = m_chars[static_cast<size_t>(i)];
      if (m.font && i < s.maxVisibleCharacters) {
        const FontMetrics& fm = m.font->metrics();
        const float k = m.scale;
        const float thick = std::max(1.0f, fm.underlineThickness * k);
        const float y = a.baseLine + (bit == 4 ? fm.underlinePosition * k : fm.strikePosition * k);
        quad(a.origin.x, y - thick * 0.5f, x1, y + thick * 0.5f, solid, a.color, 0, 0, a.baseLine);
      }
      i = j + 1;
    }
  }
  v.resize(m_quads * 4);
}

}  // namespace engine::text
