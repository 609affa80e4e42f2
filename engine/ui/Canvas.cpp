#include "engine/ui/Canvas.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Renderer.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/UIComponents.h"

namespace engine {

namespace {
std::vector<Canvas*>& Enabled() {
  static auto* v = new std::vector<Canvas*>();
  return *v;
}
}  // namespace

Canvas::~Canvas() {
  if (m_listed) std::erase(Enabled(), this);
  CanvasUpdate::Forget(this);
}

const std::vector<Canvas*>& Canvas::all() { return Enabled(); }
const std::vector<Canvas*>& Canvas::sortedCanvases() { return CanvasUpdate::Sorted(); }

void Canvas::OnEnable() {
  if (!m_listed) Enabled().push_back(this), m_listed = true;
  CanvasUpdate::EnsureInstalled();
}

void Canvas::OnDisable() {
  if (m_listed) std::erase(Enabled(), this), m_listed = false;
  m_entries.clear();
  CanvasUpdate::Forget(this);
}

void Canvas::OnTransformParentChanged() {}

bool Canvas::isRootCanvas() const {
  for (Transform* t = transform() ? transform()->parent() : nullptr; t; t = t->parent()) {
    Canvas* c = UIComponentsOf(t).canvas;
    if (c && c->isActiveAndEnabled()) return false;
  }
  return true;
}

Canvas* Canvas::rootCanvas() const {
  const Canvas* root = this;
  for (Transform* t = transform() ? transform()->parent() : nullptr; t; t = t->parent()) {
    Canvas* c = UIComponentsOf(t).canvas;
    if (c && c->isActiveAndEnabled()) root = c;
  }
  return const_cast<Canvas*>(root);
}

RenderMode Canvas::effectiveRenderMode() const { return rootCanvas()->m_renderMode; }

Camera* Canvas::eventCamera() const {
  const Canvas* r = rootCanvas();
  if (r->m_renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
  Camera* c = r->m_worldCamera.Get();
  if (c && c->isActiveAndEnabled()) return c;
  // A world-space canvas without a camera is seen (and drawn) by the main one.
  return r->m_renderMode == RenderMode::WorldSpace ? Camera::main() : nullptr;
}

namespace {
// The canvas whose sorting values apply: the nearest overriding one, else the root.
const Canvas* SortingSource(const Canvas* c) {
  for (Transform* t = c->transform(); t; t = t->parent()) {
    Canvas* k = UIComponentsOf(t).canvas;
    if (k && k->isActiveAndEnabled() && k->overrideSorting()) return k;
  }
  return c->rootCanvas();
}
}  // namespace

int Canvas::sortingLayerValue() const {
  const Canvas* c = SortingSource(this);
  return SortingLayer::GetLayerValueFromID(std::max(0, SortingLayer::NameToID(c->m_sortingLayerName)));
}

int Canvas::effectiveSortingOrder() const {
  const Canvas* c = SortingSource(this);
  return c->m_sortingOrder;
}

void Canvas::ForceUpdateCanvases() { CanvasUpdate::Run(); }

void Canvas::RegisterType() {
  ComponentRegistry::Register<Canvas>("Canvas")
      .Base("Behaviour")
      .Enum("renderMode", &Canvas::m_renderMode,
            {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
             {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
             {"WorldSpace", RenderMode::WorldSpace}})
      .Field("worldCamera", &Canvas::m_worldCamera)
      .Field("planeDistance", &Canvas::m_planeDistance)
      .Field("sortingLayerName", &Canvas::m_sortingLayerName)
      .Field("sortingOrder", &Canvas::m_sortingOrder)
      .Field("overrideSorting", &Canvas::m_overrideSorting)
      .Field("pixelPerfect", &Canvas::m_pixelPerfect)
      .Field("additionalShaderChannels", &Canvas::m_additionalShaderChannels);
}

namespace {
const bool kRegistered = (Canvas::RegisterType(), true);
}

}  // namespace engine
