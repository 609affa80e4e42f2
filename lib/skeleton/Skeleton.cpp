/*
 * Builds a posed skeleton from shared data and turns its local pose into world transforms.
 * UpdateCache sorts bones and constraints into a list of steps, and UpdateWorldTransform replays
 * that list, so a bone can be computed again after a constraint has moved one of its ancestors.
 * Steps, parents and slots refer to each other by raw pointers into the skeleton's own vectors,
 * which must therefore keep their size after construction. The worn skin decides which skin-bound
 * bones and constraints take part, so changing it rebuilds the list.
 */
#include "lib/skeleton/Skeleton.h"

#include <algorithm>

#include "lib/skeleton/MathUtil.h"

namespace skeleton {

// Resets only the local values; the world matrix keeps its old contents until the next world
// update.
void Bone::SetToSetupPose() {
  x = data->x;
  y = data->y;
  rotation = data->rotation;
  scaleX = data->scaleX;
  scaleY = data->scaleY;
  shearX = data->shearX;
  shearY = data->shearY;
}

// Stores the arguments as the applied transform, then builds the world matrix, whose columns (a,
// c) and (b, d) are the bone's x and y axes. Angles are in degrees. The parent's matrix is read as
// it stands, so the parent must be updated first.
void Bone::UpdateWorldTransformWith(float lx, float ly, float rot, float sx, float sy, float shx, float shy) {
  ax = lx; ay = ly; arotation = rot; ascaleX = sx; ascaleY = sy; ashearX = shx; ashearY = shy;
  appliedValid = true;
  const float skx = skeleton->scaleX, sky = skeleton->scaleY;
  // A root takes the skeleton's scale and position directly; its descendants receive them through
  // their parent's matrix.
  if (!parent) {
    const float rotY = rot + 90 + shy;
    a = CosDeg(rot + shx) * sx * skx;
    b = CosDeg(rotY) * sy * skx;
    c = SinDeg(rot + shx) * sx * sky;
    d = SinDeg(rotY) * sy * sky;
    worldX = lx * skx + skeleton->x;
    worldY = ly * sky + skeleton->y;
    return;
  }
  float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  worldX = pa * lx + pb * ly + parent->worldX;
  worldY = pc * lx + pd * ly + parent->worldY;
  switch (data->transformMode) {
    case TransformMode::Normal: {
      // The y axis lies 90 degrees past the rotation plus its own shear: rotation 30 with no shear
      // puts it at 120.
      const float rotY = rot + 90 + shy;
      const float la = CosDeg(rot + shx) * sx, lb = CosDeg(rotY) * sy;
      const float lc = SinDeg(rot + shx) * sx, ld = SinDeg(rotY) * sy;
      a = pa * la + pb * lc;
      b = pa * lb + pb * ld;
      c = pc * la + pd * lc;
      d = pc * lb + pd * ld;
      return;
    }
    case TransformMode::OnlyTranslation: {
      const float rotY = rot + 90 + shy;
      a = CosDeg(rot + shx) * sx;
      b = CosDeg(rotY) * sy;
      c = SinDeg(rot + shx) * sx;
      d = SinDeg(rotY) * sy;
      break;
    }
    case TransformMode::NoRotationOrReflection: {
      float s = pa * pa + pc * pc, prx;
      if (s > 0.0001f) {
        // Replaces the parent's y axis by one at right angles to its x axis, with a length that
        // keeps the area. The absolute value drops any mirroring.
        s = std::fabs(pa * pd - pb * pc) / s;
        // The skeleton scale is divided out here because the lines after the switch multiply it in
        // again.
        pa /= skx;
        pc /= sky;
        pb = pc * s;
        pd = pa * s;
        prx = std::atan2(pc, pa) * kRadDeg;
      } else {
        pa = 0;
        pc = 0;
        prx = 90 - std::atan2(pd, pb) * kRadDeg;
      }
      // Subtracting the parent's angle cancels the turn its matrix adds. With an unscaled parent
      // at 30 and a local rotation of 10, rx is -20 and the world angle comes out as 10.
      const float rx = rot + shx - prx, ry = rot + shy - prx + 90;
      const float la = CosDeg(rx) * sx, lb = CosDeg(ry) * sy, lc = SinDeg(rx) * sx, ld = SinDeg(ry) * sy;
      a = pa * la - pb * lc;
      b = pa * lb - pb * ld;
      c = pc * la + pd * lc;
      d = pc * lb + pd * ld;
      break;
    }
    case TransformMode::NoScale:
    case TransformMode::NoScaleOrReflection: {
      const float cs = CosDeg(rot), sn = SinDeg(rot);
      // Sends the bone's rotated x axis through the parent, then normalises it below, so the
      // parent's turn is kept but its scale is lost.
      float za = (pa * cs + pb * sn) / skx, zc = (pc * cs + pd * sn) / sky;
      float s = std::sqrt(za * za + zc * zc);
      // A nearly zero axis is left tiny instead of being divided by its length.
      if (s > 0.00001f) s = 1 / s;
      za *= s;
      zc *= s;
      s = std::sqrt(za * za + zc * zc);
      // Only NoScale keeps a parent's mirroring. Mirroring that comes from the skeleton's own
      // scale is not counted, since that scale is applied again after the switch.
      if (data->transformMode == TransformMode::NoScale && (pa * pd - pb * pc < 0) != ((skx < 0) != (sky < 0))) s = -s;
      const float r = kPi / 2 + std::atan2(zc, za);
      const float zb = std::cos(r) * s, zd = std::sin(r) * s;
      // Rotation is already contained in za and zc, so only shear and scale remain to be applied.
      const float la = CosDeg(shx) * sx, lb = CosDeg(90 + shy) * sy, lc = SinDeg(shx) * sx, ld = SinDeg(90 + shy) * sy;
      a = za * la + zb * lc;
      b = za * lb + zb * ld;
      c = zc * la + zd * lc;
      d = zc * lb + zd * ld;
      break;
    }
  }
  // Normal returns before this point because its parent matrix already includes the skeleton
  // scale; applying it here as well would count it twice.
  a *= skx;
  b *= skx;
  c *= sky;
  d *= sky;
}

// Works back from the world matrix to local values. Many combinations give the same matrix, so
// shear x is fixed at 0 and the skew is put into ashearY; the result need not equal the values the
// pose was set with.
void Bone::UpdateAppliedTransform() {
  appliedValid = true;
  if (!parent) {
    ax = worldX - skeleton->x;
    ay = worldY - skeleton->y;
    arotation = std::atan2(c, a) * kRadDeg;
    ascaleX = std::sqrt(a * a + c * c);
    ascaleY = std::sqrt(b * b + d * d);
    ashearX = 0;
    ashearY = std::atan2(a * b + c * d, a * d - b * c) * kRadDeg;
    return;
  }
  const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
  // The parent's matrix must be invertible, as this is one over its determinant.
  const float pid = 1 / (pa * pd - pb * pc);
  const float dx = worldX - parent->worldX, dy = worldY - parent->worldY;
  ax = dx * pd * pid - dy * pb * pid;
  ay = dy * pa * pid - dx * pc * pid;
  const float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
  // These four are the inverse of the parent's matrix times this bone's: its axes as seen from the
  // parent.
  const float ra = ia * a - ib * c, rb = ia * b - ib * d, rc = id * c - ic * a, rd = id * d - ic * b;
  ashearX = 0;
  ascaleX = std::sqrt(ra * ra + rc * rc);
  if (ascaleX > 0.0001f) {
    const float det = ra * rd - rb * rc;
    ascaleY = det / ascaleX;
    ashearY = std::atan2(ra * rb + rc * rd, det) * kRadDeg;
    arotation = std::atan2(rc, ra) * kRadDeg;
  } else {
    ascaleX = 0;
    ascaleY = std::sqrt(rb * rb + rd * rd);
    ashearY = 0;
    arotation = 90 - std::atan2(rd, rb) * kRadDeg;
  }
}

// Subtracts the bone's origin and applies the inverse matrix, which needs a nonzero determinant.
// With a = 2, d = 4, b = c = 0 and worldX = 10, a world x of 16 becomes 3.
void Bone::WorldToLocal(float wx, float wy, float& lx, float& ly) const {
  const float inv = 1 / (a * d - b * c), x0 = wx - worldX, y0 = wy - worldY;
  lx = x0 * d * inv - y0 * b * inv;
  ly = y0 * a * inv - x0 * c * inv;
}

void Bone::LocalToWorld(float lx, float ly, float& wx, float& wy) const {
  wx = lx * a + ly * b + worldX;
  wy = lx * c + ly * d + worldY;
}

float Bone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

void Slot::SetToSetupPose() {
  color = data->color;
  darkColor = data->darkColor;
  hasDarkColor = data->hasDarkColor;
  // Clearing the pointer first makes SetAttachment see a change even when the setup attachment is
  // already worn, so its deform is dropped and its time restarts.
  attachment = nullptr;
  if (!data->attachmentName.empty())
    SetAttachment(bone->skeleton->GetAttachment(data->index, data->attachmentName));
  else
    SetAttachment(nullptr);
}

void Slot::SetAttachment(Attachment* a) {
  // Setting the same attachment again keeps both its deform and its start time.
  if (a == attachment) return;
  // Deform offsets survive only a switch between attachments sharing one deform source.
  auto* oldV = dynamic_cast<VertexAttachment*>(attachment);
  auto* newV = dynamic_cast<VertexAttachment*>(a);
  // The cast of a null pointer is null, so going to or from an empty slot clears the deform too.
  if (!oldV || !newV || oldV->deformAttachment != newV->deformAttachment) deform.clear();
  attachment = a;
  attachmentTime = bone->skeleton->time;
}

// Time since the last change of attachment: set at 2.0 and asked at 3.5, it gives 1.5.
float Slot::AttachmentTime() const { return bone->skeleton->time - attachmentTime; }

// Keeps a pointer to the data and to its bones, slots and constraints, so the data must outlive
// the skeleton.
Skeleton::Skeleton(const SkeletonData& data) : m_data(&data) {
  // The vector gets its full size before any address is taken; growing it later would break the
  // parent, child and constraint pointers.
  bones.resize(data.bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    Bone& b = bones[i];
    b.data = &data.bones[i];
    b.skeleton = this;
    if (b.data->parent >= 0) {
      b.parent = &bones[b.data->parent];
      b.parent->children.push_back(&b);
    }
  }
  slots.resize(data.slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].data = &data.slots[i];
    slots[i].bone = &bones[data.slots[i].bone];
    drawOrder.push_back(&slots[i]);
  }
  for (auto& d : data.ikConstraints) {
    IkConstraint c;
    c.data = d.get();
    for (int bi : d->bones) c.bones.push_back(&bones[bi]);
    c.target = &bones[d->target];
    ikConstraints.push_back(std::move(c));
  }
  for (auto& d : data.transformConstraints) {
    TransformConstraint c;
    c.data = d.get();
    for (int bi : d->bones) c.bones.push_back(&bones[bi]);
    c.target = &bones[d->target];
    transformConstraints.push_back(std::move(c));
  }
  for (auto& d : data.pathConstraints) {
    PathConstraint c;
    c.data = d.get();
    for (int bi : d->bones) c.bones.push_back(&bones[bi]);
    c.target = &slots[d->target];
    pathConstraints.push_back(std::move(c));
  }
  // The pose comes first because sorting path constraints looks at the attachments now in the
  // slots.
  SetToSetupPose();
  UpdateCache();
}

