/*
 * Turns a posed skeleton into flat vertex and index arrays plus a list of batches, visiting the
 * slots once in draw order. A drawable slot has its triangles picked, its colours mixed and its
 * world positions computed, is clipped if a clip is open, and is then appended to the output,
 * where it extends the last batch or opens a new one. The clipper carries state from slot to slot,
 * so every way out of a slot, except the one that starts a clip, also reports that slot as ended.
 */
#include "lib/skeleton/SkeletonMesh.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lib/skeleton/Atlas.h"

namespace skeleton {
namespace {
const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
// Clamping comes before scaling so that a channel above 1 cannot spill into its neighbour's byte
// in PackColor. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
uint32_t Byte(float v) { return static_cast<uint32_t>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); }
}  // namespace

uint32_t PackColor(float r, float g, float b, float a) { return Byte(r) | Byte(g) << 8 | Byte(b) << 16 | Byte(a) << 24; }

void SkeletonMesh::Clear() {
  vertexCount = 0;
  indexCount = 0;
  batches.clear();
}

namespace {
// Returns where the new elements go, growing the vector only if it is too short. Growth may move
// the storage, so a pointer from an earlier call on the same vector must not be used after a later
// one.
template <class T>
T* Reserve(std::vector<T>& v, size_t used, size_t more) {
  if (v.size() < used + more) v.resize(used + more);
  return v.data() + used;
}
}  // namespace

