#pragma once
// Canvas component: where a UI tree is drawn.
#include <string>

#include "engine/core/Component.h"
#include "engine/render/Camera.h"

namespace engine {

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
 public:
  RenderMode renderMode() const { return m_renderMode; }
  void SetRenderMode(RenderMode m) { m_renderMode = m; }
  // The camera that renders a ScreenSpaceCamera or WorldSpace canvas.
  Camera* worldCamera() const { return m_worldCamera.Get(); }
  void SetWorldCamera(Camera* c) { m_worldCamera = c; }
  float planeDistance() const { return m_planeDistance; }
  void SetPlaneDistance(float d) { m_planeDistance = d; }
  const std::string& sortingLayerName() const { return m_sortingLayerName; }
  void SetSortingLayerName(std::string n) { m_sortingLayerName = std::move(n); }
  int sortingOrder() const { return m_sortingOrder; }
  void SetSortingOrder(int o) { m_sortingOrder = o; }
  bool overrideSorting() const { return m_overrideSorting; }
  void SetOverrideSorting(bool v) { m_overrideSorting = v; }
  bool pixelPerfect() const { return m_pixelPerfect; }
  void SetPixelPerfect(bool v) { m_pixelPerfect = v; }
  // Set by the canvas scaler.
  float scaleFactor() const { return m_scaleFactor; }
  void SetScaleFactor(float s) { m_scaleFactor = s > 0 ? s : 1.0f; }

  static void RegisterType();

 private:
  RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
  ObjectRef<Camera> m_worldCamera;
  float m_planeDistance = 100.0f;
  std::string m_sortingLayerName = "Default";
  int m_sortingOrder = 0;
  bool m_overrideSorting = false;
  bool m_pixelPerfect = false;
  float m_scaleFactor = 1.0f;
};

}  // namespace engine
