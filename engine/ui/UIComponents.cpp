#include "engine/ui/UIComponents.h"

#include <typeinfo>

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"

namespace engine {

UIBehaviour::UIBehaviour() { ++UIComponentEpoch(); }
UIBehaviour::~UIBehaviour() {
  ++UIComponentEpoch();
  ++UIDrawGeneration();
}


namespace {
void Fill(UIComponents& ui, GameObject* go) {
  ui = UIComponents();
  ui.epoch = UIComponentEpoch();
  ui.count = go->componentCount();
  std::vector<std::pair<ILayoutController*, Behaviour*>> groups;
  for (int i = 0; i < go->componentCount(); ++i) {
    Component* c = go->GetComponentAtIndex(i);
    auto* ub = dynamic_cast<UIBehaviour*>(c);
    if (!ub) continue;
    ui.behaviours.push_back(ub);
    if (auto* g = dynamic_cast<Graphic*>(ub); g && !ui.graphic) ui.graphic = g;
    if (auto* x = dynamic_cast<Canvas*>(ub); x && !ui.canvas) ui.canvas = x;
    if (auto* x = dynamic_cast<CanvasGroup*>(ub); x && !ui.group) ui.group = x;
    if (auto* x = dynamic_cast<CanvasScaler*>(ub); x && !ui.scaler) ui.scaler = x;
    if (auto* x = dynamic_cast<Mask*>(ub); x && !ui.mask) ui.mask = x;
    if (auto* x = dynamic_cast<RectMask2D*>(ub); x && !ui.rectMask) ui.rectMask = x;
    if (auto* x = dynamic_cast<LayoutGroup*>(ub); x && !ui.layoutGroup) ui.layoutGroup = x;
    if (auto* x = dynamic_cast<ILayoutElement*>(ub)) {
      ui.elements.emplace_back(x, ub);
      // Image keeps the empty CalculateLayoutInput* of the interface (its sizes are read live).
      ui.elementsCalculate = ui.elementsCalculate || typeid(*ub) != typeid(ui::Image);
    }
    if (auto* x = dynamic_cast<ILayoutController*>(ub)) {
      if (dynamic_cast<ILayoutSelfController*>(ub))
        ui.controllers.emplace_back(x, ub);
      else
        groups.emplace_back(x, ub);
    }
    if (auto* x = dynamic_cast<ILayoutIgnorer*>(ub)) ui.ignorers.emplace_back(x, ub);
    if (auto* x = dynamic_cast<IMeshModifier*>(ub)) ui.meshModifiers.emplace_back(x, ub);
    if (auto* x = dynamic_cast<IMaterialModifier*>(ub)) ui.materialModifiers.emplace_back(x, ub);
    if (auto* x = dynamic_cast<ICanvasRaycastFilter*>(ub)) ui.raycastFilters.emplace_back(x, ub);
  }
  ui.controllers.insert(ui.controllers.end(), groups.begin(), groups.end());
  if (ui.elements.size() == 1 && ui.elements[0].second && typeid(*ui.elements[0].second) == typeid(ui::Image))
    ui.soleImage = static_cast<ui::Image*>(ui.elements[0].second);
}
}  // namespace

const UIComponents& UIComponentsOf(const Transform* t) {
  static const UIComponents kEmpty;
  if (!t) return kEmpty;
  GameObject* go = t->gameObject();
  if (!go) return kEmpty;
  if (auto* rt = RectTransform::Of(t)) {
    // The common case first: a cache that is still current.
    if (UIComponents* ui = rt->uiComponentsIfMade();
        ui && ui->epoch == UIComponentEpoch() && ui->count == go->componentCount())
      return *ui;
    UIComponents& ui = rt->uiComponents();
    if (ui.epoch != UIComponentEpoch() || ui.count != go->componentCount()) Fill(ui, go);
    return ui;
  }
  static UIComponents scratch;  // plain transforms: recomputed on every call
  Fill(scratch, go);
  return scratch;
}

}  // namespace engine
