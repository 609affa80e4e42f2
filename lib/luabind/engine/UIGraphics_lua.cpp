// CS.Engine.UI.*: graphics (Graphic, MaskableGraphic, Image, RawImage), masks
// (Mask, RectMask2D), CanvasGroup, layout (LayoutElement, ContentSizeFitter,
// HorizontalLayoutGroup, VerticalLayoutGroup, GridLayoutGroup, LayoutRebuilder,
// LayoutUtility) and RectTransformUtility, with their enums.
#include <optional>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutElement.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using namespace engine;
using UiImage = engine::ui::Image;
using engine::ui::RawImage;
using luabind::engine_bind::BindEnum;
using luabind::engine_bind::Checked;

// Padding crosses as {left, right, top, bottom}.
std::vector<int> PaddingOf(const LayoutGroup& g) {
  RectOffset p = g.padding();
  return {p.left, p.right, p.top, p.bottom};
}
void SetPaddingOf(LayoutGroup& g, std::vector<int> v) {
  if (v.size() != 4) throw luabind::detail::ArgError{3, "table of 4 integers", std::to_string(v.size()) + " values"};
  g.SetPadding({v[0], v[1], v[2], v[3]});
}
}  // namespace

LUABIND_REGISTER(EngineUIGraphics) {
  luabind::Class<Graphic>("Engine.UI.Graphic")
      .Base<Behaviour>()
      .Property<&Graphic::color, &Graphic::SetColor>("color")
      .Property<&Graphic::raycastTarget, &Graphic::SetRaycastTarget>("raycastTarget")
      .Property<&Graphic::raycastPadding, &Graphic::SetRaycastPadding>("raycastPadding")
      .Property<&Graphic::material, &Graphic::SetMaterial>("material")
      .Property("materialForRendering", [](Graphic& g) { return g.materialForRendering(); })
      .Property("mainTexture", [](const Graphic& g) { return g.mainTexture(); })
      .Property<&Graphic::rectTransform>("rectTransform")
      .Property<&Graphic::canvas>("canvas")
      .Property<&Graphic::depth>("depth")
      .Method<&Graphic::SetAllDirty>("SetAllDirty")
      .Method<&Graphic::SetVerticesDirty>("SetVerticesDirty")
      .Method<&Graphic::SetMaterialDirty>("SetMaterialDirty")
      .Method<&Graphic::SetLayoutDirty>("SetLayoutDirty")
      .Method<&Graphic::SetNativeSize>("SetNativeSize")
      .Method<&Graphic::GetPixelAdjustedRect>("GetPixelAdjustedRect")
      .Method("Raycast", +[](Graphic& g, Vector2 p, Camera* cam) { return g.Raycast(p, cam); })
      .Method("CrossFadeColor", +[](Graphic& g, Color c, float d, bool ignoreTimeScale, bool useAlpha) {
        g.CrossFadeColor(c, d, ignoreTimeScale, useAlpha);
      })
      .Method("CrossFadeAlpha", +[](Graphic& g, float a, float d, bool ignoreTimeScale) {
        g.CrossFadeAlpha(a, d, ignoreTimeScale);
      });

  luabind::Class<MaskableGraphic>("Engine.UI.MaskableGraphic")
      .Base<Graphic>()
      .Property<&MaskableGraphic::maskable, &MaskableGraphic::SetMaskable>("maskable");

  luabind::Class<UiImage>("Engine.UI.Image")
      .Base<MaskableGraphic>()
      .Property<&UiImage::sprite, &UiImage::SetSprite>("sprite")
      .Property("type", [](const UiImage& i) { return i.type(); },
                [](UiImage& i, int64_t v) { i.SetType(Checked<UiImage::Type>(v)); })
      .Property<&UiImage::preserveAspect, &UiImage::SetPreserveAspect>("preserveAspect")
      .Property<&UiImage::fillCenter, &UiImage::SetFillCenter>("fillCenter")
      .Property("fillMethod", [](const UiImage& i) { return i.fillMethod(); },
                [](UiImage& i, int64_t v) { i.SetFillMethod(Checked<UiImage::FillMethod>(v)); })
      .Property<&UiImage::fillAmount, &UiImage::SetFillAmount>("fillAmount")
      .Property<&UiImage::fillClockwise, &UiImage::SetFillClockwise>("fillClockwise")
      .Property<&UiImage::fillOrigin, &UiImage::SetFillOrigin>("fillOrigin")
      .Property<&UiImage::pixelsPerUnitMultiplier, &UiImage::SetPixelsPerUnitMultiplier>("pixelsPerUnitMultiplier")
      .Property<&UiImage::pixelsPerUnit>("pixelsPerUnit")
      .Property<&UiImage::alphaHitTestMinimumThreshold, &UiImage::SetAlphaHitTestMinimumThreshold>(
          "alphaHitTestMinimumThreshold")
      .Property<&UiImage::hasBorder>("hasBorder")
      .Property("preferredWidth", [](const UiImage& i) { return i.preferredWidth(); })
      .Property("preferredHeight", [](const UiImage& i) { return i.preferredHeight(); });
  BindEnum<UiImage::Type>("Engine.UI.Image.Type", {{"Simple", UiImage::Type::Simple},
                                                 {"Sliced", UiImage::Type::Sliced},
                                                 {"Tiled", UiImage::Type::Tiled},
                                                 {"Filled", UiImage::Type::Filled}});
  BindEnum<UiImage::FillMethod>("Engine.UI.Image.FillMethod", {{"Horizontal", UiImage::FillMethod::Horizontal},
                                                             {"Vertical", UiImage::FillMethod::Vertical},
                                                             {"Radial90", UiImage::FillMethod::Radial90},
                                                             {"Radial180", UiImage::FillMethod::Radial180},
                                                             {"Radial360", UiImage::FillMethod::Radial360}});

  luabind::Class<RawImage>("Engine.UI.RawImage")
      .Base<MaskableGraphic>()
      .Property<&RawImage::texture, &RawImage::SetTexture>("texture")
      .Property<&RawImage::uvRect, &RawImage::SetUvRect>("uvRect");

  luabind::Class<Mask>("Engine.UI.Mask")
      .Base<Behaviour>()
      .Property<&Mask::showMaskGraphic, &Mask::SetShowMaskGraphic>("showMaskGraphic")
      .Property<&Mask::graphic>("graphic")
      .Method<&Mask::MaskEnabled>("MaskEnabled");

  luabind::Class<RectMask2D>("Engine.UI.RectMask2D")
      .Base<Behaviour>()
      .Property<&RectMask2D::padding, &RectMask2D::SetPadding>("padding")
      .Property<&RectMask2D::rectTransform>("rectTransform");

  luabind::Class<CanvasGroup>("Engine.UI.CanvasGroup")
      .Base<Behaviour>()
      .Property<&CanvasGroup::alpha, &CanvasGroup::SetAlpha>("alpha")
      .Property<&CanvasGroup::interactable, &CanvasGroup::SetInteractable>("interactable")
      .Property<&CanvasGroup::blocksRaycasts, &CanvasGroup::SetBlocksRaycasts>("blocksRaycasts")
      .Property<&CanvasGroup::ignoreParentGroups, &CanvasGroup::SetIgnoreParentGroups>("ignoreParentGroups");
}

