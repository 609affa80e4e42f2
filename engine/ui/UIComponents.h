#pragma once
// Module-internal: the UI components of one object, sorted by role, so the
// per-frame passes (layout, drawing, raycasts) ask an object for its layout
// elements or its mask without casting every component each time. Kept on
// the RectTransform and refreshed when the object's components change.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

class Behaviour;
class Canvas;
class CanvasGroup;
class CanvasScaler;
class Graphic;
class ICanvasRaycastFilter;
class ILayoutController;
class ILayoutElement;
class ILayoutIgnorer;
class IMaterialModifier;
class IMeshModifier;
class LayoutGroup;
class Mask;
class RectMask2D;
class Transform;
class UIBehaviour;
namespace ui {
class Image;
}

// Fields the per-frame passes read for every element come first, so a pass
// touches one or two cache lines of it.
struct alignas(64) UIComponents {
  template <class I>
  using List = std::vector<std::pair<I*, Behaviour*>>;  // the interface and its behaviour (null when none)

  uint64_t epoch = ~0ull;
  int count = -1;
  bool elementsCalculate = false;  // an element's CalculateLayoutInput* may do something
  ui::Image* soleImage = nullptr;  // the only layout element, when it is a plain Image
  Graphic* graphic = nullptr;      // the first graphic
  LayoutGroup* layoutGroup = nullptr;
  Canvas* canvas = nullptr;
  List<ILayoutElement> elements;
  List<ILayoutController> controllers;  // self controllers first
  List<ILayoutIgnorer> ignorers;
  Mask* mask = nullptr;
  RectMask2D* rectMask = nullptr;
  CanvasGroup* group = nullptr;
  CanvasScaler* scaler = nullptr;
  std::vector<UIBehaviour*> behaviours;
  List<IMeshModifier> meshModifiers;
  List<IMaterialModifier> materialModifiers;
  List<ICanvasRaycastFilter> raycastFilters;  // groups included
};

// Counts creations and destructions of UI behaviours (caches compare it).
inline uint64_t& UIComponentEpoch() {
  static uint64_t epoch = 0;
  return epoch;
}
// Counts changes that flat layout plans depend on and can't see otherwise: rect
// transforms made, destroyed or moved to another parent, graphics enabled or
// disabled, sprites replaced.
inline uint64_t& UILayoutPlanVersion() {
  static uint64_t version = 0;
  return version;
}
// Counts changes that may free what a canvas's batches point at (a graphic
// destroyed, a material, sprite or texture replaced); drawing re-runs the
// canvas update when it moved since the update.
inline uint64_t& UIDrawGeneration() {
  static uint64_t generation = 0;
  return generation;
}

// The object's UI components (an empty set for a null transform).
const UIComponents& UIComponentsOf(const Transform* t);
// The same for a rect transform: the per-frame passes call it for every
// element, so a cache that is still current is returned inline.
inline const UIComponents& UIComponentsOf(const RectTransform* rt) {
  if (rt) {
    const UIComponents* ui = rt->uiComponentsIfMade();
    const GameObject* go = rt->gameObject();
    if (ui && go && ui->epoch == UIComponentEpoch() && ui->count == go->componentCount()) return *ui;
  }
  return UIComponentsOf(static_cast<const Transform*>(rt));
}
inline const UIComponents& UIComponentsOf(RectTransform* rt) { return UIComponentsOf(static_cast<const RectTransform*>(rt)); }
// Is the behaviour (null: an interface on a non-behaviour) taking part?
inline bool UIActive(const Behaviour* b) { return !b || b->isActiveAndEnabled(); }

}  // namespace engine
