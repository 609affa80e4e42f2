// Queries walk Box2D's broad phase and test the exact shapes; results are
// ordered by the colliders' enable order so runs are deterministic.
#include "engine/physics2d/Physics2D.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/physics2d/Collider2D.h"

namespace engine {
namespace {

struct TriggerPair {
  int idA = 0, idB = 0;  // instance ids, idA < idB
  ObjectRef<Collider2D> a, b;
  bool operator<(const TriggerPair& o) const { return idA != o.idA ? idA < o.idA : idB < o.idB; }
  bool operator==(const TriggerPair& o) const { return idA == o.idA && idB == o.idB; }
};

struct State {
  std::unique_ptr<b2World> world;
  std::vector<Collider2D*> colliders;  // enable order
  std::vector<Collider2D*> dirty;
  bool hitTriggers = true;
  bool startInColliders = true;
  bool autoSimulation = true;
  Vector2 gravity{0.0f, -9.81f};
  uint32_t ignore[32] = {};
  std::vector<TriggerPair> contacts, next, events;
  std::vector<int> kinds;
  int hook = 0;
};

// Never destroyed: colliders still alive when the process exits unregister here.
State& S() {
  static State* s = new State;
  return *s;
}

Collider2D* Owner(b2Fixture* f) { return reinterpret_cast<Collider2D*>(f->GetUserData().pointer); }

int OrderOf(const Collider2D* c) {
  auto& v = S().colliders;
  return static_cast<int>(std::find(v.begin(), v.end(), c) - v.begin());
}

bool Accept(const Collider2D* c, int layerMask, float minDepth, float maxDepth) {
  if (!c || !c->isActiveAndEnabled()) return false;
  if (c->isTrigger() && !S().hitTriggers) return false;
  int layer = c->layer();
  if (!(static_cast<uint32_t>(layerMask) & (1u << (layer & 31)))) return false;
  float z = c->depth();
  return z >= minDepth && z <= maxDepth;
}

void SortByOrder(std::vector<Collider2D*>& v) {
  std::sort(v.begin(), v.end(), [](Collider2D* a, Collider2D* b) { return OrderOf(a) < OrderOf(b); });
}

// Collects colliders whose fixtures pass `test`, each once.
template <class Test>
class Collect : public b2QueryCallback {
 public:
  Collect(int mask, float minD, float maxD, Test test, std::span<Collider2D*> out)
      : m_mask(mask), m_minD(minD), m_maxD(maxD), m_test(test), m_out(out) {}
  std::vector<Collider2D*>* grow = nullptr;  // when set, results go here without a limit
  int count = 0;
  bool ReportFixture(b2Fixture* f) override {
    Collider2D* c = Owner(f);
    if (!Accept(c, m_mask, m_minD, m_maxD) || !m_test(f)) return true;
    if (grow) {
      if (std::find(grow->begin(), grow->end(), c) == grow->end()) grow->push_back(c);
      return true;
    }
    for (int i = 0; i < count; ++i)
      if (m_out[i] == c) return true;
    if (count < static_cast<int>(m_out.size())) m_out[count++] = c;
    return count < static_cast<int>(m_out.size());
  }

