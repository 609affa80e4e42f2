#pragma once
// The mesh a graphic fills: UI vertices in the graphic's local space (the
// RectTransform's pivot at the origin) plus triangle indices. One helper is
// reused for every graphic a canvas rebuilds, so filling allocates nothing
// once its buffers have grown.
#include <cstdint>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace engine {

// uv1..uv3, normal and tangent are free channels for mesh effects; they reach
// a shader only through the canvas's additional shader channels.
struct UIVertex {
  Vector3 position;
  Vector3 normal{0, 0, -1};
  Vector4 tangent{1, 0, 0, -1};
  Color32 color{255, 255, 255, 255};
  Vector4 uv0, uv1, uv2, uv3;

  static UIVertex Make(Vector3 position, Color32 color, Vector2 uv) {
    UIVertex v;
    v.position = position;
    v.color = color;
    v.uv0 = {uv.x, uv.y, 0, 0};
    return v;
  }
};

class VertexHelper {
 public:
  void Clear() { m_vertices.clear(), m_indices.clear(); }
  int currentVertCount() const { return static_cast<int>(m_vertices.size()); }
  int currentIndexCount() const { return static_cast<int>(m_indices.size()); }

  void AddVert(const UIVertex& v) { m_vertices.push_back(v); }
  void AddVert(Vector3 position, Color32 color, Vector2 uv) { m_vertices.push_back(UIVertex::Make(position, color, uv)); }
  // Indices refer to vertices added so far; out-of-range triangles are dropped
  // when the canvas gathers the mesh.
  void AddTriangle(int a, int b, int c) {
    m_indices.push_back(static_cast<uint32_t>(a));
    m_indices.push_back(static_cast<uint32_t>(b));
    m_indices.push_back(static_cast<uint32_t>(c));
  }
  // An axis-aligned quad: corners bottom-left, top-left, top-right, bottom-right.
  void AddQuad(const Rect& position, const Rect& uv, Color32 color) {
    const int s = currentVertCount();
    AddVert({position.x, position.y, 0}, color, {uv.x, uv.y});
    AddVert({position.x, position.y + position.height, 0}, color, {uv.x, uv.y + uv.height});
    AddVert({position.x + position.width, position.y + position.height, 0}, color,
            {uv.x + uv.width, uv.y + uv.height});
    AddVert({position.x + position.width, position.y, 0}, color, {uv.x + uv.width, uv.y});
    AddTriangle(s, s + 1, s + 2);
    AddTriangle(s + 2, s + 3, s);
  }
  // A quad from four corners in the same order.
  void AddQuad(const UIVertex (&quad)[4]) {
    const int s = currentVertCount();
    for (const UIVertex& v : quad) m_vertices.push_back(v);
    AddTriangle(s, s + 1, s + 2);
    AddTriangle(s + 2, s + 3, s);
  }

  // The mesh as a plain triangle list (three vertices per triangle), for
  // effects that rewrite triangles; and back, replacing the mesh.
  void GetUIVertexStream(std::vector<UIVertex>& out) const {
    out.clear();
    for (uint32_t i : m_indices)
      if (i < m_vertices.size()) out.push_back(m_vertices[i]);
  }
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& stream) {
    Clear();
    for (const UIVertex& v : stream) m_vertices.push_back(v);
    // A trailing partial triangle keeps its vertices but draws nothing.
    for (size_t i = 0; i + 2 < stream.size(); i += 3) AddTriangle(int(i), int(i + 1), int(i + 2));
  }

  void PopulateUIVertex(UIVertex& out, int i) const { out = m_vertices[static_cast<size_t>(i)]; }
  void SetUIVertex(const UIVertex& v, int i) { m_vertices[static_cast<size_t>(i)] = v; }

  // Direct access for mesh modifiers (outlines copy, effects recolour).
  std::vector<UIVertex>& vertices() { return m_vertices; }
  const std::vector<UIVertex>& vertices() const { return m_vertices; }
  std::vector<uint32_t>& indices() { return m_indices; }
  const std::vector<uint32_t>& indices() const { return m_indices; }

 private:
  std::vector<UIVertex> m_vertices;
  std::vector<uint32_t> m_indices;
};

}  // namespace engine
