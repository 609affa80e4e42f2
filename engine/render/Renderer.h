#pragma once
// Renderers: components that put geometry on screen. Sprite renderers are
// batched by the pipeline; mesh renderers draw their mesh with its transform.
// 2D drawing order: sorting layer, order in layer, then distance (far first).
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Sprite.h"

namespace engine {

// The project's sorting layers, in drawing order; "Default" (id 0) always exists.
class SortingLayer {
 public:
  static void SetLayers(const std::vector<std::string>& namesInOrder);  // "Default" is kept or added first
  static const std::vector<std::string>& layers();
  static int NameToID(const std::string& name);  // -1 when unknown
  static std::string IDToName(int id);
  // Position in the drawing order; unknown ids draw with "Default".
  static int GetLayerValueFromID(int id);
};

// Textures and atlases named in templates, relative to one root folder (the
// built-in resources); cached by path. Paths may not leave the root.
class RenderAssets {
 public:
  static void SetRoot(const std::string& folder);
  static const std::string& root();
  static std::shared_ptr<Texture2D> Texture(const std::string& relativePath, std::string* error);
  static std::shared_ptr<SpriteAtlas> Atlas(const std::string& relativePath, std::string* error);
  // Sprites as templates name them: {"atlas": "ui.json", "name": "button"} or
  // {"texture": "a.png", "rect": [x, y, w, h], "pivot": [x, y], "pixelsPerUnit": 100,
  // "border": [l, b, r, t]}. Reads an object; null, with the error logged under
  // `logPrefix` ("[Image]"), when it names nothing usable.
  static std::shared_ptr<Sprite> SpriteFromJson(const nlohmann::json& j, const std::string& logPrefix);
  // The texture form of `s` (null for no sprite).
  static nlohmann::json SpriteToJson(const Sprite* s);
  static void ClearCache();
};

enum class RendererKind { Sprite, Mesh };

class Renderer : public Behaviour {
 public:
  ~Renderer() override;
  void OnEnable() override;
  void OnDisable() override;
  virtual RendererKind kind() const = 0;

  int sortingLayerID() const { return m_sortingLayerID; }
  void SetSortingLayerID(int id) { m_sortingLayerID = id, MarkStale(); }
  std::string sortingLayerName() const { return SortingLayer::IDToName(m_sortingLayerID); }
  void SetSortingLayerName(const std::string& name);
  int sortingOrder() const { return m_sortingOrder; }
  void SetSortingOrder(int o) { m_sortingOrder = o, MarkStale(); }
  // Null means the default for the renderer (sprites: "Sprites/Default").
  const std::shared_ptr<Material>& sharedMaterial() const { return m_material; }
  void SetSharedMaterial(std::shared_ptr<Material> m) { m_material = std::move(m), MarkStale(); }
  Material* EffectiveMaterial() const;

  // Enabled renderers on active objects, in the order they were enabled.
  static const std::vector<Renderer*>& all();
  static void RegisterType();

  // The pipeline keeps what it draws of each enabled renderer (world corners,
  // sort keys) in a list parallel to all(), refreshing only renderers marked
  // stale: by their own setters, a move of their transform or a layer change.
  // listVersion() changes whenever all() does or InvalidateAllDraws() is called
  // (sorting layers, a material's queue or a texture's size changed).
  int drawSlot() const { return m_drawSlot; }
  void SetDrawSlot(int slot) { m_drawSlot = slot; }
  void MarkStale();
  static uint64_t listVersion();
  static void InvalidateAllDraws();
  // Moves the stale renderers into `out` (clearing their marks); entries of
  // renderers disabled since they were marked are null.
  static void TakeStale(std::vector<Renderer*>& out);

 protected:
  void OnTransformDirty() override { MarkStale(); }

  int m_sortingLayerID = 0;
  int m_sortingOrder = 0;
  std::shared_ptr<Material> m_material;
  bool m_listed = false;  // in the enabled list (keeps enabling 20,000 sprites linear)
  int m_staleIndex = -1;  // place in the stale list, -1 when not stale
  int m_drawSlot = -1;
};

enum class SpriteDrawMode { Simple, Sliced };

class SpriteRenderer : public Renderer {
 public:
  RendererKind kind() const override { return RendererKind::Sprite; }
  const std::shared_ptr<Sprite>& sprite() const { return m_sprite; }
  void SetSprite(std::shared_ptr<Sprite> s) { m_sprite = std::move(s), m_quadDirty = true, MarkStale(); }
  Color color() const { return m_color; }
  void SetColor(Color c) { m_color = c, MarkStale(); }
  bool flipX() const { return m_flipX; }
  void SetFlipX(bool f) { m_flipX = f, m_quadDirty = true, MarkStale(); }
  bool flipY() const { return m_flipY; }
  void SetFlipY(bool f) { m_flipY = f, m_quadDirty = true, MarkStale(); }
  SpriteDrawMode drawMode() const { return m_drawMode; }
  void SetDrawMode(SpriteDrawMode m) { m_drawMode = m, m_quadDirty = true, MarkStale(); }
  // World-unit size used by Sliced drawing (Simple uses the sprite's own size).
  Vector2 size() const { return m_size; }
  void SetSize(Vector2 s) { m_size = s, m_quadDirty = true, MarkStale(); }

  // Appends this sprite's world-space geometry; returns false when nothing to draw.
  bool AppendGeometry(std::vector<gfx::Vertex>& vertices, std::vector<uint32_t>& indices) const;
  // The batching fast path: writes a plain quad's 4 world-space corners to `out`
  // (`world` is this renderer's localToWorldMatrix) and returns 4; returns 0 when
  // there is nothing to draw and -1 when the sprite needs AppendGeometry (nine-slice).
  int WriteQuad(gfx::Vertex* out, const Matrix4x4& world) const;
  static void RegisterType();

 private:
  friend class Renderer;
  std::shared_ptr<Sprite> m_sprite;
  Color m_color = Color::white();
  mutable Color m_packedFrom = Color::white();  // m_color32 is m_color as bytes while they match
  mutable Color32 m_color32{255, 255, 255, 255};
  bool m_flipX = false, m_flipY = false;
  SpriteDrawMode m_drawMode = SpriteDrawMode::Simple;
  Vector2 m_size{1, 1};
  // Local corners and UVs of the plain quad, cached until a setter or the
  // sprite's texture size changes them (sprites themselves are immutable).
  struct LocalQuad {
    const Sprite* sprite = nullptr;
    int texW = 0, texH = 0;
    int kind = 0;  // WriteQuad's result
    float xs[4], ys[4], us[4], vs[4];
  };
  void RebuildQuad() const;
  mutable LocalQuad m_quad;
  mutable bool m_quadDirty = true;
};

class MeshRenderer : public Renderer {
 public:
  RendererKind kind() const override { return RendererKind::Mesh; }
  const std::shared_ptr<Mesh>& mesh() const { return m_mesh; }
  void SetMesh(std::shared_ptr<Mesh> m) { m_mesh = std::move(m), MarkStale(); }
  // The texture bound as _MainTex (white when none).
  const std::shared_ptr<Texture>& texture() const { return m_texture; }
  void SetTexture(std::shared_ptr<Texture> t) { m_texture = std::move(t), MarkStale(); }
  static void RegisterType();

 private:
  std::shared_ptr<Mesh> m_mesh;
  std::shared_ptr<Texture> m_texture;
};

}  // namespace engine
