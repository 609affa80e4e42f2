#pragma once
// Masks. Mask clips its children to the visible pixels of the graphic on
// its own object through the stencil buffer (nested masks intersect);
// RectMask2D clips its children to its rectangle without the stencil, so
// they keep batching with each other.
#include "engine/math/Vector4.h"
#include "engine/ui/Graphic.h"

namespace engine {

class RectTransform;

class Mask : public UIBehaviour, public ICanvasRaycastFilter {
 public:
  bool showMaskGraphic() const { return m_showMaskGraphic; }
  void SetShowMaskGraphic(bool v);
  Graphic* graphic() const;
  // Enabled, with an enabled graphic on the same object.
  bool MaskEnabled() const;
  bool IsRaycastLocationValid(Vector2 screenPoint, Camera* eventCamera) override;
  void OnEnable() override { MarkGraphic(); }
  void OnDisable() override { MarkGraphic(); }
  static void RegisterType();

 private:
  void MarkGraphic();
  bool m_showMaskGraphic = true;
};

class RectMask2D : public UIBehaviour, public ICanvasRaycastFilter {
 public:
  // Shrinks the clip area: left, bottom, right, top (negative grows it).
  Vector4 padding() const { return m_padding; }
  void SetPadding(Vector4 p) { m_padding = p; }
  RectTransform* rectTransform() const;
  // The clip rectangle on screen (before intersecting with outer clips).
  Rect ScreenClipRect(const Camera* cam) const;
  bool IsRaycastLocationValid(Vector2 screenPoint, Camera* eventCamera) override;
  static void RegisterType();

 private:
  Vector4 m_padding;
};

}  // namespace engine
