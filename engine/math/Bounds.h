/*
 * Answers box queries such as containment, overlap and nearest point. Bounds derives its corners
 * from the stored centre and extents on request, and growing it by a point or another box goes
 * through SetMinMax, which turns corners back into the stored form. BoundsInt keeps a signed size,
 * so its min and max sort the two corners per axis before Contains uses them. The float box counts
 * its max faces as inside and the integer box does not.
 */
#pragma once
// Axis-aligned boxes: Bounds by centre and half-size, BoundsInt by corner and size.
#include <algorithm>
#include <cmath>

#include "engine/math/VectorInt.h"

namespace engine {

struct Bounds {
  Vector3 center, extents;

  constexpr Bounds() = default;
  // Takes the full size, not the half-size that is stored.
  constexpr Bounds(Vector3 c, Vector3 size) : center(c), extents(size * 0.5f) {}

  constexpr Vector3 size() const { return extents * 2.0f; }
  constexpr Vector3 min() const { return center - extents; }
  constexpr Vector3 max() const { return center + extents; }
  void SetMinMax(Vector3 mn, Vector3 mx) {
    // The extents must be set first because the centre is built from them: corners 2 and 6 give
    // extent 2, then centre 4.
    extents = (mx - mn) * 0.5f;
    center = mn + extents;
  }
  // Grows to include the point.
  void Encapsulate(Vector3 p) { SetMinMax(Vector3::Min(min(), p), Vector3::Max(max(), p)); }
  void Encapsulate(const Bounds& b) {
    SetMinMax(Vector3::Min(min(), b.min()), Vector3::Max(max(), b.max()));
  }
  // The amount is added to the full size, so 2 moves each face out by 1.
  void Expand(float amount) { extents += Vector3(amount, amount, amount) * 0.5f; }
  bool Contains(Vector3 p) const {
    Vector3 a = min(), b = max();
    return p.x >= a.x && p.x <= b.x && p.y >= a.y && p.y <= b.y && p.z >= a.z && p.z <= b.z;
  }
  // Boxes that merely touch count as intersecting, because the comparisons include equality.
  bool Intersects(const Bounds& o) const {
    Vector3 a = min(), b = max(), c = o.min(), d = o.max();
    return a.x <= d.x && b.x >= c.x && a.y <= d.y && b.y >= c.y && a.z <= d.z && b.z >= c.z;
  }
  // Clamps per axis, so a point already inside comes back unchanged.
  Vector3 ClosestPoint(Vector3 p) const { return Vector3::Max(min(), Vector3::Min(max(), p)); }
  bool operator==(const Bounds& o) const { return center == o.center && extents == o.extents; }
};

struct BoundsInt {
  Vector3Int position, size;

  constexpr BoundsInt() = default;
  constexpr BoundsInt(Vector3Int p, Vector3Int s) : position(p), size(s) {}
  constexpr BoundsInt(int x, int y, int z, int sx, int sy, int sz) : position(x, y, z), size(sx, sy, sz) {}

  // A negative size extends backwards from position: position 5 with size -3 spans 2 to 5.
  constexpr Vector3Int min() const {
    return {std::min(position.x, position.x + size.x), std::min(position.y, position.y + size.y),
            std::min(position.z, position.z + size.z)};
  }
  constexpr Vector3Int max() const {
    return {std::max(position.x, position.x + size.x), std::max(position.y, position.y + size.y),
            std::max(position.z, position.z + size.z)};
  }
  constexpr Vector3 center() const {
    return {position.x + size.x * 0.5f, position.y + size.y * 0.5f, position.z + size.z * 0.5f};
  }
  // Min faces inclusive, max faces exclusive.
  constexpr bool Contains(Vector3Int p) const {
    Vector3Int a = min(), b = max();
    return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y && p.z >= a.z && p.z < b.z;
  }
  constexpr bool operator==(const BoundsInt&) const = default;
};

}  // namespace engine