// A constraint bound to skins counts only if the worn skin lists it; the default skin is not
// consulted.
bool Skeleton::SkinHas(const ConstraintData* c) const {
  if (!c->skinRequired) return true;
  if (!m_skin) return false;
  return std::find(m_skin->constraints.begin(), m_skin->constraints.end(), c) != m_skin->constraints.end();
}

bool Skeleton::InCache(const Bone* bone) const {
  for (const Step& s : m_cache)
    if (s.kind == Step::kBone && s.item == bone) return true;
  return false;
}

// Queues missing ancestors first, so a parent's matrix is ready before its child needs it. The
// sorted flag stops repeats until SortReset clears it, after which the same bone may be queued a
// second time.
void Skeleton::SortBone(Bone* bone) {
  if (bone->sorted) return;
  if (bone->parent) SortBone(bone->parent);
  bone->sorted = true;
  m_cache.push_back({Step::kBone, bone});
}

// Clears the flag on queued descendants so that they are computed again after the constraint just
// added.
void Skeleton::SortReset(std::vector<Bone*>& list) {
  for (Bone* b : list) {
    if (!b->active) continue;
    if (b->sorted) SortReset(b->children);
    b->sorted = false;
  }
}

void Skeleton::SortIk(IkConstraint& c) {
  c.active = c.target->active && SkinHas(c.data);
  if (!c.active) return;
  SortBone(c.target);
  Bone* parent = c.bones.front();
  SortBone(parent);
  if (c.bones.size() > 1) {
    Bone* child = c.bones.back();
    // With no earlier step, the child would reach the constraint with applied values from the
    // previous update; the reset list gives it the current local pose instead.
    if (!InCache(child)) m_cacheReset.push_back(child);
  }
  m_cache.push_back({Step::kIk, &c});
  SortReset(parent->children);
  // The last bone counts as done. Queuing it again would rebuild it from its local pose and
  // discard the constraint's result.
  c.bones.back()->sorted = true;
}

