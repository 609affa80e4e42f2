/*
 * Runs a skeleton as an engine component: it loads the data and atlas, plays animations and hands
 * a mesh to the renderer. Load passes its results to SetData, and Rebuild then creates the
 * skeleton and animation state from them. Each frame Update calls Advance, which moves time on,
 * poses the skeleton, builds the mesh and draws it. Playback calls made before a skeleton exists
 * do nothing and return null or false.
 */
#include "lib/skeleton/SkeletonAnimation.h"

#include <filesystem>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/render/Renderer.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "lib/skeleton/SkeletonJson.h"

namespace skeleton {

void SkeletonAnimation::RegisterType() {
  engine::ComponentRegistry::Register<SkeletonAnimation>("SkeletonAnimation")
      .Base("Behaviour")
      .Field("skeletonDataAsset", &SkeletonAnimation::skeletonDataAsset)
      .Field("atlasAsset", &SkeletonAnimation::atlasAsset)
      .Field("initialSkinName", &SkeletonAnimation::initialSkinName)
      .Field("AnimationName", &SkeletonAnimation::AnimationName)
      .Field("loop", &SkeletonAnimation::loop)
      .Field("timeScale", &SkeletonAnimation::timeScale)
      .Field("color", &SkeletonAnimation::color)
      .Field("premultipliedAlpha", &SkeletonAnimation::premultipliedAlpha)
      .Field("sortingOrder", &SkeletonAnimation::sortingOrder);
}

namespace {
// Initialising this constant registers the type during static initialisation, with no explicit
// call needed.
const bool kRegistered = (SkeletonAnimation::RegisterType(), true);

// A relative path that does not exist from the working folder is looked up
// under the render assets' root; paths climbing out of that root are kept as
// given (and then fail to open).
std::string ResolveAsset(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty() || fs::path(path).is_absolute() || fs::exists(path)) return path;
  const std::string& root = engine::RenderAssets::root();
  if (root.empty()) return path;
  // Normalising first means "a/../b" is accepted as "b", while "../b" keeps its leading part and
  // is returned unchanged.
  for (const fs::path& part : fs::path(path).lexically_normal())
    if (part == "..") return path;
  return (fs::path(root) / path).string();
}
}

// Both files are read before any asset member is replaced, so a failure leaves the current
// skeleton running and changes only m_error.
bool SkeletonAnimation::Load(const std::string& jsonPath, const std::string& atlasPath) {
  std::shared_ptr<Atlas> atlas;
  if (!atlasPath.empty()) {
    atlas = Atlas::Load(atlasPath, &m_error);
    if (!atlas) {
      engine::Log::Error("[SkeletonAnimation] " + m_error);
      return false;
    }
  }
  SkeletonJson reader(atlas.get());
  std::shared_ptr<SkeletonData> data = reader.ReadFile(jsonPath);
  if (!data) {
    m_error = reader.Error() + " (" + jsonPath + ")";
    engine::Log::Error("[SkeletonAnimation] " + m_error);
    return false;
  }
  skeletonDataAsset = jsonPath;
  atlasAsset = atlasPath;
  if (atlas) {
    std::string err;
    // A page that fails to load is logged but does not stop the load; the skeleton is still built
    // and the result is still true.
    if (!m_renderer.LoadPages(*atlas, atlasPath, &err))
      engine::Log::Error("[SkeletonAnimation] " + err + " (" + atlasPath + ")");
  }
  SetData(std::move(data), std::move(atlas));
  return true;
}

void SkeletonAnimation::SetData(std::shared_ptr<const SkeletonData> data, std::shared_ptr<const Atlas> atlas) {
  m_data = std::move(data);
  m_atlas = std::move(atlas);
  Rebuild();
}

