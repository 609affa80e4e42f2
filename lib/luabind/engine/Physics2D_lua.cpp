// CS.Engine.Physics2D, the 2D colliders, RaycastHit2D, LayerMask and Physics2DRaycaster.
#include "engine/core/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/LayerMask.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/physics2d/Physics2DRaycaster.h"
#include "lib/luabind/Class.h"

namespace {
using namespace engine;
}  // namespace

LUABIND_REGISTER(EnginePhysics2D) {
  luabind::Class<RaycastHit2D>("Engine.RaycastHit2D")
      .Property("collider", [](const RaycastHit2D& h) { return h.collider; })
      .Property("transform", [](const RaycastHit2D& h) { return h.transform(); })
      .Field<&RaycastHit2D::point>("point")
      .Field<&RaycastHit2D::normal>("normal")
      .Field<&RaycastHit2D::distance>("distance")
      .Field<&RaycastHit2D::fraction>("fraction");

  // Masks default to every layer but "Ignore Raycast"; a missed raycast gives nil.
  luabind::Class<Physics2D>("Engine.Physics2D")
      .StaticField<&Physics2D::AllLayers>("AllLayers")
      .StaticField<&Physics2D::DefaultRaycastLayers>("DefaultRaycastLayers")
      .StaticField<&Physics2D::IgnoreRaycastLayer>("IgnoreRaycastLayer")
      .StaticProperty<&Physics2D::queriesHitTriggers, &Physics2D::SetQueriesHitTriggers>("queriesHitTriggers")
      .StaticProperty<&Physics2D::queriesStartInColliders, &Physics2D::SetQueriesStartInColliders>(
          "queriesStartInColliders")
      .StaticProperty<&Physics2D::gravity, &Physics2D::SetGravity>("gravity")
      .StaticProperty<&Physics2D::autoSimulation, &Physics2D::SetAutoSimulation>("autoSimulation")
      .StaticMethod("OverlapPoint", +[](Vector2 p) { return Physics2D::OverlapPoint(p); })
      .StaticMethod("OverlapPoint", +[](Vector2 p, int mask) { return Physics2D::OverlapPoint(p, mask); })
      .StaticMethod("OverlapPointAll", +[](Vector2 p) { return Physics2D::OverlapPointAll(p); })
      .StaticMethod("OverlapPointAll", +[](Vector2 p, int mask) { return Physics2D::OverlapPointAll(p, mask); })
      .StaticMethod("OverlapCircle", +[](Vector2 c, float r) { return Physics2D::OverlapCircle(c, r); })
      .StaticMethod("OverlapCircle", +[](Vector2 c, float r, int mask) { return Physics2D::OverlapCircle(c, r, mask); })
      .StaticMethod("OverlapCircleAll", +[](Vector2 c, float r) { return Physics2D::OverlapCircleAll(c, r); })
      .StaticMethod("OverlapCircleAll",
                    +[](Vector2 c, float r, int mask) { return Physics2D::OverlapCircleAll(c, r, mask); })
      .StaticMethod("OverlapAreaAll", +[](Vector2 a, Vector2 b) { return Physics2D::OverlapAreaAll(a, b); })
      .StaticMethod("OverlapAreaAll", +[](Vector2 a, Vector2 b, int mask) { return Physics2D::OverlapAreaAll(a, b, mask); })
      .StaticMethod("Raycast",
                    +[](Vector2 o, Vector2 d) -> std::optional<RaycastHit2D> {
                      auto h = Physics2D::Raycast(o, d);
                      return h ? std::optional(h) : std::nullopt;
                    })
      .StaticMethod("Raycast",
                    +[](Vector2 o, Vector2 d, float dist) -> std::optional<RaycastHit2D> {
                      auto h = Physics2D::Raycast(o, d, dist);
                      return h ? std::optional(h) : std::nullopt;
                    })
      .StaticMethod("Raycast",
                    +[](Vector2 o, Vector2 d, float dist, int mask) -> std::optional<RaycastHit2D> {
                      auto h = Physics2D::Raycast(o, d, dist, mask);
                      return h ? std::optional(h) : std::nullopt;
                    })
      .StaticMethod("OverlapCollider", +[](Collider2D* c) { return Physics2D::OverlapCollider(c); })
      .StaticMethod("OverlapCollider", +[](Collider2D* c, int mask, bool triggers, int max) {
        return Physics2D::OverlapCollider(c, mask, triggers, max);
      })
      .StaticMethod("RaycastAll", +[](Vector2 o, Vector2 d) { return Physics2D::RaycastAll(o, d); })
      .StaticMethod("RaycastAll", +[](Vector2 o, Vector2 d, float dist) { return Physics2D::RaycastAll(o, d, dist); })
      .StaticMethod("RaycastAll",
                    +[](Vector2 o, Vector2 d, float dist, int mask) { return Physics2D::RaycastAll(o, d, dist, mask); })
      .StaticMethod("IgnoreLayerCollision", +[](int a, int b) { Physics2D::IgnoreLayerCollision(a, b, true); })
      .StaticMethod("IgnoreLayerCollision", +[](int a, int b, bool v) { Physics2D::IgnoreLayerCollision(a, b, v); })
      .StaticMethod<&Physics2D::GetIgnoreLayerCollision>("GetIgnoreLayerCollision")
      .StaticMethod<&Physics2D::SyncTransforms>("SyncTransforms")
      .StaticMethod<&Physics2D::Simulate>("Simulate");

  luabind::Class<LayerMask>("Engine.LayerMask")
      .StaticMethod<&LayerMask::NameToLayer>("NameToLayer")
      .StaticMethod<&LayerMask::LayerToName>("LayerToName")
      .StaticMethod("GetMask", +[](std::vector<std::string> names) {
        int mask = 0;
        for (auto& n : names) mask |= LayerMask::GetMask(n.c_str());
        return mask;
      });

  luabind::Class<Collider2D>("Engine.Collider2D")
      .Base<Behaviour>()
      .Property<&Collider2D::isTrigger, &Collider2D::SetIsTrigger>("isTrigger")
      .Property<&Collider2D::offset, &Collider2D::SetOffset>("offset")
      .Property("bounds", [](const Collider2D& c) { return const_cast<Collider2D&>(c).bounds(); })
      .Method<&Collider2D::OverlapPoint>("OverlapPoint")
      .Property("shapeCount", [](const Collider2D& c) { return const_cast<Collider2D&>(c).shapeCount(); });

  luabind::Class<BoxCollider2D>("Engine.BoxCollider2D")
      .Base<Collider2D>()
      .Property<&BoxCollider2D::size, &BoxCollider2D::SetSize>("size")
      .Property<&BoxCollider2D::edgeRadius, &BoxCollider2D::SetEdgeRadius>("edgeRadius");
  luabind::Class<CircleCollider2D>("Engine.CircleCollider2D")
      .Base<Collider2D>()
      .Property<&CircleCollider2D::radius, &CircleCollider2D::SetRadius>("radius");
  luabind::Class<PolygonCollider2D>("Engine.PolygonCollider2D")
      .Base<Collider2D>()
      .Property("points", [](const PolygonCollider2D& c) { return c.points(); },
                [](PolygonCollider2D& c, std::vector<Vector2> p) { c.SetPoints(std::move(p)); })
      .Property<&PolygonCollider2D::pathCount, &PolygonCollider2D::SetPathCount>("pathCount")
      .Method<&PolygonCollider2D::GetPath>("GetPath")
      .Method<&PolygonCollider2D::SetPath>("SetPath")
      .Method<&PolygonCollider2D::GetTotalPointCount>("GetTotalPointCount");
  luabind::Class<EdgeCollider2D>("Engine.EdgeCollider2D")
      .Base<Collider2D>()
      .Property("points", [](const EdgeCollider2D& c) { return c.points(); },
                [](EdgeCollider2D& c, std::vector<Vector2> p) { c.SetPoints(std::move(p)); })
      .Property<&EdgeCollider2D::edgeRadius, &EdgeCollider2D::SetEdgeRadius>("edgeRadius")
      .Property<&EdgeCollider2D::pointCount>("pointCount")
      .Property<&EdgeCollider2D::edgeCount>("edgeCount");

  luabind::Class<Physics2DRaycaster>("Engine.Physics2DRaycaster")
      .Base<BaseRaycaster>()
      .Property<&Physics2DRaycaster::eventMask, &Physics2DRaycaster::SetEventMask>("eventMask")
      .Property<&Physics2DRaycaster::maxRayIntersections, &Physics2DRaycaster::SetMaxRayIntersections>(
          "maxRayIntersections");
}
