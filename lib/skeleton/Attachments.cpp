#include "lib/skeleton/Attachments.h"

#include <atomic>
#include <cmath>

#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/MathUtil.h"
#include "lib/skeleton/Skeleton.h"

namespace skeleton {
namespace {
std::atomic<int> g_nextVertexId{1};
}

VertexAttachment::VertexAttachment(AttachmentType t, std::string n) : Attachment(t, std::move(n)), id(g_nextVertexId++) {}

void VertexAttachment::ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int offset, int stride) const {
  const int end = offset + (count >> 1) * stride;
  const std::vector<float>& deform = slot.deform;
  if (bones.empty()) {
    const float* v = deform.empty() ? vertices.data() : deform.data();
    const Bone& bone = *slot.bone;
    const float x = bone.worldX, y = bone.worldY, a = bone.a, b = bone.b, c = bone.c, d = bone.d;
    for (int i = start, w = offset; w < end; i += 2, w += stride) {
      const float vx = v[i], vy = v[i + 1];
      out[w] = vx * a + vy * b + x;
      out[w + 1] = vx * c + vy * d + y;
    }
    return;
  }
  int v = 0, skip = 0;
  for (int i = 0; i < start; i += 2) {
    const int n = bones[v];
    v += n + 1;
    skip += n;
  }
  const Bone* skBones = slot.bone->skeleton->bones.data();
  const float* verts = vertices.data();
  if (deform.empty()) {
    for (int w = offset, b = skip * 3; w < end; w += stride) {
      float wx = 0, wy = 0;
      int n = bones[v++];
      n += v;
      for (; v < n; ++v, b += 3) {
        const Bone& bone = skBones[bones[v]];
        const float vx = verts[b], vy = verts[b + 1], weight = verts[b + 2];
        wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
        wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
      }
      out[w] = wx;
      out[w + 1] = wy;
    }
  } else {
    const float* df = deform.data();
    for (int w = offset, b = skip * 3, f = skip << 1; w < end; w += stride) {
      float wx = 0, wy = 0;
      int n = bones[v++];
      n += v;
      for (; v < n; ++v, b += 3, f += 2) {
        const Bone& bone = skBones[bones[v]];
        const float vx = verts[b] + df[f], vy = verts[b + 1] + df[f + 1], weight = verts[b + 2];
        wx += (vx * bone.a + vy * bone.b + bone.worldX) * weight;
        wy += (vx * bone.c + vy * bone.d + bone.worldY) * weight;
      }
      out[w] = wx;
      out[w + 1] = wy;
    }
  }
}

void VertexAttachment::CopyTo(VertexAttachment& to) const {
  to.bones = bones;
  to.vertices = vertices;
  to.worldVerticesLength = worldVerticesLength;
  to.deformAttachment = deformAttachment == this ? &to : deformAttachment;
}

std::shared_ptr<Attachment> RegionAttachment::Copy() const {
  auto c = std::make_shared<RegionAttachment>(*this);
  return c;
}

void RegionAttachment::SetRegion(const AtlasRegion* r) {
  region = r;
  if (!r) return;
  if (r->rotate) {
    const float pts[8] = {r->u2, r->v2, r->u, r->v2, r->u, r->v, r->u2, r->v};
    std::copy(pts, pts + 8, uvs);
  } else {
    const float pts[8] = {r->u, r->v2, r->u, r->v, r->u2, r->v, r->u2, r->v2};
    std::copy(pts, pts + 8, uvs);
  }
  UpdateOffset();
}

void RegionAttachment::UpdateOffset() {
  // Whitespace stripped by the packer is put back through the region's offset.
  const float ow = region && region->originalWidth ? static_cast<float>(region->originalWidth) : width;
  const float oh = region && region->originalHeight ? static_cast<float>(region->originalHeight) : height;
  const float rw = region ? static_cast<float>(region->width) : width, rh = region ? static_cast<float>(region->height) : height;
  const float rox = region ? region->offsetX : 0, roy = region ? region->offsetY : 0;
  const float regionScaleX = ow != 0 ? width / ow * scaleX : 0, regionScaleY = oh != 0 ? height / oh * scaleY : 0;
  const float localX = -width / 2 * scaleX + rox * regionScaleX, localY = -height / 2 * scaleY + roy * regionScaleY;
  const float localX2 = localX + rw * regionScaleX, localY2 = localY + rh * regionScaleY;
  const float cs = CosDeg(rotation), sn = SinDeg(rotation);
  const float lxc = localX * cs + x, lxs = localX * sn, lyc = localY * cs + y, lys = localY * sn;
  const float lx2c = localX2 * cs + x, lx2s = localX2 * sn, ly2c = localY2 * cs + y, ly2s = localY2 * sn;
  offset[0] = lxc - lys;   offset[1] = lyc + lxs;    // bottom-left
  offset[2] = lxc - ly2s;  offset[3] = ly2c + lxs;   // top-left
  offset[4] = lx2c - ly2s; offset[5] = ly2c + lx2s;  // top-right
  offset[6] = lx2c - lys;  offset[7] = lyc + lx2s;   // bottom-right
}

