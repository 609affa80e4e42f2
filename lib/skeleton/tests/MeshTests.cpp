/*
 * Builds render meshes from small skeleton fixtures and checks batches, clipping, colours and
 * indices. Each test loads data, makes a Skeleton, updates its world transforms and then lets
 * SkeletonMeshBuilder fill a SkeletonMesh, in that order because the builder reads the posed
 * skeleton. Batches are ranges in one index array shared by the whole mesh, so the checks go from
 * batch to index to vertex.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "lib/skeleton/Skeleton.h"
#include "lib/skeleton/SkeletonJson.h"
#include "lib/skeleton/SkeletonMesh.h"
#include "lib/skeleton/tests/TestSupport.h"

namespace skeleton::test {
namespace {

// Sums half the cross product of each triangle's edges. The absolute value makes winding
// irrelevant, but overlapping triangles count twice, so an exact area also shows that clipped
// pieces don't overlap.
float Area(const SkeletonMesh& m, const MeshBatch& b) {
  float area = 0;
  for (uint32_t i = b.firstIndex; i < b.firstIndex + b.indexCount; i += 3) {
    const float* p0 = &m.positions[m.indices[i] * 2];
    const float* p1 = &m.positions[m.indices[i + 1] * 2];
    const float* p2 = &m.positions[m.indices[i + 2] * 2];
    area += std::fabs((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1])) / 2;
  }
  return area;
}

TEST(SkeletonMesh, BatchesByPageAndBlendAndClipsUntilTheEndSlot) {
  auto data = LoadFixture("mesh.json", true);
  Skeleton sk(*data);
  sk.UpdateWorldTransform();
  SkeletonMesh mesh;
  SkeletonMeshBuilder builder;
  builder.Build(sk, mesh);
  // body (normal), clipped (additive), after (normal): three runs.
  ASSERT_EQ(mesh.batches.size(), 3u);
  EXPECT_EQ(mesh.batches[0].page, RigAtlas().Pages()[0].get());
  EXPECT_EQ(mesh.batches[1].blend, BlendMode::Additive);
  EXPECT_NEAR(Area(mesh, mesh.batches[1]), 16, 1e-3);   // 16x16 square clipped to the 4x4 polygon
  EXPECT_NEAR(Area(mesh, mesh.batches[2]), 256, 1e-3);  // clipping ended with "clipped"
  EXPECT_EQ(mesh.positions.size(), mesh.uvs.size());
  EXPECT_EQ(mesh.colors.size(), mesh.VertexCount());
  // Clipped UVs are interpolated: the 4x4 corner of the square covers a quarter of its UV span.
  float maxU = 0;
  const MeshBatch& c = mesh.batches[1];
  for (uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i) maxU = std::max(maxU, mesh.uvs[mesh.indices[i] * 2]);
  // The clip reaches 4 of the square's 16 units, the first 0.25; the second is the U span of the
  // whole square, giving 0.0625.
  EXPECT_NEAR(maxU, 0.25f * 0.25f, 1e-4);
}

TEST(SkeletonMesh, ConcaveClippingPolygonClipsToItsArea) {
  auto data = LoadFixture("mesh.json", true);
  // An L shape of area 12 inside the square.
  auto* clip = static_cast<ClippingAttachment*>(data->defaultSkin->GetAttachment(data->FindSlot("clip"), "clipper"));
  // A 4x2 bar (8) plus a 2x2 block (4) makes 12. The inward corner is at (2, 2); clipping to the
  // convex hull would give 14 instead.
  clip->vertices = {0, 0, 4, 0, 4, 2, 2, 2, 2, 4, 0, 4};
  // Counts floats, not points: six corners of two coordinates each.
  clip->worldVerticesLength = 12;
  Skeleton sk(*data);
  sk.UpdateWorldTransform();
  SkeletonMesh mesh;
  SkeletonMeshBuilder builder;
  builder.Build(sk, mesh);
  ASSERT_EQ(mesh.batches.size(), 3u);
  EXPECT_NEAR(Area(mesh, mesh.batches[1]), 12, 1e-3);
}

TEST(SkeletonMesh, ColoursPremultiplyAndCarryTintBlack) {
  auto data = LoadFixture("timelines.json");
  Skeleton sk(*data);
  sk.FindSlot("s")->color = {1, 0.5f, 0, 0.5f};
  sk.FindSlot("s")->darkColor = {1, 0, 0, 1};
  sk.UpdateWorldTransform();
  SkeletonMesh mesh;
  SkeletonMeshBuilder builder;
  builder.Build(sk, mesh, {.premultipliedAlpha = true, .tintBlack = true});
  ASSERT_EQ(mesh.VertexCount(), 8u);
  EXPECT_EQ(mesh.colors[0], PackColor(0.5f, 0.25f, 0, 0.5f));
  // The dark colour is scaled by the slot's light alpha, 1 * 0.5, while its own alpha stays 1.
  EXPECT_EQ(mesh.darkColors[0], PackColor(0.5f, 0, 0, 1));
  EXPECT_EQ(mesh.darkColors[4], PackColor(0, 0, 0, 1));  // slot without a dark colour
  builder.Build(sk, mesh, {});
  EXPECT_EQ(mesh.colors[0], PackColor(1, 0.5f, 0, 0.5f));
  EXPECT_EQ(mesh.VertexCount(), 8u);  // the second build reuses the arrays
  EXPECT_EQ(mesh.batches.size(), 1u);  // no atlas: one run with no page
}

TEST(SkeletonMesh, HiddenSlotsAddNothing) {
  auto data = LoadFixture("timelines.json");
  Skeleton sk(*data);
  // Alpha 0 on the whole skeleton hides its slots; the same fixture gives 8 vertices when visible.
  sk.color.a = 0;
  sk.UpdateWorldTransform();
  SkeletonMesh mesh;
  SkeletonMeshBuilder builder;
  builder.Build(sk, mesh);
  EXPECT_EQ(mesh.VertexCount(), 0u);
  EXPECT_TRUE(mesh.batches.empty());
}

TEST(SkeletonMesh, LaterMeshesIndexPastEarlierVertices) {
  // Two 13-vertex strips of 11 triangles (33 indices each, not a multiple of 8).
  std::string verts, uvs, tris;
  // Points step along x while y alternates 0 and 1, so any three neighbours form a triangle.
  for (int v = 0; v < 13; ++v) {
    verts += (v ? "," : "") + std::to_string(v) + "," + std::to_string(v % 2);
    uvs += (v ? "," : "") + std::to_string(v / 12.f) + "," + std::to_string(v % 2);
  }
  for (int t = 0; t < 11; ++t) tris += (t ? "," : "") + std::to_string(t) + "," + std::to_string(t + 1) + "," + std::to_string(t + 2);
  const std::string mesh = R"({"type":"mesh","vertices":[)" + verts + R"(],"uvs":[)" + uvs + R"(],"triangles":[)" + tris + "]}";
  SkeletonJson reader;
  auto data = reader.Read(R"({"bones":[{"name":"root"}],
    "slots":[{"name":"a","bone":"root","attachment":"m"},{"name":"b","bone":"root","attachment":"m"}],
    "skins":[{"name":"default","attachments":{"a":{"m":)" + mesh + R"(},"b":{"m":)" + mesh + "}}}]}");
  ASSERT_TRUE(data) << reader.Error();
  Skeleton sk(*data);
  sk.UpdateWorldTransform();
  SkeletonMesh out;
  SkeletonMeshBuilder builder;
  // The second pass refills the same mesh, so counts or offsets left from the first would show.
  for (int frame = 0; frame < 2; ++frame) {
    builder.Build(sk, out);
    ASSERT_EQ(out.VertexCount(), 26u);
    ASSERT_EQ(out.indexCount, 66u);
    for (uint32_t i = 0; i < 33; ++i) {
      // Triangle i / 3 starts at that vertex and i % 3 picks its corner: i = 7 is triangle 2,
      // corner 1, so vertex 3. In the second mesh the same corner is 13 + 3 = 16.
      const uint32_t expect = i / 3 + i % 3;
      EXPECT_EQ(out.indices[i], expect) << i;
      EXPECT_EQ(out.indices[33 + i], 13 + expect) << i;
    }
  }
}

}  // namespace
}  // namespace skeleton::test
