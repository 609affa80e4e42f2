#pragma once
// The per-character records TextLayout's passes share (TextLayout.cpp and
// TextLayoutLines.cpp only).
#include <cstdint>

#include "engine/text/LineBreak.h"
#include "engine/text/TextLayout.h"

namespace engine::text {

struct TextLayout::Glyph {
  uint32_t gid;
  float advance, xoff, yoff;  // 26.6 converted to sampling-size pixels
};

enum class CharKind : uint8_t { Glyphs, Sprite, NewLine, Tab, Ignorable };

// 24 bytes: the passes over the characters read and write these records.
struct TextLayout::CharMetrics {
  FontAsset* font;  // the primary font for characters without glyphs of their own
  float size, scale, width;
  CharKind kind;
  bool ownGlyph;  // its one glyph is m_glyphs[its index] (no span): the usual case
};

// What MeasureAndBreak gathers about the line it is filling.
struct TextLayout::LineState {
  [[gnu::always_inline]] inline void Add(const CharMetrics& m, char32_t ch);
  float x = 0;     // pen after the last character
  float inkX = 0;  // pen after the last character that is not white space, a line break or ignorable
  float asc = 0, desc = 0, adv = 0;
  bool any = false;  // some character has a font
  const FontAsset* runFont = nullptr;  // runs of one font and size share their metrics
  float runScale = -1;
};

// Ideographs of the main blocks: never control, white space, ignorable or emoji,
// and a line may break between any two of them (the bulk of CJK text).
inline bool IsIdeograph(char32_t c) { return c >= 0x3400 && c <= 0x9FFF; }

// Asks for the cache line `bytes` past `p` to be brought in ahead of a pass reaching it
// (a hint that never faults, so the address may lie past the end of the array).
template <bool kForWrite = false>
[[gnu::always_inline]] inline void PrefetchAhead(const void* p, uintptr_t bytes) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + bytes), kForWrite ? 1 : 0);
}

inline bool BreakBetween(char32_t a, char32_t b) {
  return (IsIdeograph(a) && IsIdeograph(b)) || CanBreakBetween(a, b);
}

}  // namespace engine::text