void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, int o, int stride) const {
  const float x = bone.worldX, y = bone.worldY, a = bone.a, b = bone.b, c = bone.c, d = bone.d;
  for (int i = 0; i < 4; ++i, o += stride) {
    const float ox = offset[i * 2], oy = offset[i * 2 + 1];
    out[o] = ox * a + oy * b + x;
    out[o + 1] = ox * c + oy * d + y;
  }
}

std::shared_ptr<Attachment> MeshAttachment::Copy() const {
  if (parentMesh) return NewLinkedMesh();
  auto c = std::make_shared<MeshAttachment>(name);
  VertexAttachment::CopyTo(*c);
  c->path = path;
  c->color = color;
  c->region = region;
  c->regionUVs = regionUVs;
  c->uvs = uvs;
  c->triangles = triangles;
  c->edges = edges;
  c->hullLength = hullLength;
  c->width = width;
  c->height = height;
  return c;
}

std::shared_ptr<MeshAttachment> MeshAttachment::NewLinkedMesh() const {
  auto c = std::make_shared<MeshAttachment>(name);
  c->path = path;
  c->color = color;
  c->region = region;
  c->SetParentMesh(parentMesh ? parentMesh : this);
  c->deformAttachment = deformAttachment;
  c->UpdateUVs();
  return c;
}

void MeshAttachment::SetRegion(const AtlasRegion* r) {
  region = r;
  UpdateUVs();
}

void MeshAttachment::SetParentMesh(const MeshAttachment* parent) {
  parentMesh = parent;
  if (!parent) return;
  bones = parent->bones;
  vertices = parent->vertices;
  worldVerticesLength = parent->worldVerticesLength;
  regionUVs = parent->regionUVs;
  triangles = parent->triangles;
  hullLength = parent->hullLength;
  edges = parent->edges;
  width = parent->width;
  height = parent->height;
}

void MeshAttachment::UpdateUVs() {
  uvs.resize(regionUVs.size());
  const size_t n = regionUVs.size();
  if (!region) {
    for (size_t i = 0; i < n; ++i) uvs[i] = regionUVs[i];
    return;
  }
  const AtlasRegion& r = *region;
  float u = r.u, v = r.v;
  if (r.rotate) {
    const float texH = r.v2 != r.v ? r.width / (r.v2 - r.v) : 1, texW = r.u2 != r.u ? r.height / (r.u2 - r.u) : 1;
    u -= (r.originalHeight - r.offsetY - r.height) / texW;
    v -= (r.originalWidth - r.offsetX - r.width) / texH;
    const float w = r.originalHeight / texW, h = r.originalWidth / texH;
    for (size_t i = 0; i + 1 < n; i += 2) {
      uvs[i] = u + regionUVs[i + 1] * w;
      uvs[i + 1] = v + (1 - regionUVs[i]) * h;
    }
  } else {
    const float texW = r.u2 != r.u ? r.width / (r.u2 - r.u) : 1, texH = r.v2 != r.v ? r.height / (r.v2 - r.v) : 1;
    u -= r.offsetX / texW;
    v -= (r.originalHeight - r.offsetY - r.height) / texH;
    const float w = r.originalWidth / texW, h = r.originalHeight / texH;
    for (size_t i = 0; i + 1 < n; i += 2) {
      uvs[i] = u + regionUVs[i] * w;
      uvs[i + 1] = v + regionUVs[i + 1] * h;
    }
  }
}

std::shared_ptr<Attachment> BoundingBoxAttachment::Copy() const {
  auto c = std::make_shared<BoundingBoxAttachment>(name);
  CopyTo(*c);
  c->color = color;
  return c;
}

std::shared_ptr<Attachment> PathAttachment::Copy() const {
  auto c = std::make_shared<PathAttachment>(name);
  CopyTo(*c);
  c->lengths = lengths;
  c->closed = closed;
  c->constantSpeed = constantSpeed;
  c->color = color;
  return c;
}

std::shared_ptr<Attachment> PointAttachment::Copy() const { return std::make_shared<PointAttachment>(*this); }

void PointAttachment::ComputeWorldPosition(const Bone& bone, float& ox, float& oy) const {
  bone.LocalToWorld(x, y, ox, oy);
}

float PointAttachment::ComputeWorldRotation(const Bone& bone) const {
  const float cs = CosDeg(rotation), sn = SinDeg(rotation);
  const float wx = cs * bone.a + sn * bone.b, wy = cs * bone.c + sn * bone.d;
  return std::atan2(wy, wx) * kRadDeg;
}

std::shared_ptr<Attachment> ClippingAttachment::Copy() const {
  auto c = std::make_shared<ClippingAttachment>(name);
  CopyTo(*c);
  c->endSlot = endSlot;
  c->color = color;
  return c;
}

}  // namespace skeleton
