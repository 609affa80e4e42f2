#pragma once
// Draws a skeleton's mesh through engine/render: one MeshRenderer per batch
// (texture page + blend mode) on the skeleton's game object, each with its own
// dynamic engine Mesh refilled every frame in place (no allocation once the
// pool and the arrays have grown), the page's Texture2D and a material of the
// "Skeleton/Default" shader for the batch's blend mode.
//
// Blend modes all draw with premultiplied output: normal (ONE, 1-srcA),
// additive (alpha written as 0, so the colour adds), screen (alpha written as
// the brightest channel: exact for grey, close for colours) and multiply
// (DST_COLOR, ZERO with the colour faded to white by its alpha). Tint black:
// the slot's dark colour travels in the vertex z (packed 24-bit RGB); z is
// not used as a position since skeletons are flat.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/SkeletonMesh.h"

namespace skeleton {

class SkeletonRenderer {
 public:
  // The shared material for a blend mode; `premultipliedTextures` says the
  // atlas pages already carry premultiplied colour.
  static const std::shared_ptr<engine::Material>& MaterialFor(BlendMode blend, bool premultipliedTextures);
  // Loads every page of `atlas` as a Texture2D from the atlas's folder.
  // Page names that leave that folder (absolute, "..") are refused. False
  // with `error` naming the page on failure; pages that loaded stay usable.
  bool LoadPages(const Atlas& atlas, const std::string& atlasPath, std::string* error);
  void SetTexture(const AtlasPage* page, std::shared_ptr<engine::Texture2D> texture);
  engine::Texture2D* TextureOf(const AtlasPage* page) const;

  // Copies this frame's batches into the pool of mesh renderers on `go`.
  void Sync(engine::GameObject& go, const SkeletonMesh& mesh, bool premultipliedTextures, int sortingOrder);
  // Detaches the meshes (the component is going away or stops drawing).
  void Hide();
  int drawnBatches() const { return m_used; }
  const std::vector<engine::ObjectRef<engine::MeshRenderer>>& renderers() const { return m_renderers; }

 private:
  struct PageTexture {
    const AtlasPage* page;
    std::shared_ptr<engine::Texture2D> texture;
  };
  std::vector<PageTexture> m_textures;
  std::vector<engine::ObjectRef<engine::MeshRenderer>> m_renderers;
  std::vector<std::shared_ptr<engine::Mesh>> m_meshes;
  engine::ObjectRef<engine::GameObject> m_owner;
  int m_used = 0;
};

// Resolves a page file name against the atlas's folder; empty when the name
// is absolute or climbs out of that folder.
std::string ResolvePagePath(const std::string& atlasPath, const std::string& pageName);

}  // namespace skeleton
