#pragma once
// 2D colliders on scene objects. Each enabled collider on an active object
// owns one static body whose fixtures are its shape baked into world space
// (position, rotation, scale and parents applied), so queries need no further
// conversion. A move of the transform marks the collider; the next query or
// simulation step rebuilds the marked ones.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector2.h"

class b2Body;

namespace engine {

class Collider2D;

// Behaviours on a collider's object that want trigger contacts implement this.
class ITriggerListener2D {
 public:
  virtual ~ITriggerListener2D() = default;
  virtual void OnTriggerEnter2D(Collider2D* other) {}
  virtual void OnTriggerStay2D(Collider2D* other) {}
  virtual void OnTriggerExit2D(Collider2D* other) {}
};

class Collider2D : public Behaviour {
 public:
  ~Collider2D() override;

  bool isTrigger() const { return m_isTrigger; }
  void SetIsTrigger(bool v) { m_isTrigger = v; }
  // Shape offset in the object's local space.
  Vector2 offset() const { return m_offset; }
  void SetOffset(Vector2 o);
  // World-space bounding box of the shape (zero size when it has none).
  Bounds bounds();
  // True when the world point lies inside the shape.
  bool OverlapPoint(Vector2 worldPoint);
  // Number of fixtures the shape became (polygons split into triangles).
  int shapeCount();

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Engine use: rebuilds the body now when marked (queries call it).
  void SyncIfDirty();
  b2Body* body() const { return m_body; }
  int layer() const;
  float depth() const;  // world z of the object, for depth-limited queries
  void MarkShapeDirty();

  static void RegisterType();

 protected:
  // Adds this collider's fixtures to `body`, mapping local points with `toWorld`.
  virtual void BuildShape(b2Body* body) = 0;
  void OnTransformDirty() override { MarkShapeDirty(); }
  Vector2 ToWorld(Vector2 local) const;
  // The larger absolute world scale of x and y (circles stay circles).
  float WorldRadiusScale() const;

  bool m_isTrigger = false;
  Vector2 m_offset;

 private:
  friend class Physics2D;
  void CreateBody();
  void DestroyBody();
  b2Body* m_body = nullptr;
  bool m_dirty = true;
};

class BoxCollider2D : public Collider2D {
 public:
  Vector2 size() const { return m_size; }
  void SetSize(Vector2 s);
  float edgeRadius() const { return m_edgeRadius; }
  void SetEdgeRadius(float r);
  static void RegisterType();

 protected:
  void BuildShape(b2Body* body) override;

 private:
  friend class Physics2D;
  Vector2 m_size{1.0f, 1.0f};
  float m_edgeRadius = 0.0f;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius() const { return m_radius; }
  void SetRadius(float r);
  static void RegisterType();

 protected:
  void BuildShape(b2Body* body) override;

 private:
  friend class Physics2D;
  float m_radius = 0.5f;
};

// Closed outlines, convex or not (split into triangles); several paths allowed.
class PolygonCollider2D : public Collider2D {
 public:
  int pathCount() const { return static_cast<int>(m_paths.size()); }
  void SetPathCount(int n);
  // Empty for a path index out of range.
  std::vector<Vector2> GetPath(int index) const;
  void SetPath(int index, std::vector<Vector2> points);
  // Path 0.
  const std::vector<Vector2>& points() const;
  void SetPoints(std::vector<Vector2> points) { SetPath(0, std::move(points)); }
  int GetTotalPointCount() const;
  static void RegisterType();

 protected:
  void BuildShape(b2Body* body) override;

 private:
  std::vector<std::vector<Vector2>> m_paths{{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}}};
};

// An open line of segments; it has no inside, so points never overlap it.
class EdgeCollider2D : public Collider2D {
 public:
  const std::vector<Vector2>& points() const { return m_points; }
  // Fewer than two points keep the shape empty.
  void SetPoints(std::vector<Vector2> points);
  int pointCount() const { return static_cast<int>(m_points.size()); }
  int edgeCount() const { return m_points.size() < 2 ? 0 : static_cast<int>(m_points.size()) - 1; }
  float edgeRadius() const { return m_edgeRadius; }
  void SetEdgeRadius(float r);
  static void RegisterType();

 protected:
  void BuildShape(b2Body* body) override;

 private:
  friend class Physics2D;
  std::vector<Vector2> m_points{{-0.5f, 0.0f}, {0.5f, 0.0f}};
  float m_edgeRadius = 0.0f;
};

}  // namespace engine
