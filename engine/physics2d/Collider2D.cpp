#include "engine/physics2d/Collider2D.h"

#include <box2d/box2d.h>

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/physics2d/Physics2D.h"

namespace engine {

Collider2D::~Collider2D() {
  Physics2D::Unregister(this);
  DestroyBody();
}

void Collider2D::SetOffset(Vector2 o) {
  m_offset = o;
  MarkShapeDirty();
}

void Collider2D::MarkShapeDirty() {
  m_dirty = true;
  if (m_body) Physics2D::MarkDirty(this);
}

void Collider2D::OnEnable() {
  if (transform()) transform()->AddChangeListener(this);
  CreateBody();
  Physics2D::Register(this);
}

void Collider2D::OnDisable() {
  if (transform()) transform()->RemoveChangeListener(this);
  Physics2D::Unregister(this);
  DestroyBody();
}

void Collider2D::OnDestroy() {
  Physics2D::Unregister(this);
  DestroyBody();
}

void Collider2D::CreateBody() {
  if (m_body) return;
  b2BodyDef def;
  def.type = b2_staticBody;
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  m_body = Physics2D::World()->CreateBody(&def);
  m_dirty = true;
}

void Collider2D::DestroyBody() {
  if (!m_body) return;
  if (b2World* w = m_body->GetWorld()) w->DestroyBody(m_body);
  m_body = nullptr;
}

void Collider2D::SyncIfDirty() {
  if (!m_dirty || !m_body) return;
  m_dirty = false;
  while (b2Fixture* f = m_body->GetFixtureList()) m_body->DestroyFixture(f);
  BuildShape(m_body);
}

int Collider2D::layer() const { return gameObject() ? gameObject()->layer() : 0; }

float Collider2D::depth() const { return transform() ? transform()->position().z : 0.0f; }

Vector2 Collider2D::ToWorld(Vector2 local) const {
  Vector3 p = transform()->TransformPoint(Vector3(local.x + m_offset.x, local.y + m_offset.y, 0.0f));
  return {p.x, p.y};
}

float Collider2D::WorldRadiusScale() const {
  Vector3 s = transform()->lossyScale();
  return std::fmax(std::fabs(s.x), std::fabs(s.y));
}

Bounds Collider2D::bounds() {
  if (m_body && m_dirty) SyncIfDirty();
  Bounds b;
  bool any = false;
  if (m_body)
    for (b2Fixture* f = m_body->GetFixtureList(); f; f = f->GetNext())
      for (int c = 0; c < f->GetShape()->GetChildCount(); ++c) {
        // Fixture boxes are fattened for the broad phase; compute the tight one.
        b2AABB box;
        f->GetShape()->ComputeAABB(&box, m_body->GetTransform(), c);
        Vector3 lo(box.lowerBound.x, box.lowerBound.y, 0), hi(box.upperBound.x, box.upperBound.y, 0);
        if (!any) b.SetMinMax(lo, hi);
        else {
          b.Encapsulate(lo);
          b.Encapsulate(hi);
        }
        any = true;
      }
  if (!any && transform()) b = Bounds(transform()->position(), Vector3());
  float z = transform() ? transform()->position().z : 0.0f;
  b.center.z = z;
  return b;
}

bool Collider2D::OverlapPoint(Vector2 p) {
  if (!m_body) return false;
  if (m_dirty) SyncIfDirty();
  for (b2Fixture* f = m_body->GetFixtureList(); f; f = f->GetNext())
    if (f->TestPoint({p.x, p.y})) return true;
  return false;
}

int Collider2D::shapeCount() {
  if (!m_body) return 0;
  if (m_dirty) SyncIfDirty();
  int n = 0;
  for (b2Fixture* f = m_body->GetFixtureList(); f; f = f->GetNext()) ++n;
  return n;
}

}  // namespace engine
