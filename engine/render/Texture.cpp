#include "engine/render/Texture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "engine/core/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {
RenderTexture*& Active() {
  static RenderTexture* a = nullptr;
  return a;
}
}  // namespace

namespace {
// Live textures, for memory reports; textures may be made off the main thread.
std::mutex& LiveMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const Texture*>& Live() {
  static auto* live = new std::unordered_set<const Texture*>;
  return *live;
}
}  // namespace

Texture::Texture() {
  std::lock_guard lock(LiveMutex());
  Live().insert(this);
}

Texture::~Texture() {
  ReleaseGpu();
  std::lock_guard lock(LiveMutex());
  Live().erase(this);
}

size_t Texture::LiveBytes() {
  std::lock_guard lock(LiveMutex());
  size_t bytes = 0;
  for (const Texture* t : Live()) bytes += t->MemoryBytes();
  return bytes;
}

gfx::Handle Texture::NativeHandle() { return m_handle; }

void Texture::ReleaseGpu() {
  gfx::Device* d = gfx::Device::Get();
  if (m_handle && d && d->serial() == m_owner) d->DestroyTexture(m_handle);
  m_handle = 0;
  m_owner = 0;
}

void Texture::ApplySampling(bool mipmaps) {
  gfx::Device::Get()->SetSampling(m_handle, m_filter, m_wrapU, m_wrapV, mipmaps);
  m_samplingDirty = false;
}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipmaps)
    : m_format(format), m_mipmaps(mipmaps) {
  m_width = std::max(width, 1);
  m_height = std::max(height, 1);
  m_image.width = m_width;
  m_image.height = m_height;
  m_image.channels = format == TextureFormat::Alpha8 ? 1 : 4;
  m_image.pixels.assign(static_cast<size_t>(m_width) * m_height * m_image.channels, 0);
}

std::shared_ptr<Texture2D> Texture2D::FromImage(Image image, bool mipmaps) {
  if (image.empty()) return nullptr;
  auto t = std::make_shared<Texture2D>(image.width, image.height,
                                       image.channels == 1 ? TextureFormat::Alpha8 : TextureFormat::RGBA32, mipmaps);
  t->m_image = std::move(image);
  return t;
}

std::shared_ptr<Texture2D> Texture2D::LoadImage(const uint8_t* data, size_t size, std::string* error, bool mipmaps) {
  Image img;
  if (!DecodeImage(data, size, &img, error)) return nullptr;
  return FromImage(std::move(img), mipmaps);
}

std::shared_ptr<Texture2D> Texture2D::LoadFile(const std::string& path, std::string* error, bool mipmaps) {
  Image img;
  if (!LoadImageFile(path, &img, error)) return nullptr;
  auto t = FromImage(std::move(img), mipmaps);
  t->SetName(path);
  return t;
}

