#pragma once
// Sprites: a rectangle of a texture with a pivot, a nine-slice border and a
// pixels-per-unit scale; atlases hold many sprites of one texture by name.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector4.h"
#include "engine/render/Texture.h"

namespace engine {

class Sprite : public Object {
 public:
  // rect: texture pixels from the bottom-left; pivot: 0..1 of the rect;
  // border: left, bottom, right, top in pixels (nine-slicing).
  static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
                                        float pixelsPerUnit = 100.0f, Vector4 border = {});
  const char* TypeName() const override { return "Sprite"; }

  const std::shared_ptr<Texture>& texture() const { return m_texture; }
  Rect rect() const { return m_rect; }
  Vector2 pivot() const { return m_pivot; }  // normalised
  float pixelsPerUnit() const { return m_pixelsPerUnit; }
  Vector4 border() const { return m_border; }
  // Size in world units, and the normalised texture rectangle.
  Vector2 size() const { return {m_rect.width / m_pixelsPerUnit, m_rect.height / m_pixelsPerUnit}; }
  Rect uvRect() const;

 private:
  std::shared_ptr<Texture> m_texture;
  Rect m_rect;
  Vector2 m_pivot;
  float m_pixelsPerUnit = 100.0f;
  Vector4 m_border;
};

class SpriteAtlas : public Object {
 public:
  explicit SpriteAtlas(std::shared_ptr<Texture> texture) : m_texture(std::move(texture)) {}
  const char* TypeName() const override { return "SpriteAtlas"; }
  // Parses an atlas description:
  //   {"texture": "file.png", "pixelsPerUnit": 100,
  //    "sprites": {"name": {"rect": [x, y, w, h], "pivot": [px, py], "border": [l, b, r, t]}}}
  // rects in pixels from the top-left as image editors show them. The texture
  // path is relative to `folder`. Null with `error` set on bad input.
  static std::shared_ptr<SpriteAtlas> LoadFile(const std::string& path, std::string* error);
  static std::shared_ptr<SpriteAtlas> Parse(const std::string& json, const std::string& folder, std::string* error);

  const std::shared_ptr<Texture>& texture() const { return m_texture; }
  std::shared_ptr<Sprite> GetSprite(const std::string& name) const;
  void Add(const std::string& name, std::shared_ptr<Sprite> sprite) { m_sprites[name] = std::move(sprite); }
  int spriteCount() const { return static_cast<int>(m_sprites.size()); }
  std::vector<std::string> names() const;

 private:
  std::shared_ptr<Texture> m_texture;
  std::map<std::string, std::shared_ptr<Sprite>> m_sprites;
};

}  // namespace engine
