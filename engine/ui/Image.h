#pragma once
// Image: draws a sprite (or a plain colour without one) in its rect, as one
// quad (Simple, optionally keeping the sprite's aspect), nine slices (Sliced:
// corners keep their size, edges and centre stretch), repeated tiles (Tiled)
// or a part revealed by fillAmount (Filled: horizontal, vertical, or radial
// around a corner, an edge's middle or the centre). RawImage draws any
// texture with a UV rectangle.
#include <memory>

#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ILayout.h"

namespace engine {
class RectTransform;
}

// In engine::ui: engine::Image is the render module's pixel image.
namespace engine::ui {

class Image : public MaskableGraphic, public ILayoutElement {
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
  // fillOrigin values: Horizontal 0 left / 1 right; Vertical 0 bottom / 1 top;
  // Radial90 corner 0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right;
  // Radial180 edge 0 bottom, 1 left, 2 top, 3 right; Radial360 start 0 bottom,
  // 1 right, 2 top, 3 left.

  const std::shared_ptr<Sprite>& sprite() const { return m_sprite; }
  void SetSprite(std::shared_ptr<Sprite> s);
  Type type() const { return m_type; }
  // The type changes the preferred size (sliced and tiled images prefer their
  // borders), so the layout is redone as well as the mesh.
  void SetType(Type t) {
    if (t == m_type) return;
    m_type = t;
    SetAllDirty();
  }
  bool preserveAspect() const { return m_preserveAspect; }
  void SetPreserveAspect(bool v) { m_preserveAspect = v, SetVerticesDirty(); }
  bool fillCenter() const { return m_fillCenter; }
  void SetFillCenter(bool v) { m_fillCenter = v, SetVerticesDirty(); }
  FillMethod fillMethod() const { return m_fillMethod; }
  void SetFillMethod(FillMethod m) { m_fillMethod = m, SetVerticesDirty(); }
  float fillAmount() const { return m_fillAmount; }
  void SetFillAmount(float v);
  bool fillClockwise() const { return m_fillClockwise; }
  void SetFillClockwise(bool v) { m_fillClockwise = v, SetVerticesDirty(); }
  int fillOrigin() const { return m_fillOrigin; }
  void SetFillOrigin(int o) { m_fillOrigin = o & 3, SetVerticesDirty(); }
  float pixelsPerUnitMultiplier() const { return m_pixelsPerUnitMultiplier; }
  void SetPixelsPerUnitMultiplier(float v) { m_pixelsPerUnitMultiplier = v > 0.01f ? v : 0.01f, SetVerticesDirty(); }
  // Sprite pixels per canvas unit (sprite's pixels per unit over the canvas's reference).
  float pixelsPerUnit() const;
  // Raycasts hit only where the sprite's alpha is at least this (0: the whole rect).
  float alphaHitTestMinimumThreshold() const { return m_alphaHitTest; }
  void SetAlphaHitTestMinimumThreshold(float v) { m_alphaHitTest = v; }
  bool hasBorder() const;

  Texture* mainTexture() const override;
  void OnPopulateMesh(VertexHelper& vh) override;
  void SetNativeSize() override;
  bool Raycast(Vector2 screenPoint, Camera* eventCamera) override;

  // Layout: preferred size is the sprite's size in canvas units (sliced and
  // tiled images prefer their borders' size).
  float preferredWidth() const override;
  float preferredHeight() const override;
  float minWidth() const override { return 0; }
  float minHeight() const override { return 0; }
  float flexibleWidth() const override { return -1; }
  float flexibleHeight() const override { return -1; }

  void OnTransformParentChanged() override;
  static void RegisterType();

 protected:
  bool PopulateQuad(const Rect& adjusted, Rect* position, Rect* uv, Color32* color) override;

 private:
  void SimpleMesh(VertexHelper& vh, Rect r, Rect uv, Color32 c) const;
  void SlicedMesh(VertexHelper& vh, Rect r, Color32 c) const;
  void TiledMesh(VertexHelper& vh, Rect r, Color32 c) const;
  void FilledMesh(VertexHelper& vh, Rect r, Rect uv, Color32 c) const;
  Rect DrawingRect() const { return DrawingRect(GetPixelAdjustedRect()); }
  // `r` (the pixel-adjusted rect), shrunk to the sprite's aspect when preserved.
  Rect DrawingRect(Rect r) const { return m_preserveAspect && m_sprite ? AspectRect(r) : r; }
  Rect AspectRect(Rect r) const;

  std::shared_ptr<Sprite> m_sprite;
  Type m_type = Type::Simple;
  bool m_preserveAspect = false;
  bool m_fillCenter = true;
  FillMethod m_fillMethod = FillMethod::Radial360;
  float m_fillAmount = 1.0f;
  bool m_fillClockwise = true;
  int m_fillOrigin = 0;
  float m_pixelsPerUnitMultiplier = 1.0f;
  float m_alphaHitTest = 0.0f;
  // pixelsPerUnit() looks up the root canvas's scaler; layout asks many times a frame.
  mutable float m_ppuCache = 1.0f;
  mutable int m_ppuFrame = -1;
  mutable uint64_t m_ppuEpoch = 0;
};

class RawImage : public MaskableGraphic {
 public:
  const std::shared_ptr<Texture>& texture() const { return m_texture; }
  void SetTexture(std::shared_ptr<Texture> t);
  // Normalised texture rectangle drawn; beyond 0..1 repeats or clamps as the texture wraps.
  Rect uvRect() const { return m_uvRect; }
  void SetUvRect(Rect r) { m_uvRect = r, SetVerticesDirty(); }
  Texture* mainTexture() const override;
  void OnPopulateMesh(VertexHelper& vh) override;
  void SetNativeSize() override;
  static void RegisterType();

 protected:
  bool PopulateQuad(const Rect& adjusted, Rect* position, Rect* uv, Color32* color) override;

 private:
  std::shared_ptr<Texture> m_texture;
  Rect m_uvRect{0, 0, 1, 1};
};

}  // namespace engine::ui