const std::shared_ptr<Texture2D>& Texture2D::white() {
  static std::shared_ptr<Texture2D>* w = [] {
    auto t = std::make_shared<Texture2D>(4, 4);
    std::fill(t->m_image.pixels.begin(), t->m_image.pixels.end(), 255);
    t->SetName("white");
    return new std::shared_ptr<Texture2D>(t);
  }();
  return *w;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  x = std::clamp(x, 0, m_width - 1);
  y = std::clamp(y, 0, m_height - 1);
  const uint8_t* p = m_image.At(x, y);
  if (m_image.channels == 1) return Color32{255, 255, 255, p[0]};
  return Color32{p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  uint8_t* p = m_image.At(x, y);
  if (m_image.channels == 1) {
    p[0] = c.a;
  } else {
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
}

void Texture2D::SetPixels32(const Color32* colors, int count) {
  int n = std::min(count, m_width * m_height);
  for (int i = 0; i < n; ++i) SetPixel32(i % m_width, i / m_width, colors[i]);
}

void Texture2D::ReadPixels(int x, int y, int w, int h, int destX, int destY) {
  gfx::Device* d = gfx::Device::Get();
  if (!d || w <= 0 || h <= 0) return;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  d->BindTarget(RenderTexture::active() ? RenderTexture::active()->Framebuffer() : 0);
  d->ReadPixels(x, y, w, h, px.data());
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const uint8_t* s = &px[(static_cast<size_t>(j) * w + i) * 4];
      SetPixel32(destX + i, destY + j, Color32{s[0], s[1], s[2], s[3]});
    }
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  std::vector<uint8_t> out;
  std::string err;
  if (!EncodePNG(m_image, &out, &err)) Log::Error(err);
  return out;
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
  Image rgba = m_image;
  if (rgba.channels == 1) {
    rgba.channels = 4;
    rgba.pixels.resize(static_cast<size_t>(m_width) * m_height * 4);
    for (size_t i = 0; i < static_cast<size_t>(m_width) * m_height; ++i) {
      uint8_t a = m_image.pixels[i];
      rgba.pixels[i * 4] = rgba.pixels[i * 4 + 1] = rgba.pixels[i * 4 + 2] = 255;
      rgba.pixels[i * 4 + 3] = a;
    }
  }
  std::vector<uint8_t> out;
  std::string err;
  if (!EncodeJPEG(rgba, quality, &out, &err)) Log::Error(err);
  return out;
}

gfx::Handle Texture2D::NativeHandle() {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return 0;
  if (m_owner != d->serial()) m_handle = 0, m_dirty = true, m_samplingDirty = true;
  gfx::PixelFormat fmt = m_image.channels == 1 ? gfx::PixelFormat::Alpha8 : gfx::PixelFormat::RGBA8;
  if (!m_handle) {
    m_handle = d->CreateTexture(m_width, m_height, fmt, m_image.pixels.data());
    m_owner = d->serial();
    m_dirty = false;
    if (m_mipmaps) d->GenerateMipmaps(m_handle);
    m_samplingDirty = true;
  } else if (m_dirty) {
    d->UpdateTexture(m_handle, m_width, m_height, fmt, m_image.pixels.data());
    if (m_mipmaps) d->GenerateMipmaps(m_handle);
    m_dirty = false;
  }
  if (m_samplingDirty) ApplySampling(m_mipmaps);
  return m_handle;
}

RenderTexture::RenderTexture(int width, int height, int depthBits) : m_depthBits(depthBits > 0 ? 24 : 0) {
  m_width = std::clamp(width, 1, kMaxImageSide);
  m_height = std::clamp(height, 1, kMaxImageSide);
}

RenderTexture::~RenderTexture() {
  if (Active() == this) Active() = nullptr;
  ReleaseGpu();
}

void RenderTexture::Resize(int width, int height) {
  ReleaseGpu();
  Renderer::InvalidateAllDraws();  // sprites on it rebuild their corners
  m_width = std::clamp(width, 1, kMaxImageSide);
  m_height = std::clamp(height, 1, kMaxImageSide);
}

void RenderTexture::Create() {
  gfx::Device* d = gfx::Device::Get();
  // A new target starts transparent black, not with whatever memory held.
  std::vector<uint8_t> zeros(static_cast<size_t>(m_width) * m_height * 4, 0);
  m_handle = d->CreateTexture(m_width, m_height, gfx::PixelFormat::RGBA8, zeros.data());
  m_owner = d->serial();
  ApplySampling(false);
  m_target = d->CreateTarget(m_handle, m_width, m_height, m_depthBits > 0);
}

gfx::Handle RenderTexture::NativeHandle() {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return 0;
  if (m_owner != d->serial()) m_handle = 0, m_target = {};
  if (!m_handle) Create();
  if (m_samplingDirty) ApplySampling(false);
  return m_handle;
}

gfx::Handle RenderTexture::Framebuffer() {
  NativeHandle();
  return m_target.framebuffer;
}

void RenderTexture::ReleaseGpu() {
  gfx::Device* d = gfx::Device::Get();
  if (d && d->serial() == m_owner) d->DestroyTarget(m_target);
  m_target = {};
  Texture::ReleaseGpu();
}

Image RenderTexture::ReadBack() {
  Image img;
  gfx::Device* d = gfx::Device::Get();
  if (!d) return img;
  img.width = m_width;
  img.height = m_height;
  img.channels = 4;
  img.pixels.resize(static_cast<size_t>(m_width) * m_height * 4);
  d->BindTarget(Framebuffer());
  d->ReadPixels(0, 0, m_width, m_height, img.pixels.data());
  return img;
}

bool RenderTexture::SaveToFile(const std::string& path, std::string* error) {
  Image img = ReadBack();
  if (img.empty()) {
    if (error) *error = "[RenderTexture] no device to read from";
    return false;
  }
  return SaveImageFile(img, path, error);
}

RenderTexture* RenderTexture::active() { return Active(); }
void RenderTexture::SetActive(RenderTexture* rt) { Active() = rt; }

}  // namespace engine