 private:
  int m_mask;
  float m_minD, m_maxD;
  Test m_test;
  std::span<Collider2D*> m_out;
};

b2AABB Box(Vector2 a, Vector2 b) {
  b2AABB box;
  box.lowerBound.Set(std::fmin(a.x, b.x), std::fmin(a.y, b.y));
  box.upperBound.Set(std::fmax(a.x, b.x), std::fmax(a.y, b.y));
  return box;
}

bool ShapeOverlaps(const b2Shape& probe, const b2Fixture* f) {
  b2Transform identity;
  identity.SetIdentity();
  for (int child = 0; child < f->GetShape()->GetChildCount(); ++child)
    if (b2TestOverlap(&probe, 0, f->GetShape(), child, identity, f->GetBody()->GetTransform())) return true;
  return false;
}

std::vector<Collider2D*> OverlapShape(const b2Shape& probe, int mask) {
  std::vector<Collider2D*> out;
  b2World* w = Physics2D::World();
  Physics2D::SyncTransforms();
  b2AABB box;
  b2Transform identity;
  identity.SetIdentity();
  probe.ComputeAABB(&box, identity, 0);
  auto test = [&probe](const b2Fixture* f) { return ShapeOverlaps(probe, f); };
  Collect<decltype(test)> cb(mask, -Physics2D::kNoDepth, Physics2D::kNoDepth, test, {});
  cb.grow = &out;
  w->QueryAABB(&cb, box);
  SortByOrder(out);
  return out;
}

class RayCollect : public b2RayCastCallback {
 public:
  RayCollect(int mask, float length) : m_mask(mask), m_length(length) {}
  std::vector<RaycastHit2D> hits;
  float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal, float fraction) override {
    Collider2D* c = Owner(f);
    if (!Accept(c, m_mask, -Physics2D::kNoDepth, Physics2D::kNoDepth)) return -1.0f;
    float d = fraction * m_length;
    for (auto& h : hits)
      if (h.collider == c) {
        if (d < h.distance) h = {c, {point.x, point.y}, {normal.x, normal.y}, d, fraction};
        return 1.0f;
      }
    hits.push_back({c, {point.x, point.y}, {normal.x, normal.y}, d, fraction});
    return 1.0f;
  }

 private:
  int m_mask;
  float m_length;
};

// Far enough to leave every collider behind along any direction from `origin`.
float ReachAcross(Vector2 origin) {
  b2World* w = Physics2D::World();
  float reach = 1.0f;
  for (b2Body* b = w->GetBodyList(); b; b = b->GetNext())
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
      for (int child = 0; child < f->GetShape()->GetChildCount(); ++child) {
        const b2AABB& box = f->GetAABB(child);
        float dx = std::fmax(std::fabs(box.lowerBound.x - origin.x), std::fabs(box.upperBound.x - origin.x));
        float dy = std::fmax(std::fabs(box.lowerBound.y - origin.y), std::fabs(box.upperBound.y - origin.y));
        reach = std::fmax(reach, std::sqrt(dx * dx + dy * dy) + 1.0f);
      }
  return reach;
}

void Deliver(Collider2D* self, Collider2D* other, int kind) {
  if (IsNull(self) || IsNull(other) || !self->gameObject()) return;
  GameObject* go = self->gameObject();
  for (int i = 0; i < go->componentCount(); ++i) {
    auto* listener = dynamic_cast<ITriggerListener2D*>(go->GetComponentAtIndex(i));
    auto* behaviour = dynamic_cast<Behaviour*>(go->GetComponentAtIndex(i));
    if (!listener || (behaviour && !behaviour->isActiveAndEnabled())) continue;
    if (kind == 0) listener->OnTriggerEnter2D(other);
    else if (kind == 1) listener->OnTriggerStay2D(other);
    else listener->OnTriggerExit2D(other);
    if (IsNull(self) || IsNull(other)) return;
  }
}

void FindTriggerContacts(std::vector<TriggerPair>& out) {
  out.clear();
  b2World* w = Physics2D::World();
  for (Collider2D* t : S().colliders) {
    if (!t->isTrigger() || !t->isActiveAndEnabled() || !t->body()) continue;
    for (b2Fixture* f = t->body()->GetFixtureList(); f; f = f->GetNext()) {
      struct Cb : b2QueryCallback {
        Collider2D* self;
        b2Fixture* fixture;
        std::vector<TriggerPair>* out;
        bool ReportFixture(b2Fixture* other) override {
          Collider2D* o = Owner(other);
          if (o == self || !o->isActiveAndEnabled()) return true;
          if (Physics2D::GetIgnoreLayerCollision(self->layer(), o->layer())) return true;
          if (o->isTrigger() && o->GetInstanceID() < self->GetInstanceID()) return true;  // found from o's side
          if (!ShapeOverlaps(*fixture->GetShape(), other)) return true;
          TriggerPair p;
          bool selfFirst = self->GetInstanceID() < o->GetInstanceID();
          p.idA = selfFirst ? self->GetInstanceID() : o->GetInstanceID();
          p.idB = selfFirst ? o->GetInstanceID() : self->GetInstanceID();
          p.a = selfFirst ? self : o;
          p.b = selfFirst ? o : self;
          if (std::find(out->begin(), out->end(), p) == out->end()) out->push_back(p);
          return true;
        }
      } cb;
      cb.self = t;
      cb.fixture = f;
      cb.out = &out;
      for (int child = 0; child < f->GetShape()->GetChildCount(); ++child) w->QueryAABB(&cb, f->GetAABB(child));
    }
  }
  std::sort(out.begin(), out.end());
}

void EnsureHook() {
  auto& s = S();
  if (s.hook) return;
  s.hook = Engine::Instance().AddFrameHook(FramePhase::Input, [] {
    if (S().autoSimulation && !S().colliders.empty() && Time::deltaTime() > 0) Physics2D::Simulate(Time::deltaTime());
  });
}

}  // namespace

