#pragma once
// Splits a simple polygon (either winding, no self-crossings) into triangles by
// ear clipping. Repeated and collinear points are dropped first.
#include <array>
#include <vector>

#include "engine/math/Vector2.h"

namespace engine::physics2d_detail {

// Appends triangles (counter-clockwise) to `out`; false when fewer than three usable points remain.
bool Triangulate(const std::vector<Vector2>& path, std::vector<std::array<Vector2, 3>>& out);

}  // namespace engine::physics2d_detail
