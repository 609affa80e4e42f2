#include "engine/physics2d/Physics2DRaycaster.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

namespace engine {

Camera* Physics2DRaycaster::eventCamera() const { return gameObject()->GetComponent<Camera>(); }

void Physics2DRaycaster::Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) {
  Camera* cam = eventCamera();
  if (!cam || !cam->isActiveAndEnabled()) return;
  Vector2 sp = eventData.position;
  if (!cam->pixelRect().Contains(sp)) return;
  Vector3 camPos = cam->transform()->position();
  Vector3 fwd = cam->transform()->forward();
  Vector3 nearP = cam->ScreenToWorldPoint({sp.x, sp.y, cam->nearClipPlane()});
  Vector3 farP = cam->ScreenToWorldPoint({sp.x, sp.y, cam->farClipPlane()});
  Vector3 dir = farP - nearP;
  // Where the ray meets the z = 0 plane (for orthographic cameras looking along z, the same xy anywhere).
  Vector2 world(nearP.x, nearP.y);
  if (std::fabs(dir.z) > 1e-6f && !cam->orthographic()) {
    float t = -nearP.z / dir.z;
    world = {nearP.x + dir.x * t, nearP.y + dir.y * t};
  }
  int mask = m_eventMask & cam->cullingMask();
  auto hits = Physics2D::OverlapPointAll(world, mask);
  const size_t first = results.size();
  for (Collider2D* c : hits) {
    Vector3 at(world.x, world.y, c->depth());
    float distance = Vector3::Dot(at - camPos, fwd);
    if (distance < cam->nearClipPlane() || distance > cam->farClipPlane()) continue;
    RaycastResult r;
    r.m_gameObject = c->gameObject();
    r.module = this;
    r.distance = distance;
    r.worldPosition = at;
    r.worldNormal = -fwd;
    r.screenPosition = sp;
    r.index = static_cast<float>(results.size() - first);
    if (auto* rend = c->gameObject()->GetComponent<Renderer>()) {
      r.sortingLayer = SortingLayer::GetLayerValueFromID(rend->sortingLayerID());
      r.sortingOrder = rend->sortingOrder();
    }
    results.push_back(std::move(r));
    if (m_maxRayIntersections > 0 && static_cast<int>(results.size() - first) >= m_maxRayIntersections) break;
  }
}

void Physics2DRaycaster::RegisterType() {
  ComponentRegistry::Register<Physics2DRaycaster>("Physics2DRaycaster")
      .Base("Behaviour")
      .Field("m_EventMask", &Physics2DRaycaster::m_eventMask)
      .Field("m_MaxRayIntersections", &Physics2DRaycaster::m_maxRayIntersections);
}

namespace {
const bool kRegistered = (Physics2DRaycaster::RegisterType(), true);
}

}  // namespace engine
