#include "engine/render/Image.h"

#include <jpeglib.h>
#include <png.h>
#include <setjmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace engine {

namespace {

bool SizeOk(uint32_t w, uint32_t h, std::string* error) {
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) {
    if (error) *error = "[Image] size " + std::to_string(w) + "x" + std::to_string(h) + " out of range";
    return false;
  }
  return true;
}

struct PngReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (r->pos + n > r->size) png_error(png, "truncated data");
  std::memcpy(out, r->data + r->pos, n);
  r->pos += n;
}

void PngError(png_structp png, png_const_charp msg) {
  auto* err = static_cast<std::string*>(png_get_error_ptr(png));
  if (err) *err = msg;
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

bool DecodePNG(const uint8_t* data, size_t size, Image* out, std::string* error, bool alphaOnly) {
  std::string msg;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &msg, PngError, PngWarning);
  png_infop info = png_create_info_struct(png);
  PngReader reader{data, size, 0};
  std::vector<png_bytep> rows;
  Image img;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = "[Image] bad PNG: " + msg;
    return false;
  }
  png_set_read_fn(png, &reader, PngRead);
  png_read_info(png, info);
  uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!SizeOk(w, h, error)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int type = png_get_color_type(png, info);
  png_set_strip_16(png);
  png_set_packing(png);
  bool grey = type == PNG_COLOR_TYPE_GRAY && !png_get_valid(png, info, PNG_INFO_tRNS);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
  img.channels = grey && alphaOnly ? 1 : 4;
  if (img.channels == 4) {
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * img.channels) png_error(png, "unexpected row layout");
  img.width = static_cast<int>(w);
  img.height = static_cast<int>(h);
  img.pixels.resize(static_cast<size_t>(w) * h * img.channels);
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = img.pixels.data() + static_cast<size_t>(h - 1 - y) * w * img.channels;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *out = std::move(img);
  return true;
}

struct PngWriter {
  std::vector<uint8_t>* out;
};
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  w->out->insert(w->out->end(), data, data + n);
}
void PngFlush(png_structp) {}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};
void JpegExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}
void JpegSilent(j_common_ptr, int) {}

bool DecodeJPEG(const uint8_t* data, size_t size, Image* out, std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = JpegExit;
  jerr.mgr.emit_message = JpegSilent;
  Image img;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (error) *error = std::string("[Image] bad JPEG: ") + jerr.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (!SizeOk(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  img.width = static_cast<int>(cinfo.output_width);
  img.height = static_cast<int>(cinfo.output_height);
  img.channels = 4;
  img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.pixels.data() + static_cast<size_t>(img.height - 1 - cinfo.output_scanline) * img.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *out = std::move(img);
  return true;
}

std::string Extension(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace

bool DecodeImage(const uint8_t* data, size_t size, Image* out, std::string* error, bool alphaOnly) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 8 && std::memcmp(data, kPng, 8) == 0) return DecodePNG(data, size, out, error, alphaOnly);
  if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return DecodeJPEG(data, size, out, error);
  if (error) *error = "[Image] neither PNG nor JPEG data";
  return false;
}

bool LoadImageFile(const std::string& path, Image* out, std::string* error, bool alphaOnly) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "[Image] cannot read " + path;
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!DecodeImage(bytes.data(), bytes.size(), out, error, alphaOnly)) {
    if (error) *error += " (" + path + ")";
    return false;
  }
  return true;
}

bool EncodePNG(const Image& img, std::vector<uint8_t>* out, std::string* error) {
  if (img.empty() || (img.channels != 1 && img.channels != 4) ||
      img.pixels.size() < static_cast<size_t>(img.width) * img.height * img.channels) {
    if (error) *error = "[Image] nothing to encode";
    return false;
  }
  std::string msg;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &msg, PngError, PngWarning);
  png_infop info = png_create_info_struct(png);
  PngWriter writer{out};
  out->clear();
  std::vector<png_bytep> rows(img.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "[Image] PNG encode failed: " + msg;
    return false;
  }
  png_set_write_fn(png, &writer, PngWrite, PngFlush);
  png_set_IHDR(png, info, img.width, img.height, 8, img.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  for (int y = 0; y < img.height; ++y)
    rows[y] = const_cast<png_bytep>(img.pixels.data() + static_cast<size_t>(img.height - 1 - y) * img.width * img.channels);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool EncodeJPEG(const Image& img, int quality, std::vector<uint8_t>* out, std::string* error) {
  if (img.empty() || img.channels != 4) {
    if (error) *error = "[Image] JPEG needs an RGBA image";
    return false;
  }
  jpeg_compress_struct cinfo;
  JpegError jerr;
  cinfo.err = jpeg_std_error(&jerr.mgr);
  jerr.mgr.error_exit = JpegExit;
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buf);
    if (error) *error = std::string("[Image] JPEG encode failed: ") + jerr.message;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buf, &len);
  cinfo.image_width = img.width;
  cinfo.image_height = img.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.pixels.data() +
                                        static_cast<size_t>(img.height - 1 - cinfo.next_scanline) * img.width * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out->assign(buf, buf + len);
  jpeg_destroy_compress(&cinfo);
  free(buf);
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    o.flush();
    if (!o) {
      if (error) *error = "[Image] cannot write " + tmp;
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    if (error) *error = "[Image] cannot replace " + path + ": " + ec.message();
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

bool SaveImageFile(const Image& image, const std::string& path, std::string* error, int jpegQuality) {
  std::vector<uint8_t> bytes;
  std::string ext = Extension(path);
  bool ok = ext == ".png"                     ? EncodePNG(image, &bytes, error)
            : ext == ".jpg" || ext == ".jpeg" ? EncodeJPEG(image, jpegQuality, &bytes, error)
                                              : (error && (*error = "[Image] unknown image type: " + path, true), false);
  return ok && WriteFileAtomic(path, bytes, error);
}

}  // namespace engine
