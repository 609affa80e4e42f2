#pragma once
// The one glyph atlas every font and sprite asset draws from, so a whole text
// (CJK glyphs, fallback fonts, emoji sprites) is one mesh on one texture.
// RGBA: font glyphs store their signed distance in alpha (white colour);
// sprites store their own colours; a small solid block serves underlines,
// strikethroughs, carets and selections. Grows on demand (the height doubles,
// then the width) up to 4096 x 4096; rectangles keep their pixel place, so
// only normalised coordinates change: `version()` tells meshes to rebuild.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/Rect.h"
#include "engine/render/Texture.h"

namespace engine::text {

struct AtlasRect {
  uint16_t x = 0, y = 0, w = 0, h = 0;  // pixels from the bottom-left
};

class GlyphAtlas {
 public:
  static GlyphAtlas& Get() {
    static GlyphAtlas* atlas = new GlyphAtlas();
    return *atlas;
  }
  // Reserves w x h pixels (plus a one-pixel gap); false when the atlas is full.
  bool Allocate(int w, int h, AtlasRect& out);
  // Writes a top-down single-channel bitmap as white with that alpha.
  void WriteAlpha(const AtlasRect& r, const uint8_t* rows, int pitch);
  // Writes top-down RGBA pixels.
  void WriteRGBA(const AtlasRect& r, const uint8_t* rows, int pitch);

  const std::shared_ptr<Texture2D>& texture();
  int width() const { return m_width; }
  int height() const { return m_height; }
  uint32_t version() const { return m_version; }
  // Normalised coordinates of a rectangle (inset half a pixel is not needed:
  // glyphs carry their own padding).
  Rect UV(const AtlasRect& r) const {
    return {r.x * m_invW, r.y * m_invH, r.w * m_invW, r.h * m_invH};
  }
  // The centre of the solid block (for underlines and carets).
  Rect SolidUV() const { return {1.5f * m_invW, 1.5f * m_invH, 1.0f * m_invW, 1.0f * m_invH}; }
  // Drops every glyph (tests); fonts forget their cached glyphs through the generation.
  void Reset();
  uint32_t generation() const { return m_generation; }

 private:
  GlyphAtlas();
  bool Grow();
  void Upload();

  struct Shelf {
    int y, height, x;
  };
  int m_width = 0, m_height = 0;
  float m_invW = 0, m_invH = 0;
  std::vector<Shelf> m_shelves;
  int m_nextShelfY = 0;
  uint32_t m_version = 1;
  uint32_t m_generation = 1;
  std::shared_ptr<Texture2D> m_texture;
  // Textures replaced by a growth during this frame: draw lists gathered
  // before the growth still point at them, so they live until the frame ends.
  std::vector<std::shared_ptr<Texture2D>> m_retired;
  int m_retiredFrame = -1;
  Image m_pixels;
  bool m_dirty = true;
};

}  // namespace engine::text
