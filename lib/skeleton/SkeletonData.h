#pragma once
// Setup-pose data of a skeleton as read from the 3.8 skeleton JSON: bones, slots,
// constraints, skins with their attachments, events and animations. Immutable
// once read (skins may gain attachments through Skin::SetAttachment / AddSkin).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/skeleton/Attachments.h"

namespace skeleton {

enum class TransformMode : uint8_t { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };
enum class PositionMode : uint8_t { Fixed, Percent };
enum class SpacingMode : uint8_t { Length, Fixed, Percent };
enum class RotateMode : uint8_t { Tangent, Chain, ChainScale };

struct BoneData {
  int index = 0;
  std::string name;
  int parent = -1;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  TransformMode transformMode = TransformMode::Normal;
  bool skinRequired = false;
  Color color{0.61f, 0.61f, 0.61f, 1};
};

struct SlotData {
  int index = 0;
  std::string name;
  int bone = 0;
  Color color;
  bool hasDarkColor = false;
  Color darkColor{0, 0, 0, 1};
  std::string attachmentName;  // empty: no attachment in the setup pose
  BlendMode blendMode = BlendMode::Normal;
};

struct ConstraintData {
  std::string name;
  int order = 0;
  bool skinRequired = false;
  std::vector<int> bones;
};

struct IkConstraintData : ConstraintData {
  int target = 0;  // bone
  float mix = 1, softness = 0;
  int bendDirection = 1;
  bool compress = false, stretch = false, uniform = false;
};

struct TransformConstraintData : ConstraintData {
  int target = 0;  // bone
  float rotateMix = 1, translateMix = 1, scaleMix = 1, shearMix = 1;
  float offsetRotation = 0, offsetX = 0, offsetY = 0, offsetScaleX = 0, offsetScaleY = 0, offsetShearY = 0;
  bool relative = false, local = false;
};

struct PathConstraintData : ConstraintData {
  int target = 0;  // slot
  PositionMode positionMode = PositionMode::Percent;
  SpacingMode spacingMode = SpacingMode::Length;
  RotateMode rotateMode = RotateMode::Tangent;
  float offsetRotation = 0, position = 0, spacing = 0, rotateMix = 1, translateMix = 1;
};

struct EventData {
  std::string name;
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue, audioPath;
  float volume = 1, balance = 0;
};

struct Event {
  const EventData* data = nullptr;
  float time = 0;
  int intValue = 0;
  float floatValue = 0;
  std::string stringValue;
  float volume = 1, balance = 0;
};

class SkeletonData;

// Named attachments per slot, plus the bones and constraints that only exist
// while this skin is worn.
class Skin {
 public:
  explicit Skin(std::string name) : m_name(std::move(name)) {}
  const std::string& Name() const { return m_name; }

  void SetAttachment(int slot, const std::string& name, std::shared_ptr<Attachment> attachment);
  Attachment* GetAttachment(int slot, const std::string& name) const;
  std::shared_ptr<Attachment> GetAttachmentShared(int slot, const std::string& name) const;
  void RemoveAttachment(int slot, const std::string& name);
  // Adds the other skin's bones, constraints and attachments (sharing them).
  void AddSkin(const Skin& other);
  // Like AddSkin, but attachments are copied (meshes become linked to the originals).
  void CopySkin(const Skin& other);

  struct Entry {
    int slot;
    std::string name;
    std::shared_ptr<Attachment> attachment;
  };
  // All entries, ordered by slot then name.
  std::vector<Entry> Entries() const;
  template <class F>
  void ForEachInSlot(int slot, F&& f) const {
    for (auto it = m_attachments.lower_bound({slot, std::string()}); it != m_attachments.end() && it->first.first == slot; ++it)
      f(it->first.second, it->second.get());
  }

  std::vector<int> bones;                 // bone indices
  std::vector<const ConstraintData*> constraints;  // ik, transform and path constraint data

 private:
  std::string m_name;
  std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>> m_attachments;
};

class Animation;

class SkeletonData {
 public:
  SkeletonData();
  ~SkeletonData();
  SkeletonData(const SkeletonData&) = delete;
  SkeletonData& operator=(const SkeletonData&) = delete;

  int FindBone(std::string_view name) const;
  int FindSlot(std::string_view name) const;
  Skin* FindSkin(std::string_view name) const;
  const EventData* FindEvent(std::string_view name) const;
  Animation* FindAnimation(std::string_view name) const;
  int FindIk(std::string_view name) const;
  int FindTransform(std::string_view name) const;
  int FindPath(std::string_view name) const;

  std::string name, hash, version, imagesPath, audioPath;
  float x = 0, y = 0, width = 0, height = 0, fps = 30;
  std::vector<BoneData> bones;
  std::vector<SlotData> slots;
  std::vector<std::unique_ptr<IkConstraintData>> ikConstraints;
  std::vector<std::unique_ptr<TransformConstraintData>> transformConstraints;
  std::vector<std::unique_ptr<PathConstraintData>> pathConstraints;
  std::vector<std::unique_ptr<Skin>> skins;
  Skin* defaultSkin = nullptr;
  std::vector<std::unique_ptr<EventData>> events;
  std::vector<std::unique_ptr<Animation>> animations;
};

}  // namespace skeleton
