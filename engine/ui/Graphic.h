#pragma once
// Graphic: the base of everything a canvas draws (Image, RawImage, text).
//
// How a derived graphic fills its mesh: override OnPopulateMesh(VertexHelper&)
// and add vertices in local space, with the rectangle from GetPixelAdjustedRect()
// (the RectTransform's rect, pivot at the origin) and the colour from color()
// (converted to Color32). Return the texture to sample from mainTexture().
// Call SetVerticesDirty() when anything that shapes the mesh changes,
// SetMaterialDirty() when the texture or material changes, and
// SetLayoutDirty() when the sizes reported to layout change. Once per frame,
// before drawing, the canvas rebuilds each dirty graphic: OnPopulateMesh, then
// every enabled mesh modifier on the same object in component order
// (IMeshModifier::ModifyMesh: outlines, shadows, effects), and keeps the result
// until the graphic is dirty again. The canvas places the cached mesh in the
// world with the graphic's transform and batches it with its neighbours.
#include <memory>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector4.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/VertexHelper.h"

namespace engine {

class Camera;
class Canvas;
class Graphic;
class RectTransform;
struct UIComponents;

// Changes the mesh after the graphic filled it. Components that implement it
// (usually by deriving BaseMeshEffect) are applied in component order.
class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

// Changes the material a graphic renders with (masks add their stencil test).
class IMaterialModifier {
 public:
  virtual ~IMaterialModifier() = default;
  virtual Material* GetModifiedMaterial(Material* baseMaterial) = 0;
};

// Rejects raycasts outside some area (masks, clipping, canvas groups).
class ICanvasRaycastFilter {
 public:
  virtual ~ICanvasRaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vector2 screenPoint, Camera* eventCamera) = 0;
};

// A mesh modifier component: marks its graphic dirty when enabled, disabled
// or destroyed, so the chain re-runs.
class BaseMeshEffect : public UIBehaviour, public IMeshModifier {
 public:
  Graphic* graphic() const;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
};

class Graphic : public UIBehaviour {
 public:
  ~Graphic() override;

  Color color() const { return m_color; }
  // color() as bytes, converted again only when the colour changed.
  Color32 color32() const {
    const Color& c = m_color;
    if (c.r != m_color32From.r || c.g != m_color32From.g || c.b != m_color32From.b || c.a != m_color32From.a)
      m_color32From = c, m_color32 = Color32(c);
    return m_color32;
  }
  void SetColor(Color c);
  bool raycastTarget() const { return m_raycastTarget; }
  void SetRaycastTarget(bool v) { m_raycastTarget = v; }
  // Grows (negative) or shrinks the raycast area: left, bottom, right, top.
  Vector4 raycastPadding() const { return m_raycastPadding; }
  void SetRaycastPadding(Vector4 p) { m_raycastPadding = p; }

  // The material set on this graphic; null means defaultMaterial().
  const std::shared_ptr<Material>& material() const { return m_material; }
  void SetMaterial(std::shared_ptr<Material> m);
  Material* EffectiveMaterial() const;
  // The material after every IMaterialModifier on this object (masks).
  Material* materialForRendering();
  // "UI/Default": textured, tinted, clipped by RectMask2D.
  static const std::shared_ptr<Material>& defaultMaterial();
  // The texture sampled as _MainTex (white by default).
  virtual Texture* mainTexture() const;

  RectTransform* rectTransform() const;
  // The nearest enabled Canvas above (or on) this object; null outside a canvas.
  Canvas* canvas() const;
  // Drawing position within the root canvas this frame; -1 when not drawn.
  int depth() const { return m_depth; }

  void SetAllDirty();
  void SetVerticesDirty();
  void SetMaterialDirty();
  void SetLayoutDirty();
  bool verticesDirty() const { return m_verticesDirty; }
  // The rect changed: the mesh is remade, its content (colour, texture,
  // material, settings) stays. What OnRectTransformDimensionsChange does.
  void MarkRectChanged() { m_verticesDirty = true; }
  // Counts changes of any graphic's content: every SetVerticesDirty and
  // SetMaterialDirty, and every tint step. A canvas that keeps graphics'
  // quads from an earlier frame compares it to know they still hold.
  static uint64_t& ContentVersion();
  // Counts mesh rebuilds of any graphic (each leaves one graphic clean): a
  // layout plan that marked all its images dirty knows they still are while
  // it is unchanged.
  static uint64_t& CleanVersion();

