/*
 * Turns attachments into geometry: local vertices go through bone matrices to world space, and
 * atlas regions become quad corners and texture coordinates. Vertex attachments follow either the
 * slot's bone or a weighted set of bones, with the slot's deform mixed in. Region quads cache
 * their bone-space corners in UpdateOffset, and the per-frame transform only reads that cache, so
 * it has to be refreshed after a size, scale, rotation or position change. Meshes likewise keep
 * atlas UVs derived from regionUVs. World positions are only as current as the bones' world
 * transforms at the time of the call.
 */
#include "lib/skeleton/Attachments.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lib/skeleton/Atlas.h"
#include "lib/skeleton/MathUtil.h"
#include "lib/skeleton/Skeleton.h"

namespace skeleton {
namespace {
// Atomic, so attachments built on different threads still draw distinct ids.
std::atomic<int> g_nextVertexId{1};

#ifdef __SSE2__
// WeightedPair reads a to d with one 16-byte load and worldX, worldY as a pair, so these six
// floats must stay adjacent and in this order; moving them in Bone stops the build.
static_assert(offsetof(Bone, b) == offsetof(Bone, a) + 4 && offsetof(Bone, c) == offsetof(Bone, a) + 8 &&
              offsetof(Bone, d) == offsetof(Bone, a) + 12 && offsetof(Bone, worldX) == offsetof(Bone, a) + 16 &&
              offsetof(Bone, worldY) == offsetof(Bone, a) + 20);
// Two adjacent floats into the low lanes (and back), with no alignment needed.
inline __m128 LoadPair(const float* p) {
  // The double merely carries 64 bits and is never used in arithmetic; memcpy avoids breaking the
  // aliasing rules.
  double d;
  std::memcpy(&d, p, sizeof d);
  return _mm_castpd_ps(_mm_set_sd(d));
}
inline void StorePair(float* p, __m128 v) {
  const double d = _mm_cvtsd_f64(_mm_castps_pd(v));
  std::memcpy(p, &d, sizeof d);
}
// (x, y) of one bone's weighted vertex p = (vx, vy, weight) in the low two
// lanes: ((vx * a + vy * b + worldX) * weight, (vx * c + vy * d + worldY) * weight),
// the same operations in the same order as the scalar form.
inline __m128 WeightedPair(const Bone& bone, const float* p) {
  const __m128 m = _mm_loadu_ps(&bone.a);                                                // a b c d
  const __m128 xy = LoadPair(p);                                                        // vx vy
  const __m128 prod = _mm_mul_ps(m, _mm_movelh_ps(xy, xy));                             // vx*a vy*b vx*c vy*d
  const __m128 lin = _mm_add_ps(_mm_shuffle_ps(prod, prod, _MM_SHUFFLE(2, 0, 2, 0)),  // vx*a vx*c
                                _mm_shuffle_ps(prod, prod, _MM_SHUFFLE(3, 1, 3, 1))); // vy*b vy*d
  const __m128 t = LoadPair(&bone.worldX);
  return _mm_mul_ps(_mm_add_ps(lin, t), _mm_set1_ps(p[2]));
}
#endif
}  // namespace

VertexAttachment::VertexAttachment(AttachmentType t, std::string n) : Attachment(t, std::move(n)), id(g_nextVertexId++) {}

// start and count are in floats, two per vertex, while offset and stride index out. Only two
// floats per stride are written, leaving room for other vertex data: count 8, offset 0 and stride
// 5 write at 0, 5, 10 and 15.
void VertexAttachment::ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int offset, int stride) const {
  const int end = offset + (count >> 1) * stride;
  const std::vector<float>& deform = slot.deform;
  if (bones.empty()) {
    // For unweighted vertices deform holds full positions and replaces the vertices; in the
    // weighted case below it holds offsets that are added.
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
  // bones stores, per vertex, an influence count and then that many bone indices; vertices stores
  // x, y, weight per influence. To reach start, v skips ints and skip counts influences: with
  // bones {2, 4, 7, 1, 3} and start 2, v becomes 3 and skip 2, so reading begins at vertices[6].
  int v = 0, skip = 0;
  for (int i = 0; i < start; i += 2) {
    const int n = bones[v];
    v += n + 1;
    skip += n;
  }
  const Bone* skBones = slot.bone->skeleton->bones.data();
  // __restrict promises that out overlaps neither bones nor vertices; a caller must not transform
  // in place.
  const int* __restrict boneIdx = bones.data();
  const float* __restrict verts = vertices.data();
  float* __restrict dst = out;
  if (deform.empty()) {
    // Walks bone indices, weighted vertices and output by pointer; two-bone
    // vertices (the common case) take a straight-line path.
    const int* __restrict bi = boneIdx + v;
    const float* __restrict p = verts + skip * 3;
    float* __restrict o = dst + offset;
    for (int k = count >> 1; k > 0; --k, o += stride) {
      const int n = *bi;
      if (n == 2) {
        const Bone& b0 = skBones[bi[1]];
        const Bone& b1 = skBones[bi[2]];
#ifdef __SSE2__
        StorePair(o, _mm_add_ps(WeightedPair(b0, p), WeightedPair(b1, p + 3)));
#else
        o[0] = (p[0] * b0.a + p[1] * b0.b + b0.worldX) * p[2] + (p[3] * b1.a + p[4] * b1.b + b1.worldX) * p[5];
        o[1] = (p[0] * b0.c + p[1] * b0.d + b0.worldY) * p[2] + (p[3] * b1.c + p[4] * b1.d + b1.worldY) * p[5];
#endif
        // A two-bone vertex takes one count plus two indices, and two x, y, weight triples.
        bi += 3;
        p += 6;
        continue;
      }
      // Weights are applied as stored, without normalising, and a vertex with no influences ends
      // up at (0, 0).
      float wx = 0, wy = 0;
      const int* last = bi + 1 + n;
      for (++bi; bi < last; ++bi, p += 3) {
        const Bone& bone = skBones[*bi];
        wx += (p[0] * bone.a + p[1] * bone.b + bone.worldX) * p[2];
        wy += (p[0] * bone.c + p[1] * bone.d + bone.worldY) * p[2];
      }
      o[0] = wx;
      o[1] = wy;
    }
  } else {
    const float* df = deform.data();
    // deform has two floats per influence against three in vertices, hence the separate index f.
    // The offset is added before the bone transform, so it acts in each bone's own space.
    for (int w = offset, b = skip * 3, f = skip << 1; w < end; w += stride) {
      float wx = 0, wy = 0;
      int n = bones[v++];
      // v is already past the count, so this turns n from a count into the end index.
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
  // A source that refers to itself must yield a copy that refers to itself; a link to another
  // attachment is kept.
  to.deformAttachment = deformAttachment == this ? &to : deformAttachment;
}

std::shared_ptr<Attachment> RegionAttachment::Copy() const {
  auto c = std::make_shared<RegionAttachment>(*this);
  return c;
}

// Corner order is bottom-left, top-left, top-right, bottom-right, as in UpdateOffset, and v2 is
// the lower edge. For a rotated region each corner takes the UV its predecessor has unrotated, so
// bottom-left gets (u2, v2). A null region leaves UVs and corners as they were.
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
  // Scales from original image pixels to attachment units. With width 100, originalWidth 50,
  // region width 40, offsetX 5 and scaleX 1 the scale is 2, so the quad runs from -50 + 10 = -40
  // to -40 + 80 = 40. A zero original size gives scale 0 rather than a division by zero.
  const float regionScaleX = ow != 0 ? width / ow * scaleX : 0, regionScaleY = oh != 0 ? height / oh * scaleY : 0;
  const float localX = -width / 2 * scaleX + rox * regionScaleX, localY = -height / 2 * scaleY + roy * regionScaleY;
  const float localX2 = localX + rw * regionScaleX, localY2 = localY + rh * regionScaleY;
  const float cs = CosDeg(rotation), sn = SinDeg(rotation);
  // x and y are folded into the cosine terms because each corner coordinate below uses exactly one
  // of those, adding the translation once.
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
  // Copying a linked mesh keeps it linked to the same parent instead of making it a standalone
  // mesh.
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
  // Links to the existing parent when there is one, so linking a linked mesh doesn't build a
  // chain. UpdateUVs has to follow, as regionUVs come from the parent.
  c->SetParentMesh(parentMesh ? parentMesh : this);
  c->deformAttachment = deformAttachment;
  c->UpdateUVs();
  return c;
}

void MeshAttachment::SetRegion(const AtlasRegion* r) {
  region = r;
  UpdateUVs();
}

// Geometry is copied, so later changes to the parent don't carry over. uvs are not recomputed
// here, and a null parent only drops the link.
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
    // Dividing the packed extent by its UV span recovers the page size in pixels; the 1 avoids
    // dividing by an empty span. Rotated, the span along u covers the image's height.
    const float texH = r.v2 != r.v ? r.width / (r.v2 - r.v) : 1, texW = r.u2 != r.u ? r.height / (r.u2 - r.u) : 1;
    u -= (r.originalHeight - r.offsetY - r.height) / texW;
    v -= (r.originalWidth - r.offsetX - r.width) / texH;
    const float w = r.originalHeight / texW, h = r.originalWidth / texH;
    for (size_t i = 0; i + 1 < n; i += 2) {
      // Axes swap: image v runs along atlas u, and image u runs backwards along atlas v. Image
      // corner (0, 0) lands on (u, v + h), matching the rotated top-left in SetRegion.
      uvs[i] = u + regionUVs[i + 1] * w;
      uvs[i + 1] = v + (1 - regionUVs[i]) * h;
    }
  } else {
    const float texW = r.u2 != r.u ? r.width / (r.u2 - r.u) : 1, texH = r.v2 != r.v ? r.height / (r.v2 - r.v) : 1;
    // Widens the packed rectangle back to the unstripped image, which regionUVs refer to. On a 256
    // wide page with x 64, width 32, offsetX 8 and originalWidth 48, u is 56/256 and w is 48/256,
    // so 0.5 maps to pixel 80.
    u -= r.offsetX / texW;
    // offsetY counts from the bottom, so the stripped space above the image is what remains of the
    // original height.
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

// Transforms the direction without the bone's translation, so scale, shear and mirroring count.
// Rotation 0 gives the angle of (a, c), the bone's x axis, in degrees from -180 to 180.
float PointAttachment::ComputeWorldRotation(const Bone& bone) const {
  const float cs = CosDeg(rotation), sn = SinDeg(rotation);
  const float wx = cs * bone.a + sn * bone.b, wy = cs * bone.c + sn * bone.d;
  return std::atan2(wy, wx) * kRadDeg;
}

// As in the other vertex attachment copies, CopyTo covers only the vertex data, so a field added
// to the class has to be copied here by hand.
std::shared_ptr<Attachment> ClippingAttachment::Copy() const {
  auto c = std::make_shared<ClippingAttachment>(name);
  CopyTo(*c);
  c->endSlot = endSlot;
  c->color = color;
  return c;
}

}  // namespace skeleton
