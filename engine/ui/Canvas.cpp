#include "engine/ui/Canvas.h"

#include "engine/core/ComponentRegistry.h"

namespace engine {

void Canvas::RegisterType() {
  ComponentRegistry::Register<Canvas>("Canvas")
      .Base("Behaviour")
      .Enum("renderMode", &Canvas::m_renderMode,
            {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
             {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
             {"WorldSpace", RenderMode::WorldSpace}})
      .Field("worldCamera", &Canvas::m_worldCamera)
      .Field("planeDistance", &Canvas::m_planeDistance)
      .Field("sortingLayerName", &Canvas::m_sortingLayerName)
      .Field("sortingOrder", &Canvas::m_sortingOrder)
      .Field("overrideSorting", &Canvas::m_overrideSorting)
      .Field("pixelPerfect", &Canvas::m_pixelPerfect);
}

namespace {
const bool kRegistered = (Canvas::RegisterType(), true);
}

}  // namespace engine
