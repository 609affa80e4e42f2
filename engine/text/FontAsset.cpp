#include "engine/text/FontAsset.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace engine::text {
namespace {

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      Log::Error("[Text] FreeType could not start; no text can be drawn");
      return static_cast<FT_Library>(nullptr);
    }
    return l;
  }();
  return lib;
}

std::string FtError(FT_Error e) {
  if (e == FT_Err_Unknown_File_Format) return "not a font file";
  if (e == FT_Err_Invalid_Argument) return "invalid font data";
  const char* s = FT_Error_String(e);
  return s ? s : "FreeType error " + std::to_string(e);
}

bool SafeRelativePath(const std::string& p) {
  if (p.empty() || p.front() == '/' || p.find('\\') != std::string::npos || p.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    const std::string seg = p.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

struct FontAsset::Impl {
  std::vector<uint8_t> bytes;
  FT_Face face = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hbFace = nullptr;
  std::vector<uint8_t> scratch;
  ~Impl() {
    if (hbFace) hb_face_destroy(hbFace);
    if (blob) hb_blob_destroy(blob);
    if (face) FT_Done_Face(face);
  }
};

FontAsset::~FontAsset() {
  if (m_hbFont) hb_font_destroy(m_hbFont);
}

const std::string& FontAsset::SystemFontFolder() {
  static const std::string folder = "/usr/share/fonts/truetype";
  return folder;
}

bool FontAsset::LooksLikeFontFile(const uint8_t* d, size_t n) {
  if (n < 12) return false;
  const auto is = [&](const char* tag) { return std::memcmp(d, tag, 4) == 0; };
  return (d[0] == 0 && d[1] == 1 && d[2] == 0 && d[3] == 0) || is("OTTO") || is("true") || is("ttcf") ||
         is("typ1") || is("wOFF");
}

std::shared_ptr<FontAsset> FontAsset::FromBytes(std::vector<uint8_t> bytes, std::string name, int faceIndex,
                                                std::string* error, int samplingSize) {
  const auto fail = [&](const std::string& why) -> std::shared_ptr<FontAsset> {
    if (error) *error = why;
    return nullptr;
  };
  FT_Library lib = Library();
  if (!lib) return fail("FreeType is not available");
  if (samplingSize < 8 || samplingSize > 256) return fail("sampling size must be 8..256");
  if (bytes.empty()) return fail("empty font data");
  if (!LooksLikeFontFile(bytes.data(), bytes.size())) return fail("not a font file");
  std::shared_ptr<FontAsset> font(new FontAsset());
  font->SetName(std::move(name));
  font->m_impl = std::make_unique<Impl>();
  Impl& im = *font->m_impl;
  im.bytes = std::move(bytes);
  FT_Error e = FT_New_Memory_Face(lib, im.bytes.data(), static_cast<FT_Long>(im.bytes.size()), faceIndex, &im.face);
  if (e != 0) {
    im.face = nullptr;
    return fail(FtError(e));
  }
  if (!FT_IS_SCALABLE(im.face)) return fail("not a scalable (outline) font");
  font->m_samplingSize = samplingSize;
  e = FT_Set_Pixel_Sizes(im.face, 0, static_cast<FT_UInt>(samplingSize));
  if (e != 0) return fail(FtError(e));

  im.blob = hb_blob_create(reinterpret_cast<const char*>(im.bytes.data()), static_cast<unsigned>(im.bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  im.hbFace = hb_face_create(im.blob, static_cast<unsigned>(faceIndex));
  font->m_hbFont = hb_font_create(im.hbFace);
  hb_ot_font_set_funcs(font->m_hbFont);
  // Positions come out in 26.6 pixels at the sampling size.
  hb_font_set_scale(font->m_hbFont, samplingSize * 64, samplingSize * 64);

  font->m_family = im.face->family_name ? im.face->family_name : "";
  font->m_glyphCount = static_cast<int>(im.face->num_glyphs);
  font->m_slot.assign(static_cast<size_t>(font->m_glyphCount), -1);
  const float upem = static_cast<float>(im.face->units_per_EM ? im.face->units_per_EM : 1000);
  const float k = samplingSize / upem;
  FontMetrics& m = font->m_metrics;
  m.ascender = im.face->ascender * k;
  m.descender = im.face->descender * k;
  m.lineHeight = im.face->height * k;
  if (m.lineHeight <= 0) m.lineHeight = m.ascender - m.descender;
  m.underlinePosition = im.face->underline_position * k;
  m.underlineThickness = std::max(1.0f, im.face->underline_thickness * k);
  m.capHeight = m.ascender * 0.7f;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(im.face, FT_SFNT_OS2))) {
    if (os2->version >= 2 && os2->sCapHeight > 0) m.capHeight = os2->sCapHeight * k;
    if (os2->yStrikeoutPosition > 0) m.strikePosition = os2->yStrikeoutPosition * k;
  }
  if (m.strikePosition <= 0) m.strikePosition = m.capHeight * 0.45f;
  if (m.underlinePosition == 0) m.underlinePosition = m.descender * 0.4f;
  font->m_atlasGeneration = GlyphAtlas::Get().generation();
  return font;
}

std::shared_ptr<FontAsset> FontAsset::FromFile(const std::string& path, int faceIndex, std::string* error,
                                               int samplingSize) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  // One read of the whole file (font files run to megabytes; a character iterator takes tens of ms).
  const std::streamoff size = in.tellg();
  if (size > (std::streamoff{1} << 30)) {
    if (error) *error = path + " is too large for a font file";
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
      if (error) *error = "cannot read " + path;
      return nullptr;
    }
  }
  std::string name = path.substr(path.find_last_of('/') + 1);
  return FromBytes(std::move(bytes), std::move(name), faceIndex, error, samplingSize);
}