void Skeleton::SortTransform(TransformConstraint& c) {
  c.active = c.target->active && SkinHas(c.data);
  if (!c.active) return;
  SortBone(c.target);
  // Local mode needs only the parents' matrices and the bones' applied values, whereas world mode
  // needs the bones themselves computed first.
  if (c.data->local) {
    for (Bone* child : c.bones) {
      if (child->parent) SortBone(child->parent);
      if (!InCache(child)) m_cacheReset.push_back(child);
    }
  } else {
    for (Bone* b : c.bones) SortBone(b);
  }
  m_cache.push_back({Step::kTransform, &c});
  for (Bone* b : c.bones) SortReset(b->children);
  // Marking waits until all resets are done: one constrained bone may descend from another, whose
  // reset would clear its mark.
  for (Bone* b : c.bones) b->sorted = true;
}

void Skeleton::SortPathAttachment(const Attachment* a, Bone* slotBone) {
  if (!a || a->type != AttachmentType::Path) return;
  const auto* path = static_cast<const PathAttachment*>(a);
  if (path->bones.empty()) {
    SortBone(slotBone);
    return;
  }
  // The list holds a count followed by that many bone indices for each vertex: 2, 4, 7, 1, 3
  // queues bones 4 and 7, then 3.
  for (size_t i = 0; i < path->bones.size();) {
    int n = path->bones[i++];
    for (int j = 0; j < n; ++j) SortBone(&bones[path->bones[i++]]);
  }
}