LUABIND_REGISTER(EngineUILayout) {
  luabind::Class<LayoutElement>("Engine.UI.LayoutElement")
      .Base<Behaviour>()
      .Property("ignoreLayout", [](const LayoutElement& l) { return l.ignoreLayout(); },
                [](LayoutElement& l, bool v) { l.SetIgnoreLayout(v); })
      .Property("minWidth", [](const LayoutElement& l) { return l.minWidth(); },
                [](LayoutElement& l, float v) { l.SetMinWidth(v); })
      .Property("minHeight", [](const LayoutElement& l) { return l.minHeight(); },
                [](LayoutElement& l, float v) { l.SetMinHeight(v); })
      .Property("preferredWidth", [](const LayoutElement& l) { return l.preferredWidth(); },
                [](LayoutElement& l, float v) { l.SetPreferredWidth(v); })
      .Property("preferredHeight", [](const LayoutElement& l) { return l.preferredHeight(); },
                [](LayoutElement& l, float v) { l.SetPreferredHeight(v); })
      .Property("flexibleWidth", [](const LayoutElement& l) { return l.flexibleWidth(); },
                [](LayoutElement& l, float v) { l.SetFlexibleWidth(v); })
      .Property("flexibleHeight", [](const LayoutElement& l) { return l.flexibleHeight(); },
                [](LayoutElement& l, float v) { l.SetFlexibleHeight(v); })
      .Property("layoutPriority", [](const LayoutElement& l) { return l.layoutPriority(); },
                [](LayoutElement& l, int v) { l.SetLayoutPriority(v); });

  luabind::Class<ContentSizeFitter>("Engine.UI.ContentSizeFitter")
      .Base<Behaviour>()
      .Property("horizontalFit", [](const ContentSizeFitter& f) { return f.horizontalFit(); },
                [](ContentSizeFitter& f, int64_t v) { f.SetHorizontalFit(Checked<FitMode>(v)); })
      .Property("verticalFit", [](const ContentSizeFitter& f) { return f.verticalFit(); },
                [](ContentSizeFitter& f, int64_t v) { f.SetVerticalFit(Checked<FitMode>(v)); });
  BindEnum<FitMode>("Engine.UI.ContentSizeFitter.FitMode", {{"Unconstrained", FitMode::Unconstrained},
                                                            {"MinSize", FitMode::MinSize},
                                                            {"PreferredSize", FitMode::PreferredSize}});

  BindEnum<TextAnchor>("Engine.UI.TextAnchor",
                       {{"UpperLeft", TextAnchor::UpperLeft},   {"UpperCenter", TextAnchor::UpperCenter},
                        {"UpperRight", TextAnchor::UpperRight}, {"MiddleLeft", TextAnchor::MiddleLeft},
                        {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
                        {"LowerLeft", TextAnchor::LowerLeft},   {"LowerCenter", TextAnchor::LowerCenter},
                        {"LowerRight", TextAnchor::LowerRight}});
  luabind::Class<LayoutGroup>("Engine.UI.LayoutGroup")
      .Base<Behaviour>()
      .Property("padding", &PaddingOf, &SetPaddingOf)
      .Property("childAlignment", [](const LayoutGroup& g) { return g.childAlignment(); },
                [](LayoutGroup& g, int64_t v) { g.SetChildAlignment(Checked<TextAnchor>(v)); })
      .Property("minWidth", [](const LayoutGroup& g) { return g.minWidth(); })
      .Property("preferredWidth", [](const LayoutGroup& g) { return g.preferredWidth(); })
      .Property("flexibleWidth", [](const LayoutGroup& g) { return g.flexibleWidth(); })
      .Property("minHeight", [](const LayoutGroup& g) { return g.minHeight(); })
      .Property("preferredHeight", [](const LayoutGroup& g) { return g.preferredHeight(); })
      .Property("flexibleHeight", [](const LayoutGroup& g) { return g.flexibleHeight(); });

  using HV = HorizontalOrVerticalLayoutGroup;
  luabind::Class<HV>("Engine.UI.HorizontalOrVerticalLayoutGroup")
      .Base<LayoutGroup>()
      .Property<&HV::spacing, &HV::SetSpacing>("spacing")
      .Property<&HV::childForceExpandWidth, &HV::SetChildForceExpandWidth>("childForceExpandWidth")
      .Property<&HV::childForceExpandHeight, &HV::SetChildForceExpandHeight>("childForceExpandHeight")
      .Property<&HV::childControlWidth, &HV::SetChildControlWidth>("childControlWidth")
      .Property<&HV::childControlHeight, &HV::SetChildControlHeight>("childControlHeight")
      .Property<&HV::childScaleWidth, &HV::SetChildScaleWidth>("childScaleWidth")
      .Property<&HV::childScaleHeight, &HV::SetChildScaleHeight>("childScaleHeight")
      .Property<&HV::reverseArrangement, &HV::SetReverseArrangement>("reverseArrangement");
  luabind::Class<HorizontalLayoutGroup>("Engine.UI.HorizontalLayoutGroup").Base<HV>();
  luabind::Class<VerticalLayoutGroup>("Engine.UI.VerticalLayoutGroup").Base<HV>();

  using G = GridLayoutGroup;
  luabind::Class<G>("Engine.UI.GridLayoutGroup")
      .Base<LayoutGroup>()
      .Property<&G::cellSize, &G::SetCellSize>("cellSize")
      .Property<&G::spacing, &G::SetSpacing>("spacing")
      .Property("startCorner", [](const G& g) { return g.startCorner(); },
                [](G& g, int64_t v) { g.SetStartCorner(Checked<G::Corner>(v)); })
      .Property("startAxis", [](const G& g) { return g.startAxis(); },
                [](G& g, int64_t v) { g.SetStartAxis(Checked<G::Axis>(v)); })
      .Property("constraint", [](const G& g) { return g.constraint(); },
                [](G& g, int64_t v) { g.SetConstraint(Checked<G::Constraint>(v)); })
      .Property<&G::constraintCount, &G::SetConstraintCount>("constraintCount");
  BindEnum<G::Corner>("Engine.UI.GridLayoutGroup.Corner", {{"UpperLeft", G::Corner::UpperLeft},
                                                           {"UpperRight", G::Corner::UpperRight},
                                                           {"LowerLeft", G::Corner::LowerLeft},
                                                           {"LowerRight", G::Corner::LowerRight}});
  BindEnum<G::Axis>("Engine.UI.GridLayoutGroup.Axis", {{"Horizontal", G::Axis::Horizontal}, {"Vertical", G::Axis::Vertical}});
  BindEnum<G::Constraint>("Engine.UI.GridLayoutGroup.Constraint", {{"Flexible", G::Constraint::Flexible},
                                                                   {"FixedColumnCount", G::Constraint::FixedColumnCount},
                                                                   {"FixedRowCount", G::Constraint::FixedRowCount}});

  luabind::Class<LayoutRebuilder>("Engine.UI.LayoutRebuilder")
      .StaticMethod<&LayoutRebuilder::MarkLayoutForRebuild>("MarkLayoutForRebuild")
      .StaticMethod<&LayoutRebuilder::ForceRebuildLayoutImmediate>("ForceRebuildLayoutImmediate");
  luabind::Class<LayoutUtility>("Engine.UI.LayoutUtility")
      .StaticMethod("GetMinWidth", +[](RectTransform* r) { return LayoutUtility::GetMinWidth(r); })
      .StaticMethod("GetPreferredWidth", +[](RectTransform* r) { return LayoutUtility::GetPreferredWidth(r); })
      .StaticMethod("GetFlexibleWidth", +[](RectTransform* r) { return LayoutUtility::GetFlexibleWidth(r); })
      .StaticMethod("GetMinHeight", +[](RectTransform* r) { return LayoutUtility::GetMinHeight(r); })
      .StaticMethod("GetPreferredHeight", +[](RectTransform* r) { return LayoutUtility::GetPreferredHeight(r); })
      .StaticMethod("GetFlexibleHeight", +[](RectTransform* r) { return LayoutUtility::GetFlexibleHeight(r); });
}

LUABIND_REGISTER(EngineUIRectUtility) {
  // Screen points in pixels from the bottom-left; nil camera for overlay canvases.
  luabind::Class<RectTransformUtility>("Engine.RectTransformUtility")
      .StaticMethod("RectangleContainsScreenPoint",
                    +[](RectTransform* r, Vector2 p, std::optional<Camera*> cam) {
                      return RectTransformUtility::RectangleContainsScreenPoint(r, p, cam.value_or(nullptr));
                    })
      .StaticMethod("ScreenPointToLocalPointInRectangle",
                    +[](RectTransform* r, Vector2 p, std::optional<Camera*> cam) -> std::pair<bool, Vector2> {
                      Vector2 local;
                      bool ok = RectTransformUtility::ScreenPointToLocalPointInRectangle(r, p, cam.value_or(nullptr), &local);
                      return {ok, local};
                    })
      .StaticMethod("ScreenPointToWorldPointInRectangle",
                    +[](RectTransform* r, Vector2 p, std::optional<Camera*> cam) -> std::pair<bool, Vector3> {
                      Vector3 world;
                      bool ok = RectTransformUtility::ScreenPointToWorldPointInRectangle(r, p, cam.value_or(nullptr), &world);
                      return {ok, world};
                    })
      .StaticMethod("WorldToScreenPoint", +[](std::optional<Camera*> cam, Vector3 w) {
        return RectTransformUtility::WorldToScreenPoint(cam.value_or(nullptr), w);
      });
}
