#include "engine/ui/Mask.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

void Mask::SetShowMaskGraphic(bool v) {
  if (v == m_showMaskGraphic) return;
  m_showMaskGraphic = v;
  MarkGraphic();
}

Graphic* Mask::graphic() const { return GetComponent<Graphic>(); }

bool Mask::MaskEnabled() const {
  Graphic* g = graphic();
  return isActiveAndEnabled() && g && g->isActiveAndEnabled();
}

void Mask::MarkGraphic() {
  if (Graphic* g = graphic()) g->SetMaterialDirty();
}

bool Mask::IsRaycastLocationValid(Vector2 sp, Camera* cam) {
  if (!MaskEnabled()) return true;
  return RectTransformUtility::RectangleContainsScreenPoint(RectTransform::Of(transform()), sp, cam);
}

void Mask::RegisterType() {
  ComponentRegistry::Register<Mask>("Mask")
      .Base("Behaviour")
      .Property<bool>("showMaskGraphic", [](const Mask& m) { return m.showMaskGraphic(); },
                      [](Mask& m, bool v) { m.SetShowMaskGraphic(v); });
}

RectTransform* RectMask2D::rectTransform() const { return RectTransform::Of(transform()); }

Rect RectMask2D::ScreenClipRect(const Camera* cam) const {
  Rect r = RectTransformUtility::ScreenRect(rectTransform(), cam);
  // Padding is in the rect's own units; scale it as the rect is scaled on screen.
  Rect local = rectTransform() ? rectTransform()->rect() : Rect();
  float sx = local.width != 0 ? r.width / local.width : 1.0f;
  float sy = local.height != 0 ? r.height / local.height : 1.0f;
  float x0 = r.xMin() + m_padding.x * sx, y0 = r.yMin() + m_padding.y * sy;
  float x1 = r.xMax() - m_padding.z * sx, y1 = r.yMax() - m_padding.w * sy;
  return Rect::MinMaxRect(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

bool RectMask2D::IsRaycastLocationValid(Vector2 sp, Camera* cam) {
  if (!isActiveAndEnabled()) return true;
  return RectTransformUtility::RectangleContainsScreenPoint(rectTransform(), sp, cam, m_padding);
}

void RectMask2D::RegisterType() {
  ComponentRegistry::Register<RectMask2D>("RectMask2D").Base("Behaviour").Field("padding", &RectMask2D::m_padding);
}

namespace {
const bool kRegistered = (Mask::RegisterType(), RectMask2D::RegisterType(), true);
}

}  // namespace engine
