#pragma once
// A raycaster finds what lies under a pointer for the event system. Enabled
// raycasters register themselves; the event system asks each of them and
// sorts the hits (see EventSystem::RaycastComparer).
#include <climits>
#include <vector>

#include "engine/ui/PointerEventData.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class Camera;

class BaseRaycaster : public UIBehaviour {
 public:
  ~BaseRaycaster() override;
  // Appends hits for the pointer position to `results`.
  virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) = 0;
  // The camera hits are seen through (null: screen-space overlay).
  virtual Camera* eventCamera() const = 0;
  // Higher values sort first between raycasters (overlay canvases use their sorting order).
  virtual int sortOrderPriority() const { return INT_MIN; }
  virtual int renderOrderPriority() const { return INT_MIN; }
  // The raycaster of the root canvas this one belongs to (itself for others).
  virtual const BaseRaycaster* rootRaycaster() const { return this; }

  void OnEnable() override;
  void OnDisable() override;

  // Enabled raycasters in the order they were enabled.
  static const std::vector<BaseRaycaster*>& all();
};

}  // namespace engine