void SkeletonMeshBuilder::Build(const Skeleton& sk, SkeletonMesh& out, const MeshOptions& opt) {
  out.Clear();
  const Color& skc = sk.color;
  for (const Slot* slot : sk.drawOrder) {
    const Attachment* a = slot->attachment;
    if (!slot->bone->active) {
      m_clipper.ClipEnd(*slot);
      continue;
    }
    if (!a) {
      m_clipper.ClipEnd(*slot);
      continue;
    }
    const float* uvs = nullptr;
    const uint16_t* tris = nullptr;
    size_t vertexCount = 0, triCount = 0;
    const Color* ac = nullptr;
    const AtlasRegion* region = nullptr;
    if (a->type == AttachmentType::Region) {
      const auto& r = static_cast<const RegionAttachment&>(*a);
      uvs = r.uvs;
      tris = kQuad;
      vertexCount = 4;
      triCount = 2;
      ac = &r.color;
      region = r.region;
    } else if (a->type == AttachmentType::Mesh) {
      const auto& m = static_cast<const MeshAttachment&>(*a);
      uvs = m.uvs.data();
      tris = m.triangles.data();
      // worldVerticesLength counts floats, two per vertex, so a length of 6 means 3 vertices.
      vertexCount = m.worldVerticesLength / 2;
      triCount = m.triangles.size() / 3;
      ac = &m.color;
      region = m.region;
    } else if (a->type == AttachmentType::Clipping) {
      m_clipper.ClipStart(*slot, static_cast<const ClippingAttachment&>(*a));
      continue;
    } else {
      m_clipper.ClipEnd(*slot);
      continue;
    }
    const float alpha = skc.a * slot->color.a * ac->a;
    if (alpha == 0 || triCount == 0) {
      m_clipper.ClipEnd(*slot);
      continue;
    }
    float r = skc.r * slot->color.r * ac->r, g = skc.g * slot->color.g * ac->g, b = skc.b * slot->color.b * ac->b;
    // Multiplying the floats before packing means each channel is rounded once: red 0.5 at alpha
    // 0.5 becomes 0.25 and packs as 64.
    if (opt.premultipliedAlpha) {
      r *= alpha;
      g *= alpha;
      b *= alpha;
    }
    const uint32_t color = PackColor(r, g, b, alpha);
    uint32_t dark = 0;
    if (opt.tintBlack) {
      const Color& d = slot->darkColor;
      const float da = opt.premultipliedAlpha ? alpha : 1.f;
      dark = slot->hasDarkColor ? PackColor(d.r * da, d.g * da, d.b * da, opt.premultipliedAlpha ? 1.f : 0.f)
                                : PackColor(0, 0, 0, opt.premultipliedAlpha ? 1.f : 0.f);
    }
    // World positions go straight into the output unless they are clipped first.
    const bool clipping = m_clipper.IsClipping();
    float* worldOut;
    const uint32_t base = static_cast<uint32_t>(out.vertexCount);
    // Clipping changes the number of vertices, so the unclipped positions go to scratch storage
    // and output space is reserved once the clipped count is known.
    if (clipping) {
      m_world.resize(vertexCount * 2);
      worldOut = m_world.data();
    } else {
      worldOut = Reserve(out.positions, base * 2, vertexCount * 2);
    }
    if (a->type == AttachmentType::Region)
      static_cast<const RegionAttachment&>(*a).ComputeWorldVertices(*slot->bone, worldOut, 0, 2);
    else
      static_cast<const MeshAttachment&>(*a).ComputeWorldVertices(*slot, 0, static_cast<int>(vertexCount * 2), worldOut, 0, 2);
    const float* xy = worldOut;
    const uint32_t* clippedTris = nullptr;
    size_t indexCount = triCount * 3;
    if (clipping) {
      m_clipper.ClipTriangles(xy, uvs, tris, triCount);
      xy = m_clipper.Vertices().data();
      uvs = m_clipper.UVs().data();
      vertexCount = m_clipper.Vertices().size() / 2;
      clippedTris = m_clipper.Triangles().data();
      indexCount = m_clipper.Triangles().size();
      if (indexCount == 0) {
        m_clipper.ClipEnd(*slot);
        continue;
      }
    }
    const AtlasPage* page = region ? region->page : nullptr;
    const BlendMode blend = slot->data->blendMode;
    // Only the last batch can be extended, because joining an earlier one would change the draw
    // order. Slots on pages A, B, A therefore give three batches.
    if (out.batches.empty() || out.batches.back().page != page || out.batches.back().blend != blend)
      out.batches.push_back({page, blend, static_cast<uint32_t>(out.indexCount), 0});
    if (clipping) std::copy(xy, xy + vertexCount * 2, Reserve(out.positions, base * 2, vertexCount * 2));
    std::copy(uvs, uvs + vertexCount * 2, Reserve(out.uvs, base * 2, vertexCount * 2));
    std::fill_n(Reserve(out.colors, base, vertexCount), vertexCount, color);
    if (opt.tintBlack) std::fill_n(Reserve(out.darkColors, base, vertexCount), vertexCount, dark);
    const size_t first = out.indexCount;
    uint32_t* __restrict dst = Reserve(out.indices, first, indexCount);
    if (clippedTris) {
      const uint32_t* __restrict src = clippedTris;
      for (size_t i = 0; i < indexCount; ++i) dst[i] = base + src[i];
    } else {
      const uint16_t* __restrict src = tris;
      size_t i = 0;
#ifdef __SSE2__
      // Eight 16-bit indices widened and rebased per step.
      const __m128i zero = _mm_setzero_si128(), vbase = _mm_set1_epi32(static_cast<int>(base));
      // Interleaving with zero widens the indices as unsigned, so values above 32767 stay
      // positive. With 30 indices this loop runs three times and leaves 6 for the scalar loop
      // below; a quad's 6 never enter it.
      for (; i + 8 <= indexCount; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi32(_mm_unpacklo_epi16(v, zero), vbase));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_add_epi32(_mm_unpackhi_epi16(v, zero), vbase));
      }
#endif
      for (; i < indexCount; ++i) dst[i] = base + src[i];
    }
    // The counts move only now, since base and first had to keep naming the start of this slot's
    // data while the arrays were filled.
    out.vertexCount += vertexCount;
    out.indexCount += indexCount;
    out.batches.back().indexCount += static_cast<uint32_t>(indexCount);
    m_clipper.ClipEnd(*slot);
  }
  // Ends a clip still open after the last slot; the clipper outlives this call and would otherwise
  // carry it into the next one.
  m_clipper.ClipEnd();
}

}  // namespace skeleton
