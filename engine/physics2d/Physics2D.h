#pragma once
// Queries over the enabled 2D colliders, and an optional simulation step that
// reports trigger contacts. Layer masks select colliders by their object's
// layer; the default mask leaves out "Ignore Raycast" (layer 2).
#include <limits>
#include <span>
#include <vector>

#include "engine/math/Vector2.h"

class b2World;

namespace engine {

class Collider2D;
class Transform;

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vector2 point;
  Vector2 normal;
  float distance = 0.0f;
  float fraction = 0.0f;  // of the cast length (0 for an infinite cast that hits at its origin)
  explicit operator bool() const { return collider != nullptr; }
  Transform* transform() const;
};

class Physics2D {
 public:
  static constexpr int AllLayers = -1;
  static constexpr int IgnoreRaycastLayer = 1 << 2;
  static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
  static constexpr float kNoDepth = std::numeric_limits<float>::infinity();

  // Queries see triggers unless this is off.
  static bool queriesHitTriggers();
  static void SetQueriesHitTriggers(bool v);
  // A ray that starts inside a collider reports it at the origin (distance 0).
  static bool queriesStartInColliders();
  static void SetQueriesStartInColliders(bool v);
  static Vector2 gravity();
  static void SetGravity(Vector2 g);
  // When on, every frame's Tweens phase steps the simulation by the frame's delta.
  static bool autoSimulation();
  static void SetAutoSimulation(bool v);

  // The first collider containing the point, in the order colliders were enabled.
  static Collider2D* OverlapPoint(Vector2 point, int layerMask = DefaultRaycastLayers, float minDepth = -kNoDepth,
                                  float maxDepth = kNoDepth);
  static std::vector<Collider2D*> OverlapPointAll(Vector2 point, int layerMask = DefaultRaycastLayers,
                                                  float minDepth = -kNoDepth, float maxDepth = kNoDepth);
  // Fills `results` without allocating; returns how many were written.
  static int OverlapPointNonAlloc(Vector2 point, std::span<Collider2D*> results, int layerMask = DefaultRaycastLayers);
  static Collider2D* OverlapCircle(Vector2 center, float radius, int layerMask = DefaultRaycastLayers);
  static std::vector<Collider2D*> OverlapCircleAll(Vector2 center, float radius, int layerMask = DefaultRaycastLayers);
  // Axis-aligned box between two corners.
  static std::vector<Collider2D*> OverlapAreaAll(Vector2 pointA, Vector2 pointB, int layerMask = DefaultRaycastLayers);
  // Other colliders overlapping `collider`'s shape (layers in the mask; triggers
  // only when includeTriggers), at most maxResults (0: no limit).
  static std::vector<Collider2D*> OverlapCollider(Collider2D* collider, int layerMask = AllLayers,
                                                  bool includeTriggers = true, int maxResults = 0);
  // Nearest hit along the ray (direction need not be unit length; zero hits nothing).
  static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = kNoDepth,
                              int layerMask = DefaultRaycastLayers);
  // Every collider hit, nearest first, once each.
  static std::vector<RaycastHit2D> RaycastAll(Vector2 origin, Vector2 direction, float distance = kNoDepth,
                                              int layerMask = DefaultRaycastLayers);

  // Collisions and trigger contacts between two layers.
  static void IgnoreLayerCollision(int layer1, int layer2, bool ignore = true);
  static bool GetIgnoreLayerCollision(int layer1, int layer2);

  // Rebuilds colliders whose transforms changed.
  static void SyncTransforms();
  // Steps the world, then reports trigger enter / stay / exit to the
  // ITriggerListener2D behaviours on both objects of each contact.
  static void Simulate(float step);

  // Engine use.
  static b2World* World();
  static void Register(Collider2D* c);
  static void Unregister(Collider2D* c);
  static void MarkDirty(Collider2D* c);
  static int colliderCount();
  // Forgets trigger contacts and settings (tests; Engine::Reset does this too).
  static void Reset();
};

}  // namespace engine