std::shared_ptr<FontAsset> FontAsset::Load(const uint8_t* data, size_t size, const std::string& name,
                                           std::string* error) {
  if (LooksLikeFontFile(data, size)) return FromBytes(std::vector<uint8_t>(data, data + size), name, 0, error);
  nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "not a font file and not a font asset description (JSON object)";
    return nullptr;
  }
  // Builds one font from a description object; fallbacks one level deep each.
  std::function<std::shared_ptr<FontAsset>(const nlohmann::json&, int)> build =
      [&](const nlohmann::json& d, int depth) -> std::shared_ptr<FontAsset> {
    if (!d.is_object() || !d.contains("font") || !d["font"].is_string()) {
      if (error) *error = "a font description needs \"font\" (a file below " + SystemFontFolder() + ")";
      return nullptr;
    }
    const std::string file = d["font"].get<std::string>();
    if (!SafeRelativePath(file)) {
      if (error) *error = "font path \"" + file + "\" must stay inside " + SystemFontFolder();
      return nullptr;
    }
    const int face = d.value("faceIndex", 0);
    const int sampling = d.value("samplingSize", 48);
    std::string why;
    auto font = FromFile(SystemFontFolder() + "/" + file, face, &why, sampling);
    if (!font) {
      if (error) *error = file + ": " + why;
      return nullptr;
    }
    font->SetName(name);
    if (d.contains("fallbacks")) {
      if (!d["fallbacks"].is_array() || depth > 4) {
        if (error) *error = "\"fallbacks\" must be a list of font descriptions";
        return nullptr;
      }
      for (const auto& f : d["fallbacks"]) {
        auto fb = build(f, depth + 1);
        if (!fb) return nullptr;
        font->AddFallback(std::move(fb));
      }
    }
    return font;
  };
  return build(j, 0);
}

uint32_t FontAsset::GlyphIndex(char32_t c) const {
  hb_codepoint_t g = 0;
  if (!m_hbFont || !hb_font_get_nominal_glyph(m_hbFont, c, &g)) return 0;
  return g;
}

void FontAsset::AddFallback(std::shared_ptr<FontAsset> font) {
  if (font && font.get() != this) m_fallbacks.push_back(std::move(font));
}

FontAsset* FontAsset::FontFor(char32_t c, int depth) {
  if (HasCharacter(c)) return this;
  if (m_visiting || depth > 8) return nullptr;
  m_visiting = true;
  FontAsset* found = nullptr;
  for (auto& f : m_fallbacks)
    if ((found = f->FontFor(c, depth + 1))) break;
  m_visiting = false;
  return found;
}

const GlyphEntry* FontAsset::AddGlyph(uint32_t glyphIndex) {
  if (glyphIndex >= m_slot.size()) return nullptr;
  GlyphAtlas& atlas = GlyphAtlas::Get();
  if (m_atlasGeneration != atlas.generation()) {
    std::fill(m_slot.begin(), m_slot.end(), -1);
    m_entries.clear();
    m_atlasGeneration = atlas.generation();
  }
  int32_t slot = m_slot[glyphIndex];
  if (slot >= 0) return &m_entries[static_cast<size_t>(slot)];
  GlyphEntry entry;
  FT_Face face = m_impl->face;
  FT_Error e = FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  if (e == 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0) {
    e = FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF);
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (e == 0 && bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      if (!atlas.Allocate(static_cast<int>(bm.width), static_cast<int>(bm.rows), entry.rect)) return nullptr;
      atlas.WriteAlpha(entry.rect, bm.buffer, bm.pitch);
      entry.left = static_cast<float>(face->glyph->bitmap_left);
      entry.top = static_cast<float>(face->glyph->bitmap_top);
    } else if (e != 0) {
      Log::Warning("[Text] glyph " + std::to_string(glyphIndex) + " of " + GetName() + " could not be rendered: " +
                   FtError(e));
    }
  }
  m_entries.push_back(entry);
  m_slot[glyphIndex] = static_cast<int32_t>(m_entries.size() - 1);
  return &m_entries.back();
}

}  // namespace engine::text
