#pragma once
// UIBehaviour: the base of UI components. RectTransform and Canvas call these
// notifications on every UIBehaviour of the affected objects.
#include "engine/core/Component.h"

namespace engine {

class UIBehaviour : public Behaviour {
 public:
  UIBehaviour();
  ~UIBehaviour() override;
  // The object's rectangle changed size or position against its parent.
  virtual void OnRectTransformDimensionsChange() {}
  // The transform moved under another parent (the canvas may have changed).
  virtual void OnTransformParentChanged() {}
  // A CanvasGroup on this object or an ancestor changed a value.
  virtual void OnCanvasGroupChanged() {}
  // Is this component still alive and taking part (active, enabled)?
  bool IsActive() const { return isActiveAndEnabled(); }
};

}  // namespace engine
