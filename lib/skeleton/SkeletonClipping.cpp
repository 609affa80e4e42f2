/*
 * Cuts triangles down to the area of one clipping polygon at a time. ClipStart turns the
 * attachment into counter-clockwise convex pieces in world space; ClipTriangles then runs each
 * triangle against each piece through ClipConvex and gathers positions, UVs and indices, until
 * ClipEnd drops the pieces. Without a successful ClipStart there are no pieces and the output is
 * empty. The output vectors are reused, so a caller must consume them before the next
 * ClipTriangles call.
 */
#include "lib/skeleton/SkeletonClipping.h"

#include <cmath>

namespace skeleton {
namespace {

// Twice the signed area of triangle a, b, c; positive when c lies left of the line from a to b.
// (0,0), (1,0), (0,1) gives 1. The inside tests below all rest on this sign.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) { return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax); }

// Shoelace formula, positive for counter-clockwise order. The unit square from (0,0) through (1,0)
// sums to 2 and returns 1.
float SignedArea(const std::vector<float>& p) {
  float a = 0;
  const size_t n = p.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    a += p[i * 2] * p[j * 2 + 1] - p[j * 2] * p[i * 2 + 1];
  }
  return a / 2;
}

// Expects counter-clockwise order, where a negative turn marks a concave corner. Collinear points
// give 0 and pass.
bool IsConvex(const std::vector<float>& p) {
  const size_t n = p.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n, k = (i + 2) % n;
    if (Cross(p[i * 2], p[i * 2 + 1], p[j * 2], p[j * 2 + 1], p[k * 2], p[k * 2 + 1]) < 0) return false;
  }
  return true;
}

// Points on an edge count as inside, so a vertex touching a candidate ear also blocks it.
bool PointInTriangle(float px, float py, const float* a, const float* b, const float* c) {
  return Cross(a[0], a[1], b[0], b[1], px, py) >= 0 && Cross(b[0], b[1], c[0], c[1], px, py) >= 0 &&
         Cross(c[0], c[1], a[0], a[1], px, py) >= 0;
}

// Ear clipping of a counter-clockwise simple polygon into triangles.
void Triangulate(const std::vector<float>& p, std::vector<std::vector<float>>& out) {
  std::vector<int> idx(p.size() / 2);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
  // Bounds the passes. Each successful one removes a vertex, so 5 vertices need 2 of the 33
  // allowed.
  int guard = static_cast<int>(idx.size() * idx.size()) + 8;
  while (idx.size() > 3 && guard-- > 0) {
    const size_t n = idx.size();
    bool clipped = false;
    for (size_t i = 0; i < n; ++i) {
      const float* a = &p[idx[(i + n - 1) % n] * 2];
      const float* b = &p[idx[i] * 2];
      const float* c = &p[idx[(i + 1) % n] * 2];
      // A reflex or straight corner cannot be an ear.
      if (Cross(a[0], a[1], b[0], b[1], c[0], c[1]) <= 0) continue;
      bool ear = true;
      for (size_t j = 0; j < n && ear; ++j) {
        const int v = idx[j];
        if (v == idx[(i + n - 1) % n] || v == idx[i] || v == idx[(i + 1) % n]) continue;
        if (PointInTriangle(p[v * 2], p[v * 2 + 1], a, b, c)) ear = false;
      }
      if (!ear) continue;
      out.push_back({a[0], a[1], b[0], b[1], c[0], c[1]});
      // The erase shifts the later positions and makes n stale, so the scan starts over.
      idx.erase(idx.begin() + static_cast<long>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // degenerate polygon: keep what was found
  }
  if (idx.size() == 3) {
    out.push_back({p[idx[0] * 2], p[idx[0] * 2 + 1], p[idx[1] * 2], p[idx[1] * 2 + 1], p[idx[2] * 2], p[idx[2] * 2 + 1]});
  }
}

}  // namespace

void SkeletonClipping::ClipStart(const Slot& slot, const ClippingAttachment& clip) {
  // The first clip wins; another start is ignored until ClipEnd.
  if (m_clipAttachment) return;
  const int n = clip.worldVerticesLength;
  // Fewer than three points enclose nothing. Returning before the attachment is stored keeps
  // IsClipping false.
  if (n < 6) return;
  m_clipAttachment = &clip;
  m_world.resize(n);
  clip.ComputeWorldVertices(slot, 0, n, m_world.data(), 0, 2);
  if (SignedArea(m_world) < 0) {
    // Make it counter-clockwise.
    for (int i = 0, j = n / 2 - 1; i < j; ++i, --j) {
      std::swap(m_world[i * 2], m_world[j * 2]);
      std::swap(m_world[i * 2 + 1], m_world[j * 2 + 1]);
    }
  }
  m_polygons.clear();
  // ClipConvex needs convex input, so a concave outline is split first.
  if (IsConvex(m_world)) m_polygons.push_back(m_world);
  else Triangulate(m_world, m_polygons);
}

void SkeletonClipping::ClipEnd(const Slot& slot) {
  if (m_clipAttachment && m_clipAttachment->endSlot == slot.data->index) ClipEnd();
}

// Leaves the output vectors alone, so the last results stay readable.
void SkeletonClipping::ClipEnd() {
  m_clipAttachment = nullptr;
  m_polygons.clear();
}

// Sutherland-Hodgman against each edge of a counter-clockwise convex polygon;
// result in m_work. False when nothing is left.
bool SkeletonClipping::ClipConvex(const float* tri, const std::vector<float>& polygon) {
  m_work.assign(tri, tri + 6);
  const size_t pn = polygon.size() / 2;
  // Each pass keeps what lies left of one edge, and its result feeds the next pass.
  for (size_t e = 0; e < pn && !m_work.empty(); ++e) {
    const float ex = polygon[e * 2], ey = polygon[e * 2 + 1];
    const float fx = polygon[((e + 1) % pn) * 2], fy = polygon[((e + 1) % pn) * 2 + 1];
    m_work2.clear();
    const size_t n = m_work.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const float sx = m_work[i * 2], sy = m_work[i * 2 + 1];
      const float tx = m_work[((i + 1) % n) * 2], ty = m_work[((i + 1) % n) * 2 + 1];
      const float ds = Cross(ex, ey, fx, fy, sx, sy), dt = Cross(ex, ey, fx, fy, tx, ty);
      if (ds >= 0) {
        m_work2.push_back(sx);
        m_work2.push_back(sy);
      }
      if ((ds >= 0) != (dt >= 0)) {
        // Share of the way from s to t where the edge is crossed: ds = 3 and dt = -1 give 0.75.
        // The signs differ here, so the divisor cannot be 0.
        const float k = ds / (ds - dt);
        m_work2.push_back(sx + (tx - sx) * k);
        m_work2.push_back(sy + (ty - sy) * k);
      }
    }
    m_work.swap(m_work2);
  }
  return m_work.size() >= 6;
}

