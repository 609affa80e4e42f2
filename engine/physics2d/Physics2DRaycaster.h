#pragma once
// Physics2DRaycaster: on a camera's object, lets the event system hit scene
// objects through their 2D colliders, so sprites in the room receive pointer
// events like UI elements. Hits are the colliders under the pointer's world
// point (layers in eventMask and the camera's culling mask), sorted by their
// renderer's sorting layer and order, then by distance from the camera.
#include "engine/ui/BaseRaycaster.h"

namespace engine {

class Physics2DRaycaster : public BaseRaycaster {
 public:
  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
  Camera* eventCamera() const override;
  int eventMask() const { return m_eventMask; }
  void SetEventMask(int mask) { m_eventMask = mask; }
  // Colliders hit at most per raycast (0: no limit).
  int maxRayIntersections() const { return m_maxRayIntersections; }
  void SetMaxRayIntersections(int n) { m_maxRayIntersections = n < 0 ? 0 : n; }
  static void RegisterType();

 private:
  int m_eventMask = -1;
  int m_maxRayIntersections = 0;
};

}  // namespace engine
