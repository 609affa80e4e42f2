#pragma once
// How a canvas scales with the screen.
#include "engine/ui/UIBehaviour.h"
#include "engine/math/Vector2.h"

namespace engine {

enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

class CanvasScaler : public UIBehaviour {
 public:
  ScaleMode uiScaleMode() const { return m_uiScaleMode; }
  void SetUiScaleMode(ScaleMode m) { m_uiScaleMode = m; }
  Vector2 referenceResolution() const { return m_referenceResolution; }
  void SetReferenceResolution(Vector2 r) { m_referenceResolution = r; }
  ScreenMatchMode screenMatchMode() const { return m_screenMatchMode; }
  void SetScreenMatchMode(ScreenMatchMode m) { m_screenMatchMode = m; }
  // 0 matches the width, 1 the height, between blends them.
  float matchWidthOrHeight() const { return m_matchWidthOrHeight; }
  void SetMatchWidthOrHeight(float v) { m_matchWidthOrHeight = v; }
  float scaleFactor() const { return m_scaleFactor; }
  void SetScaleFactor(float v) { m_scaleFactor = v; }
  float referencePixelsPerUnit() const { return m_referencePixelsPerUnit; }
  void SetReferencePixelsPerUnit(float v) { m_referencePixelsPerUnit = v; }

  // The scale this scaler gives a canvas on a screen of the given size.
  float ComputeScale(Vector2 screenSize) const;

  static void RegisterType();

 private:
  ScaleMode m_uiScaleMode = ScaleMode::ConstantPixelSize;
  Vector2 m_referenceResolution{800.0f, 600.0f};
  ScreenMatchMode m_screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  float m_matchWidthOrHeight = 0.0f;
  float m_scaleFactor = 1.0f;
  float m_referencePixelsPerUnit = 100.0f;
};

}  // namespace engine