  // Fills `vh` in local space; the base draws one quad of the rect in color().
  virtual void OnPopulateMesh(VertexHelper& vh);
  // Runs OnPopulateMesh and the modifiers into the cached mesh when dirty.
  void Rebuild(VertexHelper& scratch);
  // The same from the canvas update, which knows the object's components, its
  // rect transform and whether the root canvas is pixel perfect.
  void RebuildForCanvas(VertexHelper& scratch, const UIComponents& ui, const RectTransform* rt, bool pixelPerfect);
  // The same for an object without mesh modifiers whose rect (`r`) is at hand.
  void RebuildForCanvas(VertexHelper& scratch, const UIComponents& ui, const Rect& r, bool pixelPerfect) {
    if (m_verticesDirty) RebuildMesh(scratch, ui, pixelPerfect ? nullptr : &r);
  }
  // The mesh as of now: a dirty graphic is rebuilt first (a canvas may draw
  // a graphic from values it kept and leave its own cache dirty).
  const std::vector<UIVertex>& cachedVertices() const {
    RebuildIfDirty();
    if (!m_meshFilled) FillQuadMesh();
    return m_meshVertices;
  }
  const std::vector<uint32_t>& cachedIndices() const {
    RebuildIfDirty();
    if (!m_meshFilled) FillQuadMesh();
    return m_meshIndices;
  }
  // A mesh that is one axis-aligned quad (no mesh modifier ran) is kept as its
  // rectangles; the canvas writes it straight into its batch. Null otherwise.
  struct Quad {
    Rect position, uv;
    Color32 color;
  };
  const Quad* cachedQuad() const {
    RebuildIfDirty();
    return m_isQuad ? &m_quad : nullptr;
  }

  // The rect, snapped to whole pixels when the canvas is pixel perfect.
  Rect GetPixelAdjustedRect() const;
  // Sizes the RectTransform to the content's own size (Image: the sprite).
  virtual void SetNativeSize() {}
  // True when `screenPoint` hits this graphic: inside the rect (with padding),
  // and accepted by every raycast filter on this object and its ancestors up
  // to the root canvas (masks, clipping, CanvasGroup.blocksRaycasts).
  virtual bool Raycast(Vector2 screenPoint, Camera* eventCamera);

  // Tints towards `target` over `duration` seconds (0: at once) without
  // changing color(); with useAlpha false the alpha tint stays.
  void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha);
  void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
  Color tintColor() const { return m_tint; }
  // Advances running cross fades (the canvas update calls it once per frame).
  static void TickCrossFades(float deltaTime, float unscaledDeltaTime);

  // Masks and clipping above apply to it (MaskableGraphic can opt out).
  virtual bool maskedWhenDrawn() const { return true; }

  // Set by RectMask2D: fully outside the clip rectangle, skip drawing.
  bool canvasRendererCull() const { return m_cull; }
  void SetCull(bool cull) { m_cull = cull; }

  void OnEnable() override;
  void OnDisable() override;
  void OnRectTransformDimensionsChange() override { MarkRectChanged(); }
  void OnTransformParentChanged() override;

  static void RegisterType();

 protected:
  friend class Canvas;
  friend class CanvasUpdate;
  // A graphic whose whole mesh is the quad AddQuad(*position, *uv, *color)
  // would add sets them and returns true; the rebuild then skips
  // OnPopulateMesh. `adjusted` is GetPixelAdjustedRect(). The default (false)
  // always runs OnPopulateMesh.
  virtual bool PopulateQuad(const Rect& adjusted, Rect* position, Rect* uv, Color32* color) { return false; }
  // First of the fields: on the object's first cache line after the
  // behaviour's own, the one a rect change touches.
  bool m_verticesDirty = true;
  Color m_color = Color::white();
  bool m_raycastTarget = true;
  Vector4 m_raycastPadding;
  std::shared_ptr<Material> m_material;

 private:
  void StopCrossFade();
  void RebuildIfDirty() const;
  bool m_materialDirty = true;
  bool m_cull = false;
  int m_depth = -1;
  Color m_tint = Color::white();
  mutable ObjectRef<Canvas> m_canvasRef;
  mutable bool m_canvasKnown = false;
  int m_fadeSlot = -1;
  mutable Color m_color32From{-1, -1, -1, -1};  // the colour m_color32 was made from
  mutable Color32 m_color32;
  void FillQuadMesh() const;
  void RebuildMesh(VertexHelper& scratch, const UIComponents& ui, const Rect* adjusted);
  // The quad form of the mesh; the vertex lists are filled from it when asked for.
  Quad m_quad;
  bool m_isQuad = false;
  mutable bool m_meshFilled = true;
  mutable std::vector<UIVertex> m_meshVertices;
  mutable std::vector<uint32_t> m_meshIndices;
};

// The usual base for drawn components (Image, RawImage, text): masks and
// clipping above it apply unless `maskable` is switched off. (Plain Graphic
// subclasses are masked too.)
class MaskableGraphic : public Graphic {
 public:
  bool maskable() const { return m_maskable; }
  bool maskedWhenDrawn() const override { return m_maskable; }
  void SetMaskable(bool v) {
    if (v != m_maskable) m_maskable = v, SetMaterialDirty();
  }
  static void RegisterType();

 protected:
  bool m_maskable = true;
};

}  // namespace engine
