#pragma once
// GraphicRaycaster: hits the raycast-target graphics of the canvas on its
// object, in the canvas's drawing order (topmost first). A graphic is hit when
// the point lies in its rectangle (with raycast padding) and every mask,
// clipping rectangle and canvas group above it lets the raycast through.
// Graphics of nested canvases that have no raycaster of their own are tested
// by the nearest enclosing raycaster. Hits use the draw lists of the last
// canvas update (copied once per frame) as a first filter, so a graphic
// created or moved this frame is hit from the next frame on.
#include <cstdint>

#include "engine/math/Rect.h"
#include "engine/ui/BaseRaycaster.h"

namespace engine {

class Canvas;

class GraphicRaycaster : public BaseRaycaster {
 public:
  enum class BlockingObjects { None = 0, TwoD = 1, ThreeD = 2, All = 3 };

  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
  // Overlay canvases sort among themselves by sorting order, then by drawing order.
  int sortOrderPriority() const override;
  int renderOrderPriority() const override;
  const BaseRaycaster* rootRaycaster() const override;

  bool ignoreReversedGraphics() const { return m_ignoreReversedGraphics; }
  void SetIgnoreReversedGraphics(bool v) { m_ignoreReversedGraphics = v; }
  // Kept for templates; blocking by scene colliders is left to the scene's own raycasters.
  BlockingObjects blockingObjects() const { return m_blockingObjects; }
  void SetBlockingObjects(BlockingObjects b) { m_blockingObjects = b; }
  Canvas* canvas() const;

  static void RegisterType();

 private:
  void RefreshPaddingFlags(const std::vector<struct CanvasGraphicEntry>& entries);
  bool m_ignoreReversedGraphics = true;
  BlockingObjects m_blockingObjects = BlockingObjects::None;
  int m_blockingMask = -1;
  std::vector<uint8_t> m_grows;  // per draw-list entry: raycast padding reaches outside the rect
  std::vector<Rect> m_rects;     // per draw-list entry: its screen rectangle
  int m_flagsFrame = -1;
  const void* m_flagsList = nullptr;
};

}  // namespace engine
