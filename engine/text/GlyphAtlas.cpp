#include "engine/text/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace engine::text {
namespace {
constexpr int kInitialSize = 512;
constexpr int kMaxSize = 4096;
constexpr int kSolid = 4;  // solid block in the corner
}  // namespace

GlyphAtlas::GlyphAtlas() { Reset(); }

void GlyphAtlas::Reset() {
  m_width = m_height = kInitialSize;
  m_invW = 1.0f / m_width, m_invH = 1.0f / m_height;
  m_pixels.width = m_width, m_pixels.height = m_height, m_pixels.channels = 4;
  m_pixels.pixels.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
  for (int y = 0; y < kSolid; ++y)
    for (int x = 0; x < kSolid; ++x) std::memset(m_pixels.At(x, y), 255, 4);
  m_shelves.clear();
  m_nextShelfY = 0;
  // The solid block sits on the first shelf.
  m_shelves.push_back({0, kSolid + 1, kSolid + 1});
  m_nextShelfY = kSolid + 1;
  m_texture.reset();
  ++m_version;
  ++m_generation;
  m_dirty = true;
}

bool GlyphAtlas::Allocate(int w, int h, AtlasRect& out) {
  if (w <= 0 || h <= 0 || w + 1 > kMaxSize || h + 1 > kMaxSize) return false;
  const int gw = w + 1, gh = h + 1;
  for (;;) {
    // Best shelf: the lowest one tall enough, not much taller than needed.
    Shelf* best = nullptr;
    for (Shelf& s : m_shelves)
      if (s.height >= gh && s.height <= gh + gh / 2 + 2 && s.x + gw <= m_width && (!best || s.height < best->height))
        best = &s;
    if (best) {
      out = {static_cast<uint16_t>(best->x), static_cast<uint16_t>(best->y), static_cast<uint16_t>(w),
             static_cast<uint16_t>(h)};
      best->x += gw;
      return true;
    }
    if (m_nextShelfY + gh <= m_height && gw <= m_width) {
      m_shelves.push_back({m_nextShelfY, gh, 0});
      m_nextShelfY += gh;
      continue;
    }
    if (!Grow()) return false;
  }
}

bool GlyphAtlas::Grow() {
  int nw = m_width, nh = m_height;
  if (nh < kMaxSize && nh <= nw) nh *= 2;
  else if (nw < kMaxSize) nw *= 2;
  else if (nh < kMaxSize) nh *= 2;
  else {
    Log::Warning("[Text] the glyph atlas is full (4096 x 4096); new glyphs are not drawn");
    return false;
  }
  Image grown;
  grown.width = nw, grown.height = nh, grown.channels = 4;
  grown.pixels.assign(static_cast<size_t>(nw) * nh * 4, 0);
  for (int y = 0; y < m_height; ++y) std::memcpy(grown.At(0, y), m_pixels.At(0, y), static_cast<size_t>(m_width) * 4);
  m_pixels = std::move(grown);
  m_width = nw, m_height = nh;
  m_invW = 1.0f / m_width, m_invH = 1.0f / m_height;
  // A texture of the new size is made on next use; the old one stays alive
  // until the end of the frame for draw entries that already point at it.
  if (m_texture) {
    if (m_retiredFrame != Time::frameCount()) m_retired.clear();
    m_retired.push_back(std::move(m_texture));
    m_retiredFrame = Time::frameCount();
  }
  ++m_version;
  m_dirty = true;
  return true;
}

void GlyphAtlas::WriteAlpha(const AtlasRect& r, const uint8_t* rows, int pitch) {
  for (int row = 0; row < r.h; ++row) {
    const uint8_t* src = rows + static_cast<ptrdiff_t>(row) * pitch;
    uint8_t* dst = m_pixels.At(r.x, r.y + r.h - 1 - row);
    for (int x = 0; x < r.w; ++x) {
      dst[0] = dst[1] = dst[2] = 255;
      dst[3] = src[x];
      dst += 4;
    }
  }
  m_dirty = true;
}

void GlyphAtlas::WriteRGBA(const AtlasRect& r, const uint8_t* rows, int pitch) {
  for (int row = 0; row < r.h; ++row)
    std::memcpy(m_pixels.At(r.x, r.y + r.h - 1 - row), rows + static_cast<ptrdiff_t>(row) * pitch,
                static_cast<size_t>(r.w) * 4);
  m_dirty = true;
}

const std::shared_ptr<Texture2D>& GlyphAtlas::texture() {
  if (!m_retired.empty() && m_retiredFrame != Time::frameCount()) m_retired.clear();
  if (!m_texture) {
    m_texture = std::make_shared<Texture2D>(m_width, m_height, TextureFormat::RGBA32, false);
    m_texture->SetName("Text Glyph Atlas");
    m_texture->SetFilterMode(FilterMode::Bilinear);
    m_dirty = true;
  }
  if (m_dirty) Upload();
  return m_texture;
}

void GlyphAtlas::Upload() {
  Image& img = m_texture->mutableImage();
  if (img.width != m_width || img.height != m_height) img = m_pixels;
  else img.pixels = m_pixels.pixels;
  m_texture->Apply();
  m_dirty = false;
}

}  // namespace engine::text