Transform* RaycastHit2D::transform() const { return IsNull(collider) ? nullptr : collider->transform(); }

bool Physics2D::queriesHitTriggers() { return S().hitTriggers; }
void Physics2D::SetQueriesHitTriggers(bool v) { S().hitTriggers = v; }
bool Physics2D::queriesStartInColliders() { return S().startInColliders; }
void Physics2D::SetQueriesStartInColliders(bool v) { S().startInColliders = v; }
Vector2 Physics2D::gravity() { return S().gravity; }
void Physics2D::SetGravity(Vector2 g) {
  S().gravity = g;
  if (S().world) S().world->SetGravity({g.x, g.y});
}
bool Physics2D::autoSimulation() { return S().autoSimulation; }
void Physics2D::SetAutoSimulation(bool v) { S().autoSimulation = v; }

b2World* Physics2D::World() {
  auto& s = S();
  if (!s.world) s.world = std::make_unique<b2World>(b2Vec2(s.gravity.x, s.gravity.y));
  return s.world.get();
}

void Physics2D::Register(Collider2D* c) {
  auto& v = S().colliders;
  if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
  MarkDirty(c);
  EnsureHook();
}

void Physics2D::Unregister(Collider2D* c) {
  auto& s = S();
  std::erase(s.colliders, c);
  std::erase(s.dirty, c);
}

void Physics2D::MarkDirty(Collider2D* c) {
  auto& d = S().dirty;
  if (std::find(d.begin(), d.end(), c) == d.end()) d.push_back(c);
}

int Physics2D::colliderCount() { return static_cast<int>(S().colliders.size()); }

void Physics2D::SyncTransforms() {
  auto& d = S().dirty;
  // Rebuilding may not add to the list, but copy-free iteration by index stays safe either way.
  for (size_t i = 0; i < d.size(); ++i) d[i]->SyncIfDirty();
  d.clear();
}

Collider2D* Physics2D::OverlapPoint(Vector2 point, int layerMask, float minDepth, float maxDepth) {
  auto all = OverlapPointAll(point, layerMask, minDepth, maxDepth);
  return all.empty() ? nullptr : all.front();
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point, int layerMask, float minDepth, float maxDepth) {
  std::vector<Collider2D*> out;
  b2World* w = World();
  SyncTransforms();
  b2Vec2 p(point.x, point.y);
  auto test = [p](const b2Fixture* f) { return f->TestPoint(p); };
  Collect<decltype(test)> cb(layerMask, minDepth, maxDepth, test, {});
  cb.grow = &out;
  w->QueryAABB(&cb, Box(point, point));
  SortByOrder(out);
  return out;
}

