#pragma once
// Font assets: one font file (TrueType, OpenType or a collection) read by
// FreeType and shaped by HarfBuzz. Glyphs are rendered on demand as signed
// distance fields at one sampling size into the shared glyph atlas, so one
// asset serves every text size. Each asset may name fallback fonts, tried in
// order for characters it lacks.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/text/GlyphAtlas.h"

struct hb_font_t;

namespace engine::text {

struct GlyphEntry {
  AtlasRect rect;        // in the atlas; w == 0 for glyphs that draw nothing
  float left = 0;        // bitmap's left edge from the pen, sampling-size pixels
  float top = 0;         // bitmap's top edge above the baseline
};

// Metrics in pixels at the sampling size.
struct FontMetrics {
  float ascender = 0;
  float descender = 0;   // negative below the baseline
  float lineHeight = 0;  // baseline to baseline
  float underlinePosition = 0;
  float underlineThickness = 0;
  float strikePosition = 0;
  float capHeight = 0;
};

class FontAsset : public Object {
 public:
  ~FontAsset() override;
  const char* TypeName() const override { return "FontAsset"; }

  // Reads a font from memory; null with `error` set ("not a font file", ...).
  static std::shared_ptr<FontAsset> FromBytes(std::vector<uint8_t> bytes, std::string name, int faceIndex,
                                              std::string* error, int samplingSize = 48);
  static std::shared_ptr<FontAsset> FromFile(const std::string& path, int faceIndex, std::string* error,
                                             int samplingSize = 48);
  // A font asset description (JSON) or the font file's own bytes:
  //   {"font": "wqy/wqy-microhei.ttc", "faceIndex": 0, "samplingSize": 48,
  //    "fallbacks": [{"font": "dejavu/DejaVuSans.ttf"}]}
  // "font" names a file below the system font folder (/usr/share/fonts/truetype);
  // paths that leave it are refused.
  static std::shared_ptr<FontAsset> Load(const uint8_t* data, size_t size, const std::string& name,
                                         std::string* error);
  static bool LooksLikeFontFile(const uint8_t* data, size_t size);
  static const std::string& SystemFontFolder();

  const std::string& familyName() const { return m_family; }
  int samplingSize() const { return m_samplingSize; }
  float spread() const { return static_cast<float>(m_spread); }
  const FontMetrics& metrics() const { return m_metrics; }

  // The glyph of a character in this font only; 0 when it lacks it.
  uint32_t GlyphIndex(char32_t c) const;
  bool HasCharacter(char32_t c) const { return GlyphIndex(c) != 0; }
  // Renders the glyph into the atlas when first asked; null when the atlas is full.
  // The pointer stays valid until the next glyph is added.
  const GlyphEntry* Glyph(uint32_t glyphIndex) {
    if (glyphIndex < m_slot.size() && m_atlasGeneration == GlyphAtlas::Get().generation()) {
      const int32_t slot = m_slot[glyphIndex];
      if (slot >= 0) return &m_entries[static_cast<size_t>(slot)];
    }
    return AddGlyph(glyphIndex);
  }

  // Fallbacks tried in order (each with its own fallbacks) for missing characters.
  const std::vector<std::shared_ptr<FontAsset>>& fallbacks() const { return m_fallbacks; }
  void AddFallback(std::shared_ptr<FontAsset> font);
  void ClearFallbacks() { m_fallbacks.clear(); }
  // This font, or the first font of the chain (depth first, cycles skipped)
  // that has `c`; null when none has it.
  FontAsset* FontFor(char32_t c, int depth = 0);

  hb_font_t* hbFont() const { return m_hbFont; }
  int glyphCount() const { return m_glyphCount; }

 private:
  FontAsset() = default;
  const GlyphEntry* AddGlyph(uint32_t glyphIndex);
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  hb_font_t* m_hbFont = nullptr;
  std::string m_family;
  int m_samplingSize = 48;
  int m_spread = 8;
  int m_glyphCount = 0;
  FontMetrics m_metrics;
  std::vector<std::shared_ptr<FontAsset>> m_fallbacks;
  std::vector<int32_t> m_slot;  // per glyph index: -1 not rendered, else entry index
  std::vector<GlyphEntry> m_entries;
  uint32_t m_atlasGeneration = 0;
  bool m_visiting = false;
};

}  // namespace engine::text
