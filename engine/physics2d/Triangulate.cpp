#include "engine/physics2d/Triangulate.h"

#include <algorithm>
#include <cmath>

namespace engine::physics2d_detail {
namespace {

float Cross(Vector2 o, Vector2 a, Vector2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool InTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

}  // namespace

bool Triangulate(const std::vector<Vector2>& path, std::vector<std::array<Vector2, 3>>& out) {
  std::vector<Vector2> pts;
  pts.reserve(path.size());
  for (Vector2 p : path) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    if (pts.empty() || (p - pts.back()).sqrMagnitude() > 1e-12f) pts.push_back(p);
  }
  while (pts.size() > 1 && (pts.front() - pts.back()).sqrMagnitude() <= 1e-12f) pts.pop_back();
  // Drop collinear middle points.
  for (size_t i = 0; pts.size() >= 3 && i < pts.size();) {
    Vector2 a = pts[(i + pts.size() - 1) % pts.size()], b = pts[i], c = pts[(i + 1) % pts.size()];
    if (std::fabs(Cross(a, b, c)) <= 1e-9f * std::fmax(1.0f, (c - a).sqrMagnitude())) pts.erase(pts.begin() + i);
    else ++i;
  }
  if (pts.size() < 3) return false;
  float area = 0;
  for (size_t i = 0; i < pts.size(); ++i) area += Cross({0, 0}, pts[i], pts[(i + 1) % pts.size()]);
  if (area < 0) std::reverse(pts.begin(), pts.end());

  std::vector<size_t> idx(pts.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  size_t guard = idx.size() * idx.size() + 8;
  size_t i = 0;
  while (idx.size() > 3 && guard-- > 0) {
    size_t n = idx.size();
    size_t ia = idx[(i + n - 1) % n], ib = idx[i % n], ic = idx[(i + 1) % n];
    Vector2 a = pts[ia], b = pts[ib], c = pts[ic];
    bool ear = Cross(a, b, c) > 0;
    for (size_t k = 0; ear && k < n; ++k) {
      size_t j = idx[k];
      if (j == ia || j == ib || j == ic) continue;
      if (InTriangle(pts[j], a, b, c)) ear = false;
    }
    if (ear) {
      out.push_back({a, b, c});
      idx.erase(idx.begin() + static_cast<long>(i % n));
      i = i % idx.size();
    } else {
      i = (i + 1) % n;
    }
  }
  if (idx.size() == 3) {
    Vector2 a = pts[idx[0]], b = pts[idx[1]], c = pts[idx[2]];
    if (Cross(a, b, c) > 0) out.push_back({a, b, c});
  }
  return !out.empty();
}

}  // namespace engine::physics2d_detail