int Physics2D::OverlapPointNonAlloc(Vector2 point, std::span<Collider2D*> results, int layerMask) {
  if (results.empty()) return 0;
  b2World* w = World();
  SyncTransforms();
  b2Vec2 p(point.x, point.y);
  auto test = [p](const b2Fixture* f) { return f->TestPoint(p); };
  Collect<decltype(test)> cb(layerMask, -kNoDepth, kNoDepth, test, results);
  w->QueryAABB(&cb, Box(point, point));
  std::sort(results.begin(), results.begin() + cb.count,
            [](Collider2D* a, Collider2D* b) { return OrderOf(a) < OrderOf(b); });
  return cb.count;
}

Collider2D* Physics2D::OverlapCircle(Vector2 center, float radius, int layerMask) {
  auto all = OverlapCircleAll(center, radius, layerMask);
  return all.empty() ? nullptr : all.front();
}

std::vector<Collider2D*> Physics2D::OverlapCircleAll(Vector2 center, float radius, int layerMask) {
  if (!(radius >= 0.0f) || !std::isfinite(radius)) return {};
  b2CircleShape probe;
  probe.m_p.Set(center.x, center.y);
  probe.m_radius = radius;
  return OverlapShape(probe, layerMask);
}

std::vector<Collider2D*> Physics2D::OverlapAreaAll(Vector2 pointA, Vector2 pointB, int layerMask) {
  Vector2 lo = Vector2::Min(pointA, pointB), hi = Vector2::Max(pointA, pointB);
  b2PolygonShape probe;
  float hx = std::fmax((hi.x - lo.x) * 0.5f, b2_linearSlop), hy = std::fmax((hi.y - lo.y) * 0.5f, b2_linearSlop);
  probe.SetAsBox(hx, hy, {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f}, 0.0f);
  probe.m_radius = 0.0f;
  return OverlapShape(probe, layerMask);
}

std::vector<Collider2D*> Physics2D::OverlapCollider(Collider2D* collider, int layerMask, bool includeTriggers,
                                                     int maxResults) {
  std::vector<Collider2D*> out;
  if (IsNull(collider) || !collider->isActiveAndEnabled()) return out;
  World();
  SyncTransforms();
  if (!collider->body()) return out;
  struct Cb : b2QueryCallback {
    Collider2D* self;
    const b2Fixture* fixture;
    int mask;
    bool triggers;
    std::vector<Collider2D*>* out;
    bool ReportFixture(b2Fixture* other) override {
      Collider2D* o = Owner(other);
      if (o == self || !o->isActiveAndEnabled() || (o->isTrigger() && !triggers)) return true;
      if (!(static_cast<uint32_t>(mask) & (1u << (o->layer() & 31)))) return true;
      if (std::find(out->begin(), out->end(), o) != out->end()) return true;
      if (ShapeOverlaps(*fixture->GetShape(), other)) out->push_back(o);
      return true;
    }
  } cb;
  cb.self = collider;
  cb.mask = layerMask;
  cb.triggers = includeTriggers;
  cb.out = &out;
  for (b2Fixture* f = collider->body()->GetFixtureList(); f; f = f->GetNext()) {
    cb.fixture = f;
    for (int child = 0; child < f->GetShape()->GetChildCount(); ++child) {
      b2AABB box;
      f->GetShape()->ComputeAABB(&box, f->GetBody()->GetTransform(), child);
      World()->QueryAABB(&cb, box);
    }
  }
  SortByOrder(out);
  if (maxResults > 0 && static_cast<int>(out.size()) > maxResults) out.resize(static_cast<size_t>(maxResults));
  return out;
}

RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int layerMask) {
  auto all = RaycastAll(origin, direction, distance, layerMask);
  return all.empty() ? RaycastHit2D{} : all.front();
}

