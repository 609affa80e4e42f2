#pragma once
// Meshes: positions, texture coordinates, colours and triangle indices. A
// dynamic mesh is re-uploaded whenever it changes (skeleton meshes each frame).
#include <cstdint>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/render/GfxDevice.h"

namespace engine {

class Mesh : public Object {
 public:
  ~Mesh() override;
  const char* TypeName() const override { return "Mesh"; }

  const std::vector<Vector3>& vertices() const { return m_positions; }
  const std::vector<Vector2>& uv() const { return m_uv; }
  const std::vector<Color32>& colors() const { return m_colors; }
  const std::vector<uint32_t>& triangles() const { return m_indices; }
  void SetVertices(std::vector<Vector3> v) { m_positions = std::move(v), m_dirty = true; }
  void SetUVs(std::vector<Vector2> uv) { m_uv = std::move(uv), m_dirty = true; }
  void SetColors(std::vector<Color32> c) { m_colors = std::move(c), m_dirty = true; }
  // Indices past the vertex count are rejected (false, nothing changed).
  bool SetTriangles(std::vector<uint32_t> indices);
  void Clear();
  void MarkDynamic() { m_dynamic = true; }
  bool isDynamic() const { return m_dynamic; }
  int vertexCount() const { return static_cast<int>(m_positions.size()); }
  Bounds bounds() const;

  // Uploads changes; false when there is nothing to draw or no device.
  bool Upload();
  gfx::Handle vertexBuffer() const { return m_vbo; }
  gfx::Handle indexBuffer() const { return m_ibo; }
  int indexCount() const { return m_uploadedIndices; }

 private:
  std::vector<Vector3> m_positions;
  std::vector<Vector2> m_uv;
  std::vector<Color32> m_colors;
  std::vector<uint32_t> m_indices;
  std::vector<gfx::Vertex> m_scratch;
  bool m_dirty = true, m_dynamic = false;
  gfx::Handle m_vbo = 0, m_ibo = 0;
  uint64_t m_owner = 0;  // serial of the device that made the GL objects
  int m_uploadedIndices = 0;
};

}  // namespace engine
