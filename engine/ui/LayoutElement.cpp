#include "engine/ui/LayoutElement.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {
// The winning value of one layout property; `fallback` when none is set.
template <class Get>
float LayoutProperty(const RectTransform* rect, Get get, float fallback) {
  float best = fallback;
  int bestPriority = -(1 << 30);
  for (const auto& [e, b] : UIComponentsOf(rect).elements) {
    if (!UIActive(b)) continue;
    float v = get(*e);
    if (v < 0) continue;
    int p = e->layoutPriority();
    if (p > bestPriority) {
      best = v, bestPriority = p;
    } else if (p == bestPriority && v > best) {
      best = v;
    }
  }
  return best;
}
}  // namespace

float LayoutUtility::GetMinSize(const RectTransform* r, int axis) {
  return axis == 0 ? LayoutProperty(r, [](ILayoutElement& e) { return e.minWidth(); }, 0.0f)
                   : LayoutProperty(r, [](ILayoutElement& e) { return e.minHeight(); }, 0.0f);
}

float LayoutUtility::GetPreferredSize(const RectTransform* r, int axis) {
  float pref = axis == 0 ? LayoutProperty(r, [](ILayoutElement& e) { return e.preferredWidth(); }, 0.0f)
                         : LayoutProperty(r, [](ILayoutElement& e) { return e.preferredHeight(); }, 0.0f);
  return std::max(pref, GetMinSize(r, axis));
}

float LayoutUtility::GetFlexibleSize(const RectTransform* r, int axis) {
  return axis == 0 ? LayoutProperty(r, [](ILayoutElement& e) { return e.flexibleWidth(); }, 0.0f)
                   : LayoutProperty(r, [](ILayoutElement& e) { return e.flexibleHeight(); }, 0.0f);
}

void LayoutUtility::GetSizes(const RectTransform* r, int axis, float* min, float* preferred, float* flexible) {
  const UIComponents& comps = UIComponentsOf(r);
  if (const ui::Image* img = comps.soleImage) {
    // The common leaf without virtual calls: an Image sets no minimum (0) and
    // no flexible size (unset), and its preferred size counts when not negative.
    const float pref = !img->isActiveAndEnabled() ? 0.0f : axis == 0 ? img->ui::Image::preferredWidth()
                                                                     : img->ui::Image::preferredHeight();
    *min = 0;
    *preferred = std::max(pref, 0.0f);
    *flexible = 0;
    return;
  }
  float v[3] = {0, 0, 0};
  int pr[3] = {-(1 << 30), -(1 << 30), -(1 << 30)};
  for (const auto& [e, b] : comps.elements) {
    if (!UIActive(b)) continue;
    const float got[3] = {axis == 0 ? e->minWidth() : e->minHeight(), axis == 0 ? e->preferredWidth() : e->preferredHeight(),
                          axis == 0 ? e->flexibleWidth() : e->flexibleHeight()};
    const int p = e->layoutPriority();
    for (int k = 0; k < 3; ++k) {
      if (got[k] < 0) continue;
      if (p > pr[k]) {
        v[k] = got[k], pr[k] = p;
      } else if (p == pr[k] && got[k] > v[k]) {
        v[k] = got[k];
      }
    }
  }
  *min = v[0];
  *preferred = std::max(v[1], v[0]);
  *flexible = v[2];
}

bool LayoutUtility::IgnoresLayout(const RectTransform* r) {
  for (const auto& [ig, b] : UIComponentsOf(r).ignorers)
    if (UIActive(b) && ig->ignoreLayout()) return true;
  return false;
}

// --- LayoutElement ---

void LayoutElement::SetDirty() {
  if (auto* rt = RectTransform::Of(transform())) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void LayoutElement::RegisterType() {
  using L = LayoutElement;
  auto f = [](float L::*m) {
    return std::pair{[m](const L& l) { return l.*m; }, [m](L& l, float v) { l.*m = v, l.SetDirty(); }};
  };
  auto b = ComponentRegistry::Register<L>("LayoutElement");
  b.Base("Behaviour");
  b.Property<bool>("ignoreLayout", [](const L& l) { return l.ignoreLayout(); },
                   [](L& l, bool v) { l.SetIgnoreLayout(v); });
  const std::pair<const char*, float L::*> floats[] = {
      {"minWidth", &L::m_minWidth},           {"minHeight", &L::m_minHeight},
      {"preferredWidth", &L::m_preferredWidth}, {"preferredHeight", &L::m_preferredHeight},
      {"flexibleWidth", &L::m_flexibleWidth}, {"flexibleHeight", &L::m_flexibleHeight}};
  for (const auto& [name, member] : floats) {
    auto [get, set] = f(member);
    b.Property<float>(name, get, set);
  }
  b.Property<int>("layoutPriority", [](const L& l) { return l.layoutPriority(); },
                  [](L& l, int v) { l.SetLayoutPriority(v); });
}

// --- ContentSizeFitter ---

void ContentSizeFitter::SetDirty() {
  if (auto* rt = RectTransform::Of(transform())) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void ContentSizeFitter::Fit(int axis) {
  auto* rt = RectTransform::Of(transform());
  FitMode m = axis == 0 ? m_horizontalFit : m_verticalFit;
  if (!rt || m == FitMode::Unconstrained) return;
  float size = m == FitMode::MinSize ? LayoutUtility::GetMinSize(rt, axis) : LayoutUtility::GetPreferredSize(rt, axis);
  rt->SetSizeWithCurrentAnchors(axis, size);
}

void ContentSizeFitter::SetLayoutHorizontal() { Fit(0); }
void ContentSizeFitter::SetLayoutVertical() { Fit(1); }

void ContentSizeFitter::RegisterType() {
  const std::vector<std::pair<std::string, FitMode>> modes = {
      {"Unconstrained", FitMode::Unconstrained}, {"MinSize", FitMode::MinSize}, {"PreferredSize", FitMode::PreferredSize}};
  ComponentRegistry::Register<ContentSizeFitter>("ContentSizeFitter")
      .Base("Behaviour")
      .Enum("horizontalFit", &ContentSizeFitter::m_horizontalFit, modes)
      .Enum("verticalFit", &ContentSizeFitter::m_verticalFit, modes);
}

namespace {
const bool kRegistered = (LayoutElement::RegisterType(), ContentSizeFitter::RegisterType(), true);
}

}  // namespace engine
