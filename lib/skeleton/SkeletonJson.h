#pragma once
// Reader of the 3.8 skeleton JSON. Regions named by attachments are looked up
// in the atlases added, earliest first. Errors name the element that failed,
// e.g. "[SkeletonJson] skin 'default', slot 'body', attachment 'torso': ...".
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/SkeletonData.h"

namespace skeleton {

class SkeletonJson {
 public:
  SkeletonJson() = default;
  explicit SkeletonJson(const Atlas* atlas) { AddAtlas(atlas); }

  // Appends an atlas to the region search list; earlier atlases win.
  void AddAtlas(const Atlas* atlas) { if (atlas) m_atlases.push_back(atlas); }
  void SetScale(float s) { m_scale = s; }
  // Without atlases (or with this set), attachments whose region is missing are
  // kept without one instead of failing the read.
  void SetAllowMissingRegions(bool allow) { m_allowMissing = allow; }

  std::unique_ptr<SkeletonData> Read(std::string_view json);
  std::unique_ptr<SkeletonData> ReadFile(const std::string& path);
  const std::string& Error() const { return m_error; }

  // Reads one skin object (name, bones, ik, transform, path, attachments) into
  // a new skin of `data`; linked meshes met are queued for ResolveLinkedMeshes.
  // Throws std::runtime_error naming the attachment and skin on failure.
  std::unique_ptr<Skin> CreateSkin(const nlohmann::json& skinJson, SkeletonData& data);
  // Resolves queued linked meshes against `data`'s skins. Throws on a missing parent.
  void ResolveLinkedMeshes(SkeletonData& data);
  // Reads a deform map (skin -> slot -> attachment -> keys) into the deform
  // timelines of the named animation, extending its duration. Throws on a
  // missing slot or attachment; an unknown skin is logged and skipped.
  void ReadAnimationDeform(std::string_view animation, SkeletonData& data, const nlohmann::json& deformJson);

 private:
  struct LinkedMesh {
    std::shared_ptr<MeshAttachment> mesh;
    std::string skin, parent;
    int slot;
    bool inheritDeform;
  };
  const AtlasRegion* FindRegion(const std::string& path) const;

  std::vector<const Atlas*> m_atlases;
  std::vector<LinkedMesh> m_linked;
  float m_scale = 1;
  bool m_allowMissing = false;
  std::string m_error;
  friend struct JsonReadContext;
};

}  // namespace skeleton