void Skeleton::SortPath(PathConstraint& c) {
  c.active = c.target->bone->active && SkinHas(c.data);
  if (!c.active) return;
  const int slotIndex = c.target->data->index;
  Bone* slotBone = c.target->bone;
  auto sortSkin = [&](const Skin* skin) {
    skin->ForEachInSlot(slotIndex, [&](const std::string&, const Attachment* a) { SortPathAttachment(a, slotBone); });
  };
  // Queues the bones of every path the slot could show from either skin, because a later change of
  // attachment does not rebuild the cache.
  if (m_skin) sortSkin(m_skin);
  if (m_data->defaultSkin && m_data->defaultSkin != m_skin) sortSkin(m_data->defaultSkin);
  SortPathAttachment(c.target->attachment, slotBone);
  for (Bone* b : c.bones) SortBone(b);
  m_cache.push_back({Step::kPath, &c});
  for (Bone* b : c.bones) SortReset(b->children);
  for (Bone* b : c.bones) b->sorted = true;
}

void Skeleton::UpdateCache() {
  m_cache.clear();
  m_cacheReset.clear();
  for (Bone& b : bones) {
    // A skin-bound bone starts out flagged as sorted, so SortBone passes over it unless the worn
    // skin activates it below.
    b.sorted = b.data->skinRequired;
    b.active = !b.sorted;
  }
  if (m_skin) {
    for (int bi : m_skin->bones) {
      // Ancestors are activated too, since a bone cannot be placed without its parent's matrix.
      for (Bone* b = &bones[bi]; b; b = b->parent) {
        b->sorted = false;
        b->active = true;
      }
    }
  }
  const size_t total = ikConstraints.size() + transformConstraints.size() + pathConstraints.size();
  // Order values must be unique and run from 0 to total - 1: one match is queued per value, and a
  // value outside that range is never reached.
  for (size_t order = 0; order < total; ++order) {
    for (auto& c : ikConstraints)
      if (c.data->order == static_cast<int>(order)) { SortIk(c); goto next; }
    for (auto& c : transformConstraints)
      if (c.data->order == static_cast<int>(order)) { SortTransform(c); goto next; }
    for (auto& c : pathConstraints)
      if (c.data->order == static_cast<int>(order)) { SortPath(c); goto next; }
  next:;
  }
  // Adds the bones no constraint needed, and again those whose flags were reset by a constraint.
  for (Bone& b : bones) SortBone(&b);
}

