#include "engine/ui/CanvasGroup.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {
// Calls `fn` for every enabled group from `t` upwards until one ignores its parents.
template <class F>
void ForGroups(const Transform* t, F&& fn) {
  for (; t; t = t->parent()) {
    CanvasGroup* g = UIComponentsOf(t).group;
    if (!g || !g->isActiveAndEnabled()) continue;
    fn(*g);
    if (g->ignoreParentGroups()) return;
  }
}

void NotifySubtree(Transform* t) {
  GameObject* go = t->gameObject();
  for (int i = 0; i < go->componentCount(); ++i)
    if (auto* ui = dynamic_cast<UIBehaviour*>(go->GetComponentAtIndex(i))) ui->OnCanvasGroupChanged();
  for (int i = 0; i < t->childCount(); ++i) NotifySubtree(t->GetChild(i));
}
}  // namespace

void CanvasGroup::SetAlpha(float a) {
  if (a == m_alpha) return;
  m_alpha = a;
  Notify();
}
void CanvasGroup::SetInteractable(bool v) {
  if (v == m_interactable) return;
  m_interactable = v;
  Notify();
}
void CanvasGroup::SetBlocksRaycasts(bool v) {
  if (v == m_blocksRaycasts) return;
  m_blocksRaycasts = v;
  Notify();
}
void CanvasGroup::SetIgnoreParentGroups(bool v) {
  if (v == m_ignoreParentGroups) return;
  m_ignoreParentGroups = v;
  Notify();
}

void CanvasGroup::Notify() {
  if (transform()) NotifySubtree(transform());
}

float CanvasGroup::GroupAlpha(const Transform* t) {
  float a = 1.0f;
  ForGroups(t, [&](CanvasGroup& g) { a *= g.alpha(); });
  return a;
}

bool CanvasGroup::AllowsInteraction(const Transform* t) {
  bool ok = true;
  ForGroups(t, [&](CanvasGroup& g) { ok = ok && g.interactable(); });
  return ok;
}

bool CanvasGroup::AllowsRaycasts(const Transform* t) {
  bool ok = true;
  ForGroups(t, [&](CanvasGroup& g) { ok = ok && g.blocksRaycasts(); });
  return ok;
}

void CanvasGroup::RegisterType() {
  using G = CanvasGroup;
  ComponentRegistry::Register<G>("CanvasGroup")
      .Base("Behaviour")
      .Property<float>("alpha", [](const G& g) { return g.alpha(); }, [](G& g, float v) { g.SetAlpha(v); })
      .Property<bool>("interactable", [](const G& g) { return g.interactable(); },
                      [](G& g, bool v) { g.SetInteractable(v); })
      .Property<bool>("blocksRaycasts", [](const G& g) { return g.blocksRaycasts(); },
                      [](G& g, bool v) { g.SetBlocksRaycasts(v); })
      .Property<bool>("ignoreParentGroups", [](const G& g) { return g.ignoreParentGroups(); },
                      [](G& g, bool v) { g.SetIgnoreParentGroups(v); });
}

namespace {
const bool kRegistered = (CanvasGroup::RegisterType(), true);
}

}  // namespace engine
