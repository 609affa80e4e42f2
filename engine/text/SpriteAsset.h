#pragma once
// Sprite assets: small colour pictures (emoji) that text shows inline, by
// name or index through <sprite> tags, and for characters no font has (by
// their code point). Each sprite is copied into the shared glyph atlas when
// first drawn.
//
// Asset form (JSON; the picture is embedded so the asset is one file):
//   {"png": "<base64 PNG>",
//    "sprites": [{"name": "smile", "unicode": "1F600", "rect": [x, y, w, h]}]}
// rect: pixels from the top-left of the picture, as image editors show them.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Object.h"
#include "engine/render/Image.h"
#include "engine/text/GlyphAtlas.h"

namespace engine::text {

struct SpriteGlyph {
  std::string name;
  char32_t unicode = 0;
  int x = 0, y = 0, w = 0, h = 0;  // in the picture, top-left origin
};

class SpriteAsset : public Object {
 public:
  const char* TypeName() const override { return "SpriteAsset"; }
  // Null with `error` set on bad input.
  static std::shared_ptr<SpriteAsset> Parse(const uint8_t* data, size_t size, const std::string& name,
                                            std::string* error);
  // Builds one from a decoded picture (tests, generated assets).
  static std::shared_ptr<SpriteAsset> FromImage(Image topDownRgba, std::vector<SpriteGlyph> sprites, std::string name);

  int spriteCount() const { return static_cast<int>(m_sprites.size()); }
  const SpriteGlyph* sprite(int index) const;
  int IndexOfName(const std::string& name) const;
  int IndexOfUnicode(char32_t c) const;
  // The sprite's place in the glyph atlas (copied there on first use); false when full.
  bool AtlasRectOf(int index, AtlasRect& out);

 private:
  Image m_picture;  // RGBA, rows top-down
  std::vector<SpriteGlyph> m_sprites;
  std::vector<AtlasRect> m_rects;
  std::vector<bool> m_placed;
  std::unordered_map<std::string, int> m_byName;
  std::unordered_map<char32_t, int> m_byUnicode;
  uint32_t m_atlasGeneration = 0;
};

// Standard base64 (padding optional); false on a bad character.
bool DecodeBase64(const std::string& in, std::vector<uint8_t>& out);

}  // namespace engine::text