void SkeletonAnimation::Rebuild() {
  // Torn down in the reverse order of creation, because the state was built on the state data.
  m_state.reset();
  m_stateData.reset();
  m_skeleton.reset();
  if (!m_data) return;
  m_skeleton = std::make_unique<Skeleton>(*m_data);
  m_stateData = std::make_unique<AnimationStateData>(*m_data);
  m_state = std::make_unique<AnimationState>(*m_stateData);
  // The lambda looks up m_listener when an event arrives, so a listener set later is used and one
  // set earlier survives a rebuild.
  m_state->AddListener([this](AnimationState&, EventType t, TrackEntry& e, const Event* ev) {
    if (m_listener) {
      Listener l = m_listener;  // the listener may replace itself
      l(t, e, ev);
    }
  });
  if (!initialSkinName.empty() && !m_skeleton->SetSkin(initialSkinName))
    engine::Log::Warning("[SkeletonAnimation] skin not found: " + initialSkinName);
  // The constructor posed the slots with no skin worn, so they are set up again to look their
  // attachments up through the chosen skin.
  m_skeleton->SetSlotsToSetupPose();
  // The animation is started but not applied here, so this first mesh shows the setup pose;
  // Advance applies it.
  if (!AnimationName.empty()) SetAnimation(0, AnimationName, loop);
  m_skeleton->UpdateWorldTransform();
  m_builder.Build(*m_skeleton, m_mesh, meshOptions);
  Draw();
}

void SkeletonAnimation::Draw() {
  engine::GameObject* go = gameObject();
  if (!render || !go || !isActiveAndEnabled()) {
    // m_visible limits Hide to the change from shown to hidden instead of repeating it on every
    // frame.
    if (m_visible) m_renderer.Hide();
    m_visible = false;
    return;
  }
  m_renderer.Sync(*go, m_mesh, premultipliedAlpha, sortingOrder);
  m_visible = true;
}

void SkeletonAnimation::OnEnable() {
  // Shows the last mesh again without moving the animation on.
  if (m_skeleton) Draw();
}

void SkeletonAnimation::OnDisable() {
  m_renderer.Hide();
  m_visible = false;
}

void SkeletonAnimation::OnDestroy() {
  m_renderer.Hide();
  m_visible = false;
}

// Null means either that no skeleton has been built or that the name is unknown; only the second
// is logged.
TrackEntry* SkeletonAnimation::SetAnimation(int track, const std::string& name, bool loopIt) {
  if (!m_state) return nullptr;
  TrackEntry* e = m_state->SetAnimation(track, name, loopIt);
  if (!e) engine::Log::Warning("[SkeletonAnimation] animation not found: " + name);
  return e;
}

TrackEntry* SkeletonAnimation::AddAnimation(int track, const std::string& name, bool loopIt, float delay) {
  if (!m_state) return nullptr;
  TrackEntry* e = m_state->AddAnimation(track, name, loopIt, delay);
  if (!e) engine::Log::Warning("[SkeletonAnimation] animation not found: " + name);
  return e;
}

bool SkeletonAnimation::SetSkin(const std::string& name) {
  if (!m_skeleton || !m_skeleton->SetSkin(name)) return false;
  // Changing skins swaps only attachments the old skin supplied. Setting the slots up again makes
  // each look up its setup attachment in the new skin, which also resets slot colours and draw
  // order.
  m_skeleton->SetSlotsToSetupPose();
  return true;
}

// The order matters: time moves on, the state writes the local pose, world transforms follow from
// it, and the mesh is built from those. Rebuild creates skeleton and state together, so checking
// the skeleton covers both. A timeScale of 2 turns a dt of 0.5 into 1, and 0 holds the pose.
void SkeletonAnimation::Advance(float dt) {
  if (!m_skeleton) return;
  m_skeleton->color = {color.r, color.g, color.b, color.a};
  m_skeleton->Update(dt * timeScale);
  m_state->Update(dt * timeScale);
  m_state->Apply(*m_skeleton);
  m_skeleton->UpdateWorldTransform();
  m_builder.Build(*m_skeleton, m_mesh, meshOptions);
  Draw();
}

void SkeletonAnimation::Start() {
  // Loads only if nothing has supplied a skeleton yet, so data set from code before Start is kept.
  if (!m_skeleton && !skeletonDataAsset.empty()) Load(ResolveAsset(skeletonDataAsset), ResolveAsset(atlasAsset));
}

void SkeletonAnimation::Update() { Advance(engine::Time::deltaTime()); }

}  // namespace skeleton