std::vector<RaycastHit2D> Physics2D::RaycastAll(Vector2 origin, Vector2 direction, float distance, int layerMask) {
  float len = direction.magnitude();
  if (!(len > 0.0f) || !std::isfinite(len) || !(distance >= 0.0f)) return {};
  Vector2 dir = direction / len;
  b2World* w = World();
  SyncTransforms();
  bool infinite = !std::isfinite(distance);
  float length = infinite ? ReachAcross(origin) : distance;
  RayCollect cb(layerMask, length);
  if (length > 0.0f) {
    Vector2 end = origin + dir * length;
    w->RayCast(&cb, {origin.x, origin.y}, {end.x, end.y});
  }
  if (infinite)
    for (auto& h : cb.hits) h.fraction = 0.0f;
  if (S().startInColliders) {
    for (Collider2D* c : OverlapPointAll(origin, layerMask)) {
      auto it = std::find_if(cb.hits.begin(), cb.hits.end(), [c](const RaycastHit2D& h) { return h.collider == c; });
      RaycastHit2D h{c, origin, -dir, 0.0f, 0.0f};
      if (it != cb.hits.end()) *it = h;
      else cb.hits.push_back(h);
    }
  }
  std::sort(cb.hits.begin(), cb.hits.end(), [](const RaycastHit2D& a, const RaycastHit2D& b) {
    return a.distance != b.distance ? a.distance < b.distance : OrderOf(a.collider) < OrderOf(b.collider);
  });
  return cb.hits;
}

void Physics2D::IgnoreLayerCollision(int layer1, int layer2, bool ignore) {
  if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) {
    Log::Error("[Physics2D] IgnoreLayerCollision: layers must be 0..31, got " + std::to_string(layer1) + " and " +
               std::to_string(layer2));
    return;
  }
  auto& m = S().ignore;
  if (ignore) {
    m[layer1] |= 1u << layer2;
    m[layer2] |= 1u << layer1;
  } else {
    m[layer1] &= ~(1u << layer2);
    m[layer2] &= ~(1u << layer1);
  }
}

bool Physics2D::GetIgnoreLayerCollision(int layer1, int layer2) {
  if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
  return (S().ignore[layer1] >> layer2) & 1u;
}

void Physics2D::Simulate(float step) {
  if (!(step > 0.0f) || !std::isfinite(step)) return;
  auto& s = S();
  SyncTransforms();
  World()->Step(step, 8, 3);
  FindTriggerContacts(s.next);
  // Enter and stay: pairs in `next`; exit: pairs only in `contacts`. Both lists are sorted.
  size_t i = 0, j = 0;
  // Delivered after the walk (callbacks may change colliders); the lists keep their capacity.
  auto& events = s.events;
  auto& kinds = s.kinds;
  events.clear();
  kinds.clear();
  while (i < s.contacts.size() || j < s.next.size()) {
    if (j == s.next.size() || (i < s.contacts.size() && s.contacts[i] < s.next[j])) {
      events.push_back(s.contacts[i++]);
      kinds.push_back(2);
    } else if (i == s.contacts.size() || s.next[j] < s.contacts[i]) {
      events.push_back(s.next[j++]);
      kinds.push_back(0);
    } else {
      events.push_back(s.next[j++]);
      kinds.push_back(1);
      ++i;
    }
  }
  std::swap(s.contacts, s.next);
  // A callback that steps the simulation again must not pull the lists away.
  std::vector<TriggerPair> now;
  std::vector<int> nowKinds;
  now.swap(events);
  nowKinds.swap(kinds);
  for (size_t k = 0; k < now.size(); ++k) {
    Collider2D* a = now[k].a.Get();
    Collider2D* b = now[k].b.Get();
    Deliver(a, b, nowKinds[k]);
    Deliver(b, a, nowKinds[k]);
  }
  now.clear();
  nowKinds.clear();
  if (s.events.capacity() < now.capacity()) {
    s.events.swap(now);
    s.kinds.swap(nowKinds);
  }
}

void Physics2D::Reset() {
  auto& s = S();
  s.contacts.clear();
  s.next.clear();
  s.hitTriggers = true;
  s.startInColliders = true;
  s.autoSimulation = true;
  s.gravity = {0.0f, -9.81f};
  for (auto& m : s.ignore) m = 0;
  if (s.world) s.world->SetGravity({s.gravity.x, s.gravity.y});
}

}  // namespace engine
