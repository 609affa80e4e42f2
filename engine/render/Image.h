#pragma once
// CPU images and their codecs: PNG (libpng) and JPEG (libjpeg-turbo).
// Pixel rows are stored bottom-up, as GL textures and read-backs hold them;
// the codecs flip to and from the files' top-down order.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;  // 4 = RGBA8, 1 = alpha-8
  std::vector<uint8_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  // Pixel (x, y) from the bottom-left; channels bytes.
  const uint8_t* At(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * channels; }
  uint8_t* At(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * channels; }
};

// Largest side accepted from a file; bigger images are refused before any allocation.
constexpr int kMaxImageSide = 16384;

// PNG or JPEG by signature. Grey and palette images become RGBA (a PNG with
// only grey becomes alpha-8 when `alphaOnly`). False with `error` set on bad data.
bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error, bool alphaOnly = false);
bool LoadImageFile(const std::string& path, Image* out, std::string* error, bool alphaOnly = false);

bool EncodePNG(const Image& image, std::vector<uint8_t>* out, std::string* error);
bool EncodeJPEG(const Image& image, int quality, std::vector<uint8_t>* out, std::string* error);
// PNG or JPEG by the file's extension (.png, .jpg, .jpeg), written through a
// temporary file and a rename so an interrupted write leaves no half file.
bool SaveImageFile(const Image& image, const std::string& path, std::string* error, int jpegQuality = 90);
bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace engine
