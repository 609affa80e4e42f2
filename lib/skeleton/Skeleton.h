#pragma once
// A posed instance of skeleton data: bones with local and world transforms,
// slots, constraints, the worn skin and the draw order. Call
// UpdateWorldTransform after changing the local pose.
#include <memory>
#include <string>
#include <vector>

#include "lib/skeleton/SkeletonData.h"

namespace skeleton {

class Skeleton;

struct Bone {
  void SetToSetupPose();
  void UpdateWorldTransform() { UpdateWorldTransformWith(x, y, rotation, scaleX, scaleY, shearX, shearY); }
  void UpdateWorldTransformWith(float x, float y, float rotation, float scaleX, float scaleY, float shearX, float shearY);
  // Recomputes the applied local transform (ax, ay, ...) from the world transform.
  void UpdateAppliedTransform();
  void WorldToLocal(float wx, float wy, float& lx, float& ly) const;
  void LocalToWorld(float lx, float ly, float& wx, float& wy) const;
  float WorldRotationX() const;
  float WorldScaleX() const;
  float WorldScaleY() const;

  const BoneData* data = nullptr;
  Skeleton* skeleton = nullptr;
  Bone* parent = nullptr;
  std::vector<Bone*> children;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
  bool appliedValid = false;
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  bool sorted = false, active = true;
};

struct Slot {
  void SetToSetupPose();
  void SetAttachment(Attachment* attachment);
  float AttachmentTime() const;

  const SlotData* data = nullptr;
  Bone* bone = nullptr;
  Color color, darkColor{0, 0, 0, 1};
  bool hasDarkColor = false;
  Attachment* attachment = nullptr;
  float attachmentTime = 0;
  std::vector<float> deform;  // per-vertex offsets or positions set by deform timelines
};

struct IkConstraint {
  void Update();
  static void Apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha);
  static void Apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch, float softness, float alpha);
  const IkConstraintData* data = nullptr;
  std::vector<Bone*> bones;
  Bone* target = nullptr;
  float mix = 1, softness = 0;
  int bendDirection = 1;
  bool compress = false, stretch = false, active = false;
};

struct TransformConstraint {
  void Update();
  const TransformConstraintData* data = nullptr;
  std::vector<Bone*> bones;
  Bone* target = nullptr;
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  bool active = false;

 private:
  void ApplyAbsoluteWorld();
  void ApplyRelativeWorld();
  void ApplyAbsoluteLocal();
  void ApplyRelativeLocal();
};

struct PathConstraint {
  void Update();
  const PathConstraintData* data = nullptr;
  std::vector<Bone*> bones;
  Slot* target = nullptr;
  float position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
  bool active = false;

 private:
  const float* ComputeWorldPositions(const PathAttachment& path, int spacesCount, bool tangents, bool percentPosition,
                                     bool percentSpacing);
  std::vector<float> m_spaces, m_positions, m_world, m_curves, m_lengths, m_segments, m_boneLengths;
};

class Skeleton {
 public:
  explicit Skeleton(const SkeletonData& data);
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  const SkeletonData& Data() const { return *m_data; }
  // Orders bones and constraints for updating; needed after the skin or the
  // set of active constraints changes (SetSkin does it).
  void UpdateCache();
  void UpdateWorldTransform();
  void SetToSetupPose();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();

  // Wears a skin. Slots keep their attachments unless the old skin was none,
  // in which case each slot takes its setup attachment from the new skin.
  void SetSkin(Skin* skin);
  bool SetSkin(std::string_view name);
  Skin* GetSkin() const { return m_skin; }
  // Looks in the worn skin, then the default skin.
  Attachment* GetAttachment(int slot, const std::string& name) const;
  // Sets a slot's attachment by name (empty: none); false if not found.
  bool SetAttachment(std::string_view slot, const std::string& name);

  Bone* FindBone(std::string_view name);
  Slot* FindSlot(std::string_view name);
  IkConstraint* FindIk(std::string_view name);
  TransformConstraint* FindTransform(std::string_view name);
  PathConstraint* FindPath(std::string_view name);

  void Update(float dt) { time += dt; }

  std::vector<Bone> bones;
  std::vector<Slot> slots;
  std::vector<Slot*> drawOrder;
  std::vector<IkConstraint> ikConstraints;
  std::vector<TransformConstraint> transformConstraints;
  std::vector<PathConstraint> pathConstraints;
  Color color;
  float x = 0, y = 0, scaleX = 1, scaleY = 1, time = 0;

 private:
  struct Step {
    enum Kind : uint8_t { kBone, kIk, kTransform, kPath } kind;
    void* item;
  };
  void SortBone(Bone* bone);
  static void SortReset(std::vector<Bone*>& bones);
  bool InCache(const Bone* bone) const;
  void SortIk(IkConstraint& c);
  void SortTransform(TransformConstraint& c);
  void SortPath(PathConstraint& c);
  void SortPathAttachment(const Attachment* a, Bone* slotBone);
  bool SkinHas(const ConstraintData* c) const;

  const SkeletonData* m_data;
  Skin* m_skin = nullptr;
  std::vector<Step> m_cache;
  std::vector<Bone*> m_cacheReset;
};

}  // namespace skeleton
