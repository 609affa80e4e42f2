/*
 * Resolves names in the setup data and merges skins. Lookups scan linearly and return an index or
 * a pointer the data still owns, with -1 or null for no match. Skins key attachments by slot and
 * name under shared ownership, so one attachment can sit in several skins.
 */
#include "lib/skeleton/SkeletonData.h"

#include <algorithm>

#include "lib/skeleton/Animation.h"

namespace skeleton {

// An attachment already stored under the same slot and name is replaced.
void Skin::SetAttachment(int slot, const std::string& name, std::shared_ptr<Attachment> attachment) {
  m_attachments[{slot, name}] = std::move(attachment);
}

// The pointer does not own the attachment; use GetAttachmentShared to keep it beyond a replacement
// or removal.
Attachment* Skin::GetAttachment(int slot, const std::string& name) const {
  auto it = m_attachments.find({slot, name});
  return it == m_attachments.end() ? nullptr : it->second.get();
}

std::shared_ptr<Attachment> Skin::GetAttachmentShared(int slot, const std::string& name) const {
  auto it = m_attachments.find({slot, name});
  return it == m_attachments.end() ? nullptr : it->second;
}

void Skin::RemoveAttachment(int slot, const std::string& name) { m_attachments.erase({slot, name}); }

std::vector<Skin::Entry> Skin::Entries() const {
  std::vector<Entry> out;
  out.reserve(m_attachments.size());
  for (const auto& [key, a] : m_attachments) out.push_back({key.first, key.second, a});
  return out;
}

// Bones {1,2} merged with {2,3} give {1,2,3}. Constraints are compared by address, so duplicates
// are recognised only between skins of the same data. On a key clash the other skin's attachment
// wins.
void Skin::AddSkin(const Skin& other) {
  for (int b : other.bones)
    if (std::find(bones.begin(), bones.end(), b) == bones.end()) bones.push_back(b);
  for (auto* c : other.constraints)
    if (std::find(constraints.begin(), constraints.end(), c) == constraints.end()) constraints.push_back(c);
  for (const auto& [key, a] : other.m_attachments) m_attachments[key] = a;
}

void Skin::CopySkin(const Skin& other) {
  for (int b : other.bones)
    if (std::find(bones.begin(), bones.end(), b) == bones.end()) bones.push_back(b);
  for (auto* c : other.constraints)
    if (std::find(constraints.begin(), constraints.end(), c) == constraints.end()) constraints.push_back(c);
  for (const auto& [key, a] : other.m_attachments) {
    // The type tag makes the downcast valid. Stored attachments must not be null here, since the
    // tag is read through the pointer.
    if (a->type == AttachmentType::Mesh) m_attachments[key] = static_cast<MeshAttachment&>(*a).NewLinkedMesh();
    else m_attachments[key] = a->Copy();
  }
}

// Defined here because destroying the animations needs the complete Animation type, which the
// header only declares.
SkeletonData::SkeletonData() = default;
SkeletonData::~SkeletonData() = default;

int SkeletonData::FindBone(std::string_view n) const {
  for (const auto& b : bones)
    if (b.name == n) return b.index;
  return -1;
}
int SkeletonData::FindSlot(std::string_view n) const {
  for (const auto& s : slots)
    if (s.name == n) return s.index;
  return -1;
}
Skin* SkeletonData::FindSkin(std::string_view n) const {
  for (const auto& s : skins)
    if (s->Name() == n) return s.get();
  return nullptr;
}
const EventData* SkeletonData::FindEvent(std::string_view n) const {
  for (const auto& e : events)
    if (e->name == n) return e.get();
  return nullptr;
}
Animation* SkeletonData::FindAnimation(std::string_view n) const {
  for (const auto& a : animations)
    if (a->Name() == n) return a.get();
  return nullptr;
}
// The index counts within ikConstraints only; each constraint kind has its own numbering.
int SkeletonData::FindIk(std::string_view n) const {
  for (size_t i = 0; i < ikConstraints.size(); ++i)
    if (ikConstraints[i]->name == n) return static_cast<int>(i);
  return -1;
}
int SkeletonData::FindTransform(std::string_view n) const {
  for (size_t i = 0; i < transformConstraints.size(); ++i)
    if (transformConstraints[i]->name == n) return static_cast<int>(i);
  return -1;
}
int SkeletonData::FindPath(std::string_view n) const {
  for (size_t i = 0; i < pathConstraints.size(); ++i)
    if (pathConstraints[i]->name == n) return static_cast<int>(i);
  return -1;
}

}  // namespace skeleton
