#pragma once
// GPU textures: Texture2D (pixels kept on the CPU side until Apply uploads
// them) and RenderTexture (a colour texture plus optional depth-stencil, used
// as a camera target and sampled like any texture). GL objects are made on
// first use, so textures can be built before the device exists.
#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "engine/render/GfxDevice.h"
#include "engine/render/Image.h"

namespace engine {

using gfx::FilterMode;
using gfx::WrapMode;

enum class TextureFormat { RGBA32, Alpha8 };

class Texture : public Object {
 public:
  Texture();
  ~Texture() override;
  // Pixel bytes held by all live textures (memory reports).
  static size_t LiveBytes();
  // Pixel bytes this texture holds: its CPU pixels, or the target's RGBA.
  virtual size_t MemoryBytes() const { return static_cast<size_t>(m_width) * m_height * 4; }
  const char* TypeName() const override { return "Texture"; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  FilterMode filterMode() const { return m_filter; }
  void SetFilterMode(FilterMode f) { m_filter = f, m_samplingDirty = true; }
  WrapMode wrapModeU() const { return m_wrapU; }
  WrapMode wrapModeV() const { return m_wrapV; }
  void SetWrapMode(WrapMode w) { m_wrapU = m_wrapV = w, m_samplingDirty = true; }
  void SetWrapModeUV(WrapMode u, WrapMode v) { m_wrapU = u, m_wrapV = v, m_samplingDirty = true; }
  // The GL texture, uploading pending pixels first; 0 without a device.
  virtual gfx::Handle NativeHandle();
  // Drops GL objects (after the device was replaced); they are remade on next use.
  virtual void ReleaseGpu();

 protected:
  void ApplySampling(bool mipmaps);
  int m_width = 0, m_height = 0;
  FilterMode m_filter = FilterMode::Bilinear;
  WrapMode m_wrapU = WrapMode::Clamp, m_wrapV = WrapMode::Clamp;
  bool m_samplingDirty = true;
  gfx::Handle m_handle = 0;
  uint64_t m_owner = 0;  // serial of the device that made the GL objects  // device that made m_handle
};

class Texture2D : public Texture {
 public:
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipmaps = false);
  const char* TypeName() const override { return "Texture2D"; }
  static std::shared_ptr<Texture2D> FromImage(Image image, bool mipmaps = false);
  // PNG or JPEG bytes; null with `error` set on bad data.
  static std::shared_ptr<Texture2D> LoadImage(const uint8_t* data, size_t size, std::string* error,
                                              bool mipmaps = false);
  static std::shared_ptr<Texture2D> LoadFile(const std::string& path, std::string* error, bool mipmaps = false);
  // A plain white 4x4 texture (untextured sprites and meshes).
  static const std::shared_ptr<Texture2D>& white();

  TextureFormat format() const { return m_format; }
  bool mipmaps() const { return m_mipmaps; }
  Color32 GetPixel32(int x, int y) const;
  void SetPixel32(int x, int y, Color32 c);
  void SetPixels32(const Color32* colors, int count);
  const Image& image() const { return m_image; }
  Image& mutableImage() { return m_dirty = true, m_image; }
  // Uploads the CPU pixels on the next use (and rebuilds mipmaps).
  void Apply() { m_dirty = true; }
  // Copies a region of the bound target's pixels into this texture (CPU side).
  void ReadPixels(int x, int y, int w, int h, int destX, int destY);
  std::vector<uint8_t> EncodeToPNG() const;
  std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

  gfx::Handle NativeHandle() override;
  size_t MemoryBytes() const override { return m_image.pixels.size(); }

 private:
  TextureFormat m_format;
  bool m_mipmaps;
  bool m_dirty = true;
  Image m_image;
};

class RenderTexture : public Texture {
 public:
  // depthBits 0 makes a colour-only target; 16 or 24 adds depth and 8-bit stencil.
  RenderTexture(int width, int height, int depthBits = 24);
  ~RenderTexture() override;
  const char* TypeName() const override { return "RenderTexture"; }
  int depth() const { return m_depthBits; }
  bool hasStencil() const { return m_depthBits > 0; }
  void Resize(int width, int height);
  gfx::Handle NativeHandle() override;
  gfx::Handle Framebuffer();
  void ReleaseGpu() override;
  // The current pixels (rows bottom-up); an empty image without a device.
  Image ReadBack();
  bool SaveToFile(const std::string& path, std::string* error);

  // The target drawn to when no target is set: the device's back buffer.
  static RenderTexture* active();
  static void SetActive(RenderTexture* rt);

 private:
  void Create();
  int m_depthBits;
  gfx::Device::Target m_target;
};

}  // namespace engine
