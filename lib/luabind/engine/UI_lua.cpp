// CS.Engine.RectTransform / Canvas / CanvasScaler and their enums
// (RenderMode; RectTransform.Edge; CanvasScaler.ScaleMode and
// CanvasScaler.ScreenMatchMode). The rest of the toolkit: UIGraphics_lua.cpp.
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectTransform.h"

#include <string>
#include <vector>
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using engine::Canvas;
using engine::CanvasScaler;
using engine::RectTransform;
using engine::RenderMode;
using engine::ScaleMode;
using engine::ScreenMatchMode;
using engine::Vector2;
using luabind::engine_bind::Checked;
}  // namespace

LUABIND_REGISTER(EngineRectTransform) {
  luabind::Class<RectTransform>("Engine.RectTransform")
      .Base<engine::Transform>()
      .Property<&RectTransform::anchorMin, &RectTransform::SetAnchorMin>("anchorMin")
      .Property<&RectTransform::anchorMax, &RectTransform::SetAnchorMax>("anchorMax")
      .Property<&RectTransform::pivot, &RectTransform::SetPivot>("pivot")
      .Property<&RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition>("anchoredPosition")
      .Property<&RectTransform::sizeDelta, &RectTransform::SetSizeDelta>("sizeDelta")
      .Property<&RectTransform::offsetMin, &RectTransform::SetOffsetMin>("offsetMin")
      .Property<&RectTransform::offsetMax, &RectTransform::SetOffsetMax>("offsetMax")
      .Property<&RectTransform::rect>("rect")
      .Method<&RectTransform::SetSizeWithCurrentAnchors>("SetSizeWithCurrentAnchors")
      .Method("SetInsetAndSizeFromParentEdge",
              +[](RectTransform& r, int64_t edge, float inset, float size) {
                if (edge < 0 || edge > 3) throw luabind::detail::ArgError{2, "Edge", "integer " + std::to_string(edge)};
                r.SetInsetAndSizeFromParentEdge(static_cast<RectTransform::Edge>(edge), inset, size);
              })
      .Method("GetWorldCorners", +[](const RectTransform& r) {
        engine::Vector3 c[4];
        r.GetWorldCorners(c);
        return std::vector<engine::Vector3>(c, c + 4);
      })
      .Method("GetLocalCorners", +[](const RectTransform& r) {
        engine::Vector3 c[4];
        r.GetLocalCorners(c);
        return std::vector<engine::Vector3>(c, c + 4);
      });
  luabind::Enum<int>("Engine.RectTransform.Edge").Value("Left", 0).Value("Right", 1).Value("Top", 2).Value("Bottom", 3);
}

LUABIND_REGISTER(EngineCanvas) {
  luabind::engine_bind::BindEnum<RenderMode>("Engine.RenderMode",
                                             {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                              {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                                              {"WorldSpace", RenderMode::WorldSpace}});

  luabind::Class<Canvas>("Engine.Canvas")
      .Base<engine::Behaviour>()
      .Property("renderMode", [](const Canvas& c) { return c.renderMode(); },
                [](Canvas& c, int64_t v) { c.SetRenderMode(Checked<RenderMode>(v)); })
      .Property<&Canvas::worldCamera, &Canvas::SetWorldCamera>("worldCamera")
      .Property<&Canvas::planeDistance, &Canvas::SetPlaneDistance>("planeDistance")
      .Property<&Canvas::sortingLayerName, &Canvas::SetSortingLayerName>("sortingLayerName")
      .Property<&Canvas::sortingOrder, &Canvas::SetSortingOrder>("sortingOrder")
      .Property<&Canvas::overrideSorting, &Canvas::SetOverrideSorting>("overrideSorting")
      .Property<&Canvas::pixelPerfect, &Canvas::SetPixelPerfect>("pixelPerfect")
      .Property<&Canvas::scaleFactor, &Canvas::SetScaleFactor>("scaleFactor")
      .Property<&Canvas::additionalShaderChannels, &Canvas::SetAdditionalShaderChannels>("additionalShaderChannels")
      .Property<&Canvas::isRootCanvas>("isRootCanvas")
      .Property<&Canvas::rootCanvas>("rootCanvas")
      .Property<&Canvas::eventCamera>("eventCamera")
      .Property<&Canvas::lastBatchCount>("lastBatchCount")
      .StaticMethod<&Canvas::ForceUpdateCanvases>("ForceUpdateCanvases");
}

LUABIND_REGISTER(EngineCanvasScaler) {
  luabind::Class<CanvasScaler>("Engine.CanvasScaler")
      .Base<engine::Behaviour>()
      .Property("uiScaleMode", [](const CanvasScaler& s) { return s.uiScaleMode(); },
                [](CanvasScaler& s, int64_t v) { s.SetUiScaleMode(Checked<ScaleMode>(v)); })
      .Property<&CanvasScaler::referenceResolution, &CanvasScaler::SetReferenceResolution>("referenceResolution")
      .Property("screenMatchMode", [](const CanvasScaler& s) { return s.screenMatchMode(); },
                [](CanvasScaler& s, int64_t v) { s.SetScreenMatchMode(Checked<ScreenMatchMode>(v)); })
      .Property<&CanvasScaler::matchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight>("matchWidthOrHeight")
      .Property<&CanvasScaler::scaleFactor, &CanvasScaler::SetScaleFactor>("scaleFactor")
      .Property<&CanvasScaler::referencePixelsPerUnit, &CanvasScaler::SetReferencePixelsPerUnit>(
          "referencePixelsPerUnit")
      .Method("ComputeScale", +[](const CanvasScaler& s, Vector2 screen) { return s.ComputeScale(screen); });

  // Nested in the class table: CS.Engine.CanvasScaler.ScaleMode.ScaleWithScreenSize.
  luabind::engine_bind::BindEnum<ScaleMode>("Engine.CanvasScaler.ScaleMode",
                                            {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                                             {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
                                             {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}});
  luabind::engine_bind::BindEnum<ScreenMatchMode>("Engine.CanvasScaler.ScreenMatchMode",
                                                  {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
                                                   {"Expand", ScreenMatchMode::Expand},
                                                   {"Shrink", ScreenMatchMode::Shrink}});
}
