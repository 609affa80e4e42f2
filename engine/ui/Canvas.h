#pragma once
// Canvas: where a UI tree is drawn. A root canvas (no enabled canvas above
// it) sizes its RectTransform to the screen divided by its scale factor and
// places it: screen-space overlay canvases in screen pixels (drawn after every
// camera, over the whole screen), screen-space camera canvases facing their
// camera at planeDistance (drawn with that camera). A nested canvas draws in
// its parent's order unless it overrides sorting. World-space canvases keep
// the transform they are given and draw with their camera.
//
// Once per frame, before rendering, CanvasUpdate rebuilds dirty layouts, then
// dirty graphic meshes, then each canvas's draw list (graphics in rendering
// order with their screen rectangles and clip state) and its batches.
#include <string>
#include <vector>

#include "engine/math/Rect.h"
#include "engine/render/Camera.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class Graphic;
class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// Vertex channels beyond position, colour and uv0 that mesh effects ask a canvas to keep (bit flags).
enum AdditionalCanvasShaderChannels : int {
  kChannelsNone = 0, kChannelTexCoord1 = 1, kChannelTexCoord2 = 2, kChannelTexCoord3 = 4, kChannelNormal = 8,
  kChannelTangent = 16
};

// One drawn graphic, in drawing order (what raycasters walk).
struct CanvasGraphicEntry {
  Graphic* graphic = nullptr;
  Rect screenRect;       // bounding rectangle of its corners on screen
  bool clipped = false;  // a RectMask2D above clips it to clipRect
  Rect clipRect;         // screen pixels; valid when clipped
  int stencilDepth = 0;  // number of stencil masks above it
  float alpha = 1.0f;    // product of the CanvasGroup alphas above it
};

class Canvas : public UIBehaviour {
 public:
  ~Canvas() override;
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

  int additionalShaderChannels() const { return m_additionalShaderChannels; }
  void SetAdditionalShaderChannels(int flags) { m_additionalShaderChannels = flags & 31; }

  bool isRootCanvas() const;
  Canvas* rootCanvas() const;
  // The render mode, camera and plane of the root canvas.
  RenderMode effectiveRenderMode() const;
  // The camera a pointer event is seen through and the canvas drawn with:
  // null for overlay canvases (and camera canvases without a camera, which
  // then draw as overlays); world-space canvases without one use the main camera.
  Camera* eventCamera() const;
  // Draws separately from its parent canvas: a root, or a nested canvas overriding sorting.
  bool drawsSeparately() const { return isRootCanvas() || m_overrideSorting; }
  // Sorting layer value and order this canvas draws with (inherited when nested).
  int sortingLayerValue() const;
  int effectiveSortingOrder() const;

  // Graphics this canvas draws (nested canvases in its order included), in
  // drawing order, as of the last update.
  const std::vector<CanvasGraphicEntry>& graphicsInOrder() const { return m_entries; }
  // Separately drawn canvases in drawing order, as of the last update.
  static const std::vector<Canvas*>& sortedCanvases();
  // Enabled canvases in the order they were enabled.
  static const std::vector<Canvas*>& all();
  // Runs layout, meshes and draw lists now (the frame update does it each frame).
  static void ForceUpdateCanvases();
  // Draw calls issued by this canvas in the last frame.
  int lastBatchCount() const { return m_lastBatches; }

  void OnEnable() override;
  void OnDisable() override;
  void OnTransformParentChanged() override;

  static void RegisterType();

 private:
  friend class CanvasUpdate;
  RenderMode m_renderMode = RenderMode::ScreenSpaceOverlay;
  ObjectRef<Camera> m_worldCamera;
  float m_planeDistance = 100.0f;
  std::string m_sortingLayerName = "Default";
  int m_sortingOrder = 0;
  bool m_overrideSorting = false;
  bool m_pixelPerfect = false;
  float m_scaleFactor = 1.0f;
  int m_additionalShaderChannels = 0;

  std::vector<CanvasGraphicEntry> m_entries;
  int m_lastBatches = 0;
  bool m_listed = false;
};

}  // namespace engine
