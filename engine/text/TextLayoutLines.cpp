// TextLayout: measuring the characters and breaking them into lines.
#include <algorithm>

#include "engine/text/LineBreak.h"
#include "engine/text/TextLayout.h"
#include "engine/text/TextLayoutRecords.h"

namespace engine::text {

void TextLayout::PrepareMeasure(float baseSize) {
  // Styles are few: resolve their sizes once, not per character.
  const size_t styleCount = m_parsed.styles.size();
  m_styleSize.resize(styleCount);
  for (size_t k = 0; k < styleCount; ++k) {
    const CharStyle& st = m_parsed.styles[k];
    m_styleSize[k] = {std::max(0.0f, st.size.Resolve(baseSize)), st.bold, st.underline || st.strike};
  }
}

// Width of sprite character i, whose size and scale are set.
float TextLayout::SpriteWidth(const TextLayoutSettings& s, size_t i) const {
  const CharMetrics& m = m_chars[i];
  const SpriteUse& use = m_spriteUse[i];
  const SpriteGlyph* sg = use.sprites->sprite(use.index);
  const FontAsset* f = m.font;
  const float h = f ? (f->metrics().ascender - f->metrics().descender) * m.scale * 0.9f : m.size;
  return h * sg->w / std::max(1, sg->h) + m.size * 0.05f + s.characterSpacing;
}

void TextLayout::LineState::Add(const CharMetrics& m, char32_t ch) {
  x += m.width;
  if (m.kind != CharKind::Ignorable && ch != '\n' && !IsWhiteSpace(ch)) inkX = x;
  if (!m.font) return;
  any = true;
  if (m.font == runFont && m.scale == runScale) return;
  runFont = m.font, runScale = m.scale;
  const FontMetrics& fm = m.font->metrics();
  asc = std::max(asc, fm.ascender * m.scale);
  desc = std::min(desc, fm.descender * m.scale);
  adv = std::max(adv, fm.lineHeight * m.scale);
}

void TextLayout::FinishLine(const TextLayoutSettings& s, int first, int last, LineState st) {
  float asc = st.asc, desc = st.desc, adv = st.adv;
  if (!st.any && s.font) {
    const float k = s.fontSize / s.font->samplingSize();
    asc = s.font->metrics().ascender * k, desc = s.font->metrics().descender * k, adv = s.font->metrics().lineHeight * k;
  }
  if (first < static_cast<int>(m_parsed.size())) {
    const LineHeightSpec& lh = m_parsed.styles[m_parsed.styleOf[static_cast<size_t>(first)]].lineHeight;
    if (lh.kind == LineHeightSpec::Percent) adv *= lh.value;
    else if (lh.kind == LineHeightSpec::Pixels) adv = lh.value;
    else if (lh.kind == LineHeightSpec::Em) adv = lh.value * m_chars[static_cast<size_t>(first)].size;
  }
  m_lines.push_back({first, last, st.inkX, asc, desc, adv + s.lineSpacing});
}

// Breaks the line [start, i) that character i overflows; returns the state of the next line
// (its characters before i) and sets `start` to its first character. Taking and giving the
// state by value keeps the caller's copy in registers.
TextLayout::LineState TextLayout::BreakLine(const TextLayoutSettings& s, int& start, int i, LineState line) {
  const char32_t* c = m_parsed.chars.data();
  // The last break opportunity on the line, else a forced break before this character.
  int b = i;
  while (b > start && !BreakBetween(c[b - 1], c[b])) --b;
  if (b == start) b = i;
  // A forced break must not start the line on closing punctuation: take the previous character along.
  if (b == i && IsNoLineStart(c[i]) && i - 1 > start) b = i - 1;
  if (b == i) {
    FinishLine(s, start, b - 1, line);
  } else {
    LineState kept;
    for (int j = start; j < b; ++j) kept.Add(m_chars[static_cast<size_t>(j)], c[j]);
    FinishLine(s, start, b - 1, kept);
  }
  // The characters after the break begin the next line.
  LineState next;
  for (int j = b; j < i; ++j) next.Add(m_chars[static_cast<size_t>(j)], c[j]);
  start = b;
  return next;
}

int TextLayout::MeasureAndBreak(const TextLayoutSettings& s, float baseSize, float maxWidth) {
  // One pass measures each character, fits it on the line and gathers the line's width
  // (up to its last ink) and metrics. Break opportunities are looked up only when a line
  // overflows, from the overflowing character back.
  PrepareMeasure(baseSize);
  m_lines.clear();
  const int n = static_cast<int>(m_parsed.size());
  const char32_t* const c = m_parsed.chars.data();
  const uint16_t* const styleOf = m_parsed.styleOf.data();
  const StyleSize* const styles = m_styleSize.data();
  const GlyphSpan* const spans = m_spans.data();
  const Glyph* const glyphs = m_glyphs.data();
  CharMetrics* const metrics = m_chars.data();
  const float spacing = s.characterSpacing;
  const bool wrap = s.wrap;
  const float limit = maxWidth + 0.01f;
  size_t styled = 0, sprites = 0;
  // The style and font of the last character measured, and what they give (text keeps them for long runs).
  int curStyle = -1;
  const FontAsset* curFont = nullptr;
  float curSize = 0, curScale = 0;
  bool curBold = false, curLined = false;
  // The line being filled, as scalars so that they stay in registers (see LineState).
  float x = 0, inkX = 0, asc = 0, desc = 0, adv = 0, runScale = -1;
  bool any = false;
  const FontAsset* runFont = nullptr;
  const auto pack = [&] { return LineState{x, inkX, asc, desc, adv, any, runFont, runScale}; };
  const auto unpack = [&](const LineState& st) {
    x = st.x, inkX = st.inkX, asc = st.asc, desc = st.desc, adv = st.adv;
    any = st.any, runFont = st.runFont, runScale = st.runScale;
  };
  int start = 0;
  for (int i = 0; i < n; ++i) {
    CharMetrics& m = metrics[i];
    // Shaping has pushed the records out of the nearer caches.
    PrefetchAhead<true>(&metrics[i], 40 * sizeof(CharMetrics));
    PrefetchAhead(&glyphs[i], 64 * sizeof(Glyph));
    if (styleOf[i] != curStyle || m.font != curFont) {
      const StyleSize& st = styles[styleOf[i]];
      curStyle = styleOf[i], curFont = m.font;
      curSize = st.size, curBold = st.bold, curLined = st.lined;
      curScale = curFont ? curSize / static_cast<float>(curFont->samplingSize()) : 0;
    }
    styled += curLined;
    m.size = curSize, m.scale = curScale;
    float w = 0;
    if (m.kind == CharKind::Glyphs) [[likely]] {
      w = (m.ownGlyph ? glyphs[i].advance : spans[i].advance) * curScale;
      if (curBold) w += curSize * 0.04f;
      w += spacing;
    } else if (m.kind == CharKind::Sprite) {
      ++sprites;
      w = SpriteWidth(s, static_cast<size_t>(i));
    } else if (m.kind == CharKind::Tab) {
      w = curSize * 2.0f;
    } else if (m.kind == CharKind::NewLine) {
      m.width = 0;
      LineState line = pack();
      line.Add(m, c[i]);
      FinishLine(s, start, i, line);
      start = i + 1;
      unpack(LineState{});
      continue;
    }
    m.width = w;
    if (wrap && i > start && x + w > limit && !IsWhiteSpace(c[i]) && m.kind != CharKind::Ignorable) [[unlikely]]
      unpack(BreakLine(s, start, i, pack()));
    // As LineState::Add.
    x += w;
    if (m.kind != CharKind::Ignorable && c[i] != '\n' && !IsWhiteSpace(c[i])) inkX = x;
    if (!m.font) continue;
    any = true;
    if (m.font == runFont && m.scale == runScale) continue;
    runFont = m.font, runScale = m.scale;
    const FontMetrics& fm = m.font->metrics();
    asc = std::max(asc, fm.ascender * m.scale);
    desc = std::min(desc, fm.descender * m.scale);
    adv = std::max(adv, fm.lineHeight * m.scale);
  }
  FinishLine(s, start, n - 1, pack());
  m_styledCount = styled, m_spriteCount = sprites;
  return static_cast<int>(m_lines.size());
}

float TextLayout::BlockHeight(int count) const {
  if (count <= 0 || m_lines.empty()) return 0;
  float h = m_lines[0].ascender;
  for (int k = 1; k < count; ++k) h += m_lines[static_cast<size_t>(k)].advance;
  return h - m_lines[static_cast<size_t>(count - 1)].descender;
}

}  // namespace engine::text
