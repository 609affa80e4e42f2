#include "engine/render/Mesh.h"

#include <algorithm>

namespace engine {

Mesh::~Mesh() {
  gfx::Device* d = gfx::Device::Get();
  if (d && d->serial() == m_owner) {
    d->DestroyBuffer(m_vbo);
    d->DestroyBuffer(m_ibo);
  }
}

bool Mesh::SetTriangles(std::vector<uint32_t> indices) {
  for (uint32_t i : indices)
    if (i >= m_positions.size()) return false;
  m_indices = std::move(indices);
  m_dirty = true;
  return true;
}

void Mesh::Clear() {
  m_positions.clear();
  m_uv.clear();
  m_colors.clear();
  m_indices.clear();
  m_dirty = true;
}

Bounds Mesh::bounds() const {
  if (m_positions.empty()) return Bounds{};
  Vector3 lo = m_positions[0], hi = m_positions[0];
  for (const Vector3& p : m_positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  return Bounds{{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}, {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}};
}

bool Mesh::Upload() {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return false;
  if (m_owner != d->serial()) {
    m_vbo = d->CreateBuffer();
    m_ibo = d->CreateBuffer();
    m_owner = d->serial();
    m_dirty = true;
  }
  if (m_dirty) {
    // Triangles that name vertices removed since SetTriangles are not drawn.
    size_t n = m_positions.size();
    bool valid = std::all_of(m_indices.begin(), m_indices.end(), [n](uint32_t i) { return i < n; });
    m_scratch.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const Vector3& p = m_positions[i];
      Color32 c = i < m_colors.size() ? m_colors[i] : Color32{255, 255, 255, 255};
      Vector2 uv = i < m_uv.size() ? m_uv[i] : Vector2{};
      m_scratch[i] = {p.x, p.y, p.z, c.r, c.g, c.b, c.a, uv.x, uv.y};
    }
    d->BufferData(m_vbo, false, m_scratch.data(), n * sizeof(gfx::Vertex), m_dynamic);
    m_uploadedIndices = valid ? static_cast<int>(m_indices.size()) : 0;
    d->BufferData(m_ibo, true, m_indices.data(), m_uploadedIndices * sizeof(uint32_t), m_dynamic);
    m_dirty = false;
  }
  return m_uploadedIndices > 0;
}

}  // namespace engine
