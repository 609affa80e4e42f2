#include "engine/ui/CanvasScaler.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"

namespace engine {

float CanvasScaler::ComputeScale(Vector2 screen) const {
  if (m_uiScaleMode != ScaleMode::ScaleWithScreenSize) return m_scaleFactor;
  Vector2 ref = m_referenceResolution;
  if (ref.x <= 0 || ref.y <= 0 || screen.x <= 0 || screen.y <= 0) return 1.0f;
  switch (m_screenMatchMode) {
    case ScreenMatchMode::MatchWidthOrHeight: {
      // Blend in log space so matching halfway between width and height is symmetric.
      float lw = std::log2(screen.x / ref.x), lh = std::log2(screen.y / ref.y);
      float t = Mathf::Clamp01(m_matchWidthOrHeight);
      return std::pow(2.0f, lw + (lh - lw) * t);
    }
    case ScreenMatchMode::Expand:
      return std::fmin(screen.x / ref.x, screen.y / ref.y);
    case ScreenMatchMode::Shrink:
      return std::fmax(screen.x / ref.x, screen.y / ref.y);
  }
  return 1.0f;
}

void CanvasScaler::RegisterType() {
  ComponentRegistry::Register<CanvasScaler>("CanvasScaler")
      .Base("Behaviour")
      .Enum("uiScaleMode", &CanvasScaler::m_uiScaleMode,
            {{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
             {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize},
             {"ConstantPhysicalSize", ScaleMode::ConstantPhysicalSize}})
      .Field("referenceResolution", &CanvasScaler::m_referenceResolution)
      .Enum("screenMatchMode", &CanvasScaler::m_screenMatchMode,
            {{"MatchWidthOrHeight", ScreenMatchMode::MatchWidthOrHeight},
             {"Expand", ScreenMatchMode::Expand},
             {"Shrink", ScreenMatchMode::Shrink}})
      .Field("matchWidthOrHeight", &CanvasScaler::m_matchWidthOrHeight)
      .Field("scaleFactor", &CanvasScaler::m_scaleFactor)
      .Field("referencePixelsPerUnit", &CanvasScaler::m_referencePixelsPerUnit);
}

namespace {
const bool kRegistered = (CanvasScaler::RegisterType(), true);
}

}  // namespace engine
