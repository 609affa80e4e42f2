#include "engine/ui/GraphicRaycaster.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace engine {
namespace {

Canvas* ParentCanvas(Canvas* c) {
  Transform* p = c->transform()->parent();
  return p ? p->gameObject()->GetComponentInParent<Canvas>() : nullptr;
}

// The canvas whose draw list holds `c`'s graphics.
Canvas* DrawingCanvas(Canvas* c) {
  while (c && !c->drawsSeparately()) {
    Canvas* up = ParentCanvas(c);
    if (!up) break;
    c = up;
  }
  return c;
}

bool HasOwnRaycaster(Canvas* c) {
  auto* r = c->gameObject()->GetComponent<GraphicRaycaster>();
  return r && r->isActiveAndEnabled();
}

// A graphic belongs to the raycaster of the nearest canvas at or above its own that has one.
bool Covers(Canvas* own, Canvas* gc) {
  if (gc == own) return true;
  while (gc && !HasOwnRaycaster(gc)) gc = ParentCanvas(gc);
  return gc == own;
}

bool NegativePadding(const Graphic* g) {
  Vector4 p = g->raycastPadding();
  return p.x < 0 || p.y < 0 || p.z < 0 || p.w < 0;
}

}  // namespace

Canvas* GraphicRaycaster::canvas() const { return gameObject()->GetComponent<Canvas>(); }

Camera* GraphicRaycaster::eventCamera() const {
  Canvas* c = canvas();
  return c ? c->eventCamera() : nullptr;
}

int GraphicRaycaster::sortOrderPriority() const {
  Canvas* c = canvas();
  if (c && c->effectiveRenderMode() == RenderMode::ScreenSpaceOverlay) return c->effectiveSortingOrder();
  return BaseRaycaster::sortOrderPriority();
}

int GraphicRaycaster::renderOrderPriority() const {
  Canvas* c = canvas();
  if (c && c->effectiveRenderMode() == RenderMode::ScreenSpaceOverlay) {
    Canvas* drawing = DrawingCanvas(c);
    const auto& sorted = Canvas::sortedCanvases();
    auto it = std::find(sorted.begin(), sorted.end(), drawing);
    if (it != sorted.end()) return static_cast<int>(it - sorted.begin());
  }
  return BaseRaycaster::renderOrderPriority();
}

const BaseRaycaster* GraphicRaycaster::rootRaycaster() const {
  Canvas* c = canvas();
  Canvas* root = c ? c->rootCanvas() : nullptr;
  if (root && root != c)
    if (auto* r = root->gameObject()->GetComponent<GraphicRaycaster>()) return r;
  return this;
}

void GraphicRaycaster::RefreshPaddingFlags(const std::vector<CanvasGraphicEntry>& entries) {
  // A compact copy of the draw list's screen rectangles, and which graphics
  // have padding that reaches past them, taken once per frame (and whenever
  // the list changes): the per-point loop then reads 16 bytes per graphic.
  // Every candidate is tested again exactly against its current transform.
  int frame = Time::frameCount();
  if (frame == m_flagsFrame && entries.size() == m_grows.size() && entries.data() == m_flagsList) return;
  m_flagsFrame = frame;
  m_flagsList = entries.data();
  m_grows.resize(entries.size());
  m_rects.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    m_grows[i] = NegativePadding(entries[i].graphic) ? 1 : 0;
    m_rects[i] = entries[i].screenRect;
  }
}

void GraphicRaycaster::Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
  Canvas* own = canvas();
  if (!own || !own->isActiveAndEnabled()) return;
  Canvas* drawing = DrawingCanvas(own);
  Camera* cam = own->eventCamera();
  Vector2 sp = eventData.position;
  if (cam) {
    Rect px = cam->pixelRect();
    if (!px.Contains(sp)) return;
  }
  Vector3 rayOrigin, rayDir;
  if (cam) {
    rayOrigin = cam->ScreenToWorldPoint({sp.x, sp.y, cam->nearClipPlane()});
    rayDir = (cam->ScreenToWorldPoint({sp.x, sp.y, cam->farClipPlane()}) - rayOrigin).normalized();
  }
  const auto& entries = drawing->graphicsInOrder();
  RefreshPaddingFlags(entries);
  const size_t first = results.size();
  // Topmost first: walk the draw list backwards. The first filter reads only
  // the compact arrays (locals, so the loop keeps them in registers).
  const Rect* rects = m_rects.data();
  const uint8_t* grows = m_grows.data();
  for (size_t i = entries.size(); i-- > 0;) {
    const Rect& box = rects[i];
    bool inside = sp.x >= box.xMin() && sp.x < box.xMax() && sp.y >= box.yMin() && sp.y < box.yMax();
    if (!inside && !grows[i]) continue;
    Graphic* g = entries[i].graphic;
    if (!g->raycastTarget() || g->canvasRendererCull() || !g->isActiveAndEnabled()) continue;
    if (!Covers(own, g->canvas())) continue;
    if (!g->Raycast(sp, cam)) continue;
    Transform* t = g->transform();
    float distance = 0.0f;
    if (cam) {
      Vector3 camPos = cam->transform()->position();
      Vector3 fwd = t->forward();
      if (m_ignoreReversedGraphics) {
        Vector3 nearOffset = cam->transform()->forward() * cam->nearClipPlane();
        if (Vector3::Dot(t->position() - camPos - nearOffset, fwd) < 0) continue;
      }
      float denom = Vector3::Dot(fwd, rayDir);
      distance = denom != 0 ? Vector3::Dot(fwd, t->position() - rayOrigin) / denom : 0.0f;
      if (distance < 0) continue;
    } else if (m_ignoreReversedGraphics && Vector3::Dot(Vector3::forward(), t->forward()) <= 0) {
      continue;
    }
    RaycastResult r;
    r.m_gameObject = g->gameObject();
    r.module = this;
    r.distance = distance;
    r.screenPosition = sp;
    r.index = static_cast<float>(results.size() - first);
    r.depth = g->depth() >= 0 ? g->depth() : static_cast<int>(i);
    r.sortingLayer = own->sortingLayerValue();
    r.sortingOrder = own->effectiveSortingOrder();
    r.worldPosition = cam ? rayOrigin + rayDir * distance : Vector3(sp.x, sp.y, t->position().z);
    r.worldNormal = -t->forward();
    results.push_back(std::move(r));
  }
}

void GraphicRaycaster::RegisterType() {
  ComponentRegistry::Register<GraphicRaycaster>("GraphicRaycaster")
      .Base("Behaviour")
      .Field("m_IgnoreReversedGraphics", &GraphicRaycaster::m_ignoreReversedGraphics)
      .Enum("m_BlockingObjects", &GraphicRaycaster::m_blockingObjects,
            {{"None", BlockingObjects::None}, {"TwoD", BlockingObjects::TwoD}, {"ThreeD", BlockingObjects::ThreeD},
             {"All", BlockingObjects::All}})
      .Field("m_BlockingMask", &GraphicRaycaster::m_blockingMask);
}

namespace {
const bool kRegistered = (GraphicRaycaster::RegisterType(), true);
}

}  // namespace engine
