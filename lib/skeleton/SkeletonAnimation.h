#pragma once
// Component that plays a skeleton on its game object: loads skeleton data and
// its atlas, advances the animation state by the frame's game time, poses the
// skeleton and builds its renderer-independent mesh every frame. Fields for
// templates: skeletonDataAsset (JSON path), atlasAsset (atlas path),
// initialSkinName, AnimationName, loop, timeScale, color, premultipliedAlpha
// (the atlas pages hold premultiplied colour), sortingOrder. Relative asset
// paths that do not exist as given are looked up under the render assets'
// root (the built-in resources). The mesh is drawn through SkeletonRenderer:
// one MeshRenderer per batch on this game object.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "lib/skeleton/AnimationState.h"
#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/Skeleton.h"
#include "lib/skeleton/SkeletonMesh.h"
#include "lib/skeleton/SkeletonRenderer.h"

namespace skeleton {

class SkeletonAnimation : public engine::Behaviour {
 public:
  static void RegisterType();

  // Reads the skeleton and atlas files; false with LastError() on failure.
  bool Load(const std::string& jsonPath, const std::string& atlasPath);
  // Uses already read data (shared between components).
  void SetData(std::shared_ptr<const SkeletonData> data, std::shared_ptr<const Atlas> atlas = nullptr);
  bool IsValid() const { return m_skeleton != nullptr; }
  const std::string& LastError() const { return m_error; }

  Skeleton* skeleton() { return m_skeleton.get(); }
  AnimationState* state() { return m_state.get(); }
  AnimationStateData* stateData() { return m_stateData.get(); }
  const SkeletonMesh& mesh() const { return m_mesh; }

  TrackEntry* SetAnimation(int track, const std::string& name, bool loop);
  TrackEntry* AddAnimation(int track, const std::string& name, bool loop, float delay);
  bool SetSkin(const std::string& name);

  // Called for every state event after the state finished changing.
  using Listener = std::function<void(EventType, TrackEntry&, const Event*)>;
  void SetListener(Listener l) { m_listener = std::move(l); }

  // Advances by `dt` game seconds, poses and meshes (what Update does each frame).
  void Advance(float dt);

  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  SkeletonRenderer& renderer() { return m_renderer; }

  std::string skeletonDataAsset, atlasAsset, initialSkinName, AnimationName;
  bool loop = true;
  float timeScale = 1;
  engine::Color color{1, 1, 1, 1};
  bool premultipliedAlpha = false;
  int sortingOrder = 0;
  bool render = true;  // false: pose and mesh only, nothing drawn
  MeshOptions meshOptions{false, true};

 private:
  void Rebuild();
  void Draw();
  std::shared_ptr<const SkeletonData> m_data;
  std::shared_ptr<const Atlas> m_atlas;
  std::unique_ptr<Skeleton> m_skeleton;
  std::unique_ptr<AnimationStateData> m_stateData;
  std::unique_ptr<AnimationState> m_state;
  SkeletonMesh m_mesh;
  SkeletonMeshBuilder m_builder;
  SkeletonRenderer m_renderer;
  bool m_visible = false;
  Listener m_listener;
  std::string m_error;
};

}  // namespace skeleton