void SkeletonClipping::ClipTriangles(const float* xy, const float* uv, const uint16_t* triangles, size_t triangleCount) {
  m_outXY.clear();
  m_outUV.clear();
  m_outTri.clear();
  for (size_t t = 0; t < triangleCount; ++t) {
    const int i0 = triangles[t * 3], i1 = triangles[t * 3 + 1], i2 = triangles[t * 3 + 2];
    const float tri[6] = {xy[i0 * 2], xy[i0 * 2 + 1], xy[i1 * 2], xy[i1 * 2 + 1], xy[i2 * 2], xy[i2 * 2 + 1]};
    // Clip in counter-clockwise order; remember whether the input was flipped.
    float ccw[6];
    const bool flip = Cross(tri[0], tri[1], tri[2], tri[3], tri[4], tri[5]) < 0;
    if (flip) {
      const float f[6] = {tri[0], tri[1], tri[4], tri[5], tri[2], tri[3]};
      std::copy(f, f + 6, ccw);
    } else {
      std::copy(tri, tri + 6, ccw);
    }
    const float d = (tri[3] - tri[5]) * (tri[0] - tri[4]) + (tri[4] - tri[2]) * (tri[1] - tri[5]);
    // d divides the weights below, so a triangle without area is dropped.
    if (d == 0) continue;
    for (const auto& poly : m_polygons) {
      if (!ClipConvex(ccw, poly)) continue;
      // Each clipped piece appends its own vertices, and its indices count from base.
      const uint32_t base = static_cast<uint32_t>(m_outXY.size() / 2);
      const size_t n = m_work.size() / 2;
      for (size_t i = 0; i < n; ++i) {
        const float x = m_work[i * 2], y = m_work[i * 2 + 1];
        // Barycentric weights in the original triangle.
        const float a = ((tri[3] - tri[5]) * (x - tri[4]) + (tri[4] - tri[2]) * (y - tri[5])) / d;
        const float b = ((tri[5] - tri[1]) * (x - tri[4]) + (tri[0] - tri[4]) * (y - tri[5])) / d;
        const float c = 1 - a - b;
        m_outXY.push_back(x);
        m_outXY.push_back(y);
        m_outUV.push_back(uv[i0 * 2] * a + uv[i1 * 2] * b + uv[i2 * 2] * c);
        m_outUV.push_back(uv[i0 * 2 + 1] * a + uv[i1 * 2 + 1] * b + uv[i2 * 2 + 1] * c);
      }
      // Fans the convex result from its first vertex: 5 points give (0,1,2), (0,2,3), (0,3,4). A
      // flipped input gets the last two swapped to restore its winding.
      for (size_t i = 1; i + 1 < n; ++i) {
        if (flip) {
          m_outTri.insert(m_outTri.end(), {base, base + static_cast<uint32_t>(i + 1), base + static_cast<uint32_t>(i)});
        } else {
          m_outTri.insert(m_outTri.end(), {base, base + static_cast<uint32_t>(i), base + static_cast<uint32_t>(i + 1)});
        }
      }
    }
  }
}

}  // namespace skeleton
