#pragma once
// Clips triangles against a clipping attachment's polygon. A concave polygon
// is split into triangles by ear clipping; a convex one is used whole. Output
// vertices carry UVs interpolated from the triangle they came from.
#include <cstdint>
#include <vector>

#include "lib/skeleton/Skeleton.h"

namespace skeleton {

class SkeletonClipping {
 public:
  void ClipStart(const Slot& slot, const ClippingAttachment& clip);
  void ClipEnd(const Slot& slot);  // ends clipping after the clip's end slot
  void ClipEnd();
  bool IsClipping() const { return m_clipAttachment != nullptr; }
  // Clips triangles (indices into xy/uv pairs); results in Vertices/UVs/Triangles.
  void ClipTriangles(const float* xy, const float* uv, const uint16_t* triangles, size_t triangleCount);
  const std::vector<float>& Vertices() const { return m_outXY; }
  const std::vector<float>& UVs() const { return m_outUV; }
  const std::vector<uint32_t>& Triangles() const { return m_outTri; }
  // The convex polygons in use (for tests and debug drawing).
  const std::vector<std::vector<float>>& Polygons() const { return m_polygons; }

 private:
  bool ClipConvex(const float* tri, const std::vector<float>& polygon);

  const ClippingAttachment* m_clipAttachment = nullptr;
  std::vector<float> m_world;
  std::vector<std::vector<float>> m_polygons;
  std::vector<float> m_work, m_work2, m_outXY, m_outUV;
  std::vector<uint32_t> m_outTri;
};

}  // namespace skeleton
