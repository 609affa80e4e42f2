// Shapes of the four collider kinds, baked into world space, and their template fields.
#include <box2d/box2d.h>

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Triangulate.h"

namespace engine {
namespace {

// Box2D rejects polygons whose points lie closer than its weld distance.
bool UsablePolygon(const b2Vec2* p, int n) {
  float area = 0;
  for (int i = 0; i < n; ++i) {
    const b2Vec2& a = p[i];
    const b2Vec2& b = p[(i + 1) % n];
    if (b2DistanceSquared(a, b) < 4.0f * b2_linearSlop * b2_linearSlop) return false;
    area += a.x * b.y - a.y * b.x;
  }
  return std::fabs(area) * 0.5f > b2_epsilon;
}

void AddFixture(b2Body* body, const b2Shape& shape, bool trigger, Collider2D* owner) {
  b2FixtureDef def;
  def.shape = &shape;
  def.isSensor = trigger;
  def.userData.pointer = reinterpret_cast<uintptr_t>(owner);
  body->CreateFixture(&def);
}

void AddPolygon(b2Body* body, const b2Vec2* pts, int n, float radius, bool trigger, Collider2D* owner) {
  if (!UsablePolygon(pts, n)) return;
  b2PolygonShape shape;
  shape.Set(pts, n);
  shape.m_radius = radius;
  AddFixture(body, shape, trigger, owner);
}

template <class T>
void CommonFields(ComponentTypeBuilder<T>& b) {
  b.Base("Behaviour");
  b.template Property<bool>("isTrigger", [](const T& c) { return c.isTrigger(); },
                            [](T& c, bool v) { c.SetIsTrigger(v); });
  b.template Property<Vector2>("offset", [](const T& c) { return c.offset(); },
                               [](T& c, Vector2 v) { c.SetOffset(v); });
}

float SafeRadius(float r) { return std::isfinite(r) && r > 0.0f ? r : 0.0f; }

}  // namespace

void BoxCollider2D::SetSize(Vector2 s) {
  m_size = s;
  MarkShapeDirty();
}

void BoxCollider2D::SetEdgeRadius(float r) {
  m_edgeRadius = SafeRadius(r);
  MarkShapeDirty();
}

void BoxCollider2D::BuildShape(b2Body* body) {
  float hx = std::fabs(m_size.x) * 0.5f, hy = std::fabs(m_size.y) * 0.5f;
  Vector2 c[4] = {ToWorld({-hx, -hy}), ToWorld({hx, -hy}), ToWorld({hx, hy}), ToWorld({-hx, hy})};
  b2Vec2 pts[4];
  for (int i = 0; i < 4; ++i) pts[i].Set(c[i].x, c[i].y);
  AddPolygon(body, pts, 4, m_edgeRadius * WorldRadiusScale(), m_isTrigger, this);
}

void CircleCollider2D::SetRadius(float r) {
  m_radius = SafeRadius(r);
  MarkShapeDirty();
}

void CircleCollider2D::BuildShape(b2Body* body) {
  float r = m_radius * WorldRadiusScale();
  if (!(r > 0.0f)) return;
  Vector2 c = ToWorld({0, 0});
  b2CircleShape shape;
  shape.m_p.Set(c.x, c.y);
  shape.m_radius = r;
  AddFixture(body, shape, m_isTrigger, this);
}

void PolygonCollider2D::SetPathCount(int n) {
  if (n < 0) n = 0;
  m_paths.resize(static_cast<size_t>(n));
  MarkShapeDirty();
}

std::vector<Vector2> PolygonCollider2D::GetPath(int index) const {
  if (index < 0 || index >= pathCount()) return {};
  return m_paths[static_cast<size_t>(index)];
}

void PolygonCollider2D::SetPath(int index, std::vector<Vector2> points) {
  if (index < 0) {
    Log::Error("[Physics2D] PolygonCollider2D.SetPath: negative path index " + std::to_string(index));
    return;
  }
  if (index >= pathCount()) m_paths.resize(static_cast<size_t>(index) + 1);
  m_paths[static_cast<size_t>(index)] = std::move(points);
  MarkShapeDirty();
}

const std::vector<Vector2>& PolygonCollider2D::points() const {
  static const std::vector<Vector2> kEmpty;
  return m_paths.empty() ? kEmpty : m_paths.front();
}

int PolygonCollider2D::GetTotalPointCount() const {
  int n = 0;
  for (auto& p : m_paths) n += static_cast<int>(p.size());
  return n;
}

void PolygonCollider2D::BuildShape(b2Body* body) {
  std::vector<std::array<Vector2, 3>> tris;
  for (auto& path : m_paths) {
    tris.clear();
    if (path.size() >= 3 && !physics2d_detail::Triangulate(path, tris))
      Log::Warning("[Physics2D] PolygonCollider2D on " + gameObject()->name() + ": a path has no area; skipped");
    for (auto& t : tris) {
      b2Vec2 pts[3];
      for (int i = 0; i < 3; ++i) {
        Vector2 w = ToWorld(t[i]);
        pts[i].Set(w.x, w.y);
      }
      AddPolygon(body, pts, 3, 0.0f, m_isTrigger, this);
    }
  }
}

void EdgeCollider2D::SetPoints(std::vector<Vector2> points) {
  m_points = std::move(points);
  MarkShapeDirty();
}

void EdgeCollider2D::SetEdgeRadius(float r) {
  m_edgeRadius = SafeRadius(r);
  MarkShapeDirty();
}

void EdgeCollider2D::BuildShape(b2Body* body) {
  float radius = m_edgeRadius * WorldRadiusScale();
  for (size_t i = 0; i + 1 < m_points.size(); ++i) {
    Vector2 a = ToWorld(m_points[i]), b = ToWorld(m_points[i + 1]);
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    if ((b - a).sqrMagnitude() < b2_linearSlop * b2_linearSlop) continue;
    b2EdgeShape shape;
    shape.SetTwoSided({a.x, a.y}, {b.x, b.y});
    shape.m_radius = radius;
    AddFixture(body, shape, m_isTrigger, this);
  }
}

void BoxCollider2D::RegisterType() {
  auto b = ComponentRegistry::Register<BoxCollider2D>("BoxCollider2D");
  CommonFields(b);
  b.Property<Vector2>("size", [](const BoxCollider2D& c) { return c.size(); },
                      [](BoxCollider2D& c, Vector2 v) { c.SetSize(v); });
  b.Property<float>("edgeRadius", [](const BoxCollider2D& c) { return c.edgeRadius(); },
                    [](BoxCollider2D& c, float v) { c.SetEdgeRadius(v); });
}

void CircleCollider2D::RegisterType() {
  auto b = ComponentRegistry::Register<CircleCollider2D>("CircleCollider2D");
  CommonFields(b);
  b.Property<float>("radius", [](const CircleCollider2D& c) { return c.radius(); },
                    [](CircleCollider2D& c, float v) { c.SetRadius(v); });
}

void PolygonCollider2D::RegisterType() {
  auto b = ComponentRegistry::Register<PolygonCollider2D>("PolygonCollider2D");
  CommonFields(b);
  b.Property<std::vector<Vector2>>("points", [](const PolygonCollider2D& c) { return c.points(); },
                                   [](PolygonCollider2D& c, std::vector<Vector2> v) { c.SetPoints(std::move(v)); });
  b.Property<std::vector<std::vector<Vector2>>>(
      "paths", [](const PolygonCollider2D& c) { return c.m_paths; },
      [](PolygonCollider2D& c, std::vector<std::vector<Vector2>> v) {
        c.m_paths = std::move(v);
        c.MarkShapeDirty();
      });
}

void EdgeCollider2D::RegisterType() {
  auto b = ComponentRegistry::Register<EdgeCollider2D>("EdgeCollider2D");
  CommonFields(b);
  b.Property<std::vector<Vector2>>("points", [](const EdgeCollider2D& c) { return c.points(); },
                                   [](EdgeCollider2D& c, std::vector<Vector2> v) { c.SetPoints(std::move(v)); });
  b.Property<float>("edgeRadius", [](const EdgeCollider2D& c) { return c.edgeRadius(); },
                    [](EdgeCollider2D& c, float v) { c.SetEdgeRadius(v); });
}

namespace {
const bool kRegistered = (BoxCollider2D::RegisterType(), CircleCollider2D::RegisterType(),
                          PolygonCollider2D::RegisterType(), EdgeCollider2D::RegisterType(), true);
}

}  // namespace engine
