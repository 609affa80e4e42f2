#pragma once
// Renderer-independent mesh of a posed skeleton: positions, UVs, colours and
// indices of every drawn region and mesh attachment in draw order, clipped by
// clipping attachments, split into batches of one texture page and blend mode
// each (one draw call per batch). Buffers are reused between frames.
#include <cstdint>
#include <vector>

#include "lib/skeleton/SkeletonClipping.h"

namespace skeleton {

struct MeshBatch {
  const AtlasPage* page = nullptr;  // page->rendererObject is the texture
  BlendMode blend = BlendMode::Normal;
  uint32_t firstIndex = 0, indexCount = 0;
};

// The arrays keep their size between frames (so nothing is allocated or
// cleared per frame); only the first vertexCount vertices and indexCount
// indices are this frame's.
struct SkeletonMesh {
  std::vector<float> positions;    // x, y per vertex
  std::vector<float> uvs;          // u, v per vertex
  std::vector<uint32_t> colors;    // RGBA8, red in the lowest byte
  std::vector<uint32_t> darkColors;  // tint-black colour per vertex (only with tintBlack)
  std::vector<uint32_t> indices;
  std::vector<MeshBatch> batches;
  size_t vertexCount = 0, indexCount = 0;
  size_t VertexCount() const { return vertexCount; }
  void Clear();
};

struct MeshOptions {
  bool premultipliedAlpha = false;  // colours' RGB multiplied by alpha; dark colour alpha 1
  bool tintBlack = false;           // fill darkColors from the slots' dark colours
};

class SkeletonMeshBuilder {
 public:
  void Build(const Skeleton& skeleton, SkeletonMesh& out, const MeshOptions& options = {});

 private:
  SkeletonClipping m_clipper;
  std::vector<float> m_world;
};

uint32_t PackColor(float r, float g, float b, float a);

}  // namespace skeleton