void Skeleton::UpdateWorldTransform() {
  // This must precede the steps, because constraints may read these applied values before the bone
  // has a step of its own.
  for (Bone* b : m_cacheReset) {
    b->ax = b->x; b->ay = b->y; b->arotation = b->rotation; b->ascaleX = b->scaleX; b->ascaleY = b->scaleY;
    b->ashearX = b->shearX; b->ashearY = b->shearY;
    b->appliedValid = true;
  }
  for (const Step& s : m_cache) {
    switch (s.kind) {
      case Step::kBone: static_cast<Bone*>(s.item)->UpdateWorldTransform(); break;
      case Step::kIk: static_cast<IkConstraint*>(s.item)->Update(); break;
      case Step::kTransform: static_cast<TransformConstraint*>(s.item)->Update(); break;
      case Step::kPath: static_cast<PathConstraint*>(s.item)->Update(); break;
    }
  }
}

void Skeleton::SetToSetupPose() {
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
  for (Bone& b : bones) b.SetToSetupPose();
  for (auto& c : ikConstraints) {
    c.mix = c.data->mix; c.softness = c.data->softness; c.bendDirection = c.data->bendDirection;
    c.compress = c.data->compress; c.stretch = c.data->stretch;
  }
  for (auto& c : transformConstraints) {
    c.rotateMix = c.data->rotateMix; c.translateMix = c.data->translateMix;
    c.scaleMix = c.data->scaleMix; c.shearMix = c.data->shearMix;
  }
  for (auto& c : pathConstraints) {
    c.position = c.data->position; c.spacing = c.data->spacing;
    c.rotateMix = c.data->rotateMix; c.translateMix = c.data->translateMix;
  }
}

void Skeleton::SetSlotsToSetupPose() {
  for (size_t i = 0; i < slots.size(); ++i) {
    drawOrder[i] = &slots[i];
    slots[i].SetToSetupPose();
  }
}

void Skeleton::SetSkin(Skin* skin) {
  if (skin == m_skin) return;
  if (skin) {
    if (m_skin) {
      // Attachments of the old skin that the new skin also names are swapped in.
      for (const auto& e : m_skin->Entries()) {
        Slot& s = slots[e.slot];
        // Only slots still showing the old skin's own attachment are changed; one set from
        // elsewhere stays.
        if (s.attachment == e.attachment.get()) {
          if (Attachment* a = skin->GetAttachment(e.slot, e.name)) s.SetAttachment(a);
        }
      }
    } else {
      for (Slot& s : slots) {
        if (s.data->attachmentName.empty()) continue;
        if (Attachment* a = skin->GetAttachment(s.data->index, s.data->attachmentName)) s.SetAttachment(a);
      }
    }
  }
  m_skin = skin;
  // The new skin may switch bones and constraints on or off, so the step list has to be rebuilt.
  UpdateCache();
}

bool Skeleton::SetSkin(std::string_view name) {
  Skin* s = m_data->FindSkin(name);
  if (!s) return false;
  SetSkin(s);
  return true;
}

Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
  if (m_skin)
    if (Attachment* a = m_skin->GetAttachment(slot, name)) return a;
  return m_data->defaultSkin ? m_data->defaultSkin->GetAttachment(slot, name) : nullptr;
}

bool Skeleton::SetAttachment(std::string_view slotName, const std::string& name) {
  Slot* s = FindSlot(slotName);
  if (!s) return false;
  if (name.empty()) {
    s->SetAttachment(nullptr);
    return true;
  }
  Attachment* a = GetAttachment(s->data->index, name);
  if (!a) return false;
  s->SetAttachment(a);
  return true;
}

Bone* Skeleton::FindBone(std::string_view name) {
  int i = m_data->FindBone(name);
  return i < 0 ? nullptr : &bones[i];
}
Slot* Skeleton::FindSlot(std::string_view name) {
  int i = m_data->FindSlot(name);
  return i < 0 ? nullptr : &slots[i];
}
IkConstraint* Skeleton::FindIk(std::string_view name) {
  int i = m_data->FindIk(name);
  return i < 0 ? nullptr : &ikConstraints[i];
}
TransformConstraint* Skeleton::FindTransform(std::string_view name) {
  int i = m_data->FindTransform(name);
  return i < 0 ? nullptr : &transformConstraints[i];
}
PathConstraint* Skeleton::FindPath(std::string_view name) {
  int i = m_data->FindPath(name);
  return i < 0 ? nullptr : &pathConstraints[i];
}

}  // namespace skeleton
