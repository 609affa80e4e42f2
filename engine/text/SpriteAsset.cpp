#include "engine/text/SpriteAsset.h"

#include <nlohmann/json.hpp>

namespace engine::text {

bool DecodeBase64(const std::string& in, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '=' || ch == '\n' || ch == '\r' || ch == ' ') continue;
    else return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return true;
}

std::shared_ptr<SpriteAsset> SpriteAsset::FromImage(Image picture, std::vector<SpriteGlyph> sprites, std::string name) {
  auto asset = std::make_shared<SpriteAsset>();
  asset->SetName(std::move(name));
  asset->m_picture = std::move(picture);
  asset->m_sprites = std::move(sprites);
  asset->m_rects.resize(asset->m_sprites.size());
  asset->m_placed.assign(asset->m_sprites.size(), false);
  for (size_t i = 0; i < asset->m_sprites.size(); ++i) {
    const SpriteGlyph& s = asset->m_sprites[i];
    if (!s.name.empty()) asset->m_byName.emplace(s.name, static_cast<int>(i));
    if (s.unicode) asset->m_byUnicode.emplace(s.unicode, static_cast<int>(i));
  }
  return asset;
}

std::shared_ptr<SpriteAsset> SpriteAsset::Parse(const uint8_t* data, size_t size, const std::string& name,
                                                std::string* error) {
  const auto fail = [&](const std::string& why) -> std::shared_ptr<SpriteAsset> {
    if (error) *error = why;
    return nullptr;
  };
  nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("a sprite asset is a JSON object");
  if (!j.contains("png") || !j["png"].is_string()) return fail("a sprite asset needs \"png\" (base64 PNG)");
  if (!j.contains("sprites") || !j["sprites"].is_array()) return fail("a sprite asset needs a \"sprites\" list");
  std::vector<uint8_t> png;
  if (!DecodeBase64(j["png"].get<std::string>(), png)) return fail("\"png\" is not base64");
  Image img;
  std::string why;
  if (!DecodeImage(png.data(), png.size(), &img, &why)) return fail("\"png\": " + why);
  // Rows come bottom-up from the decoder; sprites are addressed top-down.
  Image top = img;
  for (int y = 0; y < img.height; ++y)
    std::copy(img.At(0, img.height - 1 - y), img.At(0, img.height - 1 - y) + img.width * 4, top.At(0, y));
  std::vector<SpriteGlyph> sprites;
  int index = 0;
  for (const auto& s : j["sprites"]) {
    const std::string at = "sprite " + std::to_string(index++);
    if (!s.is_object() || !s.contains("rect") || !s["rect"].is_array() || s["rect"].size() != 4)
      return fail(at + ": needs \"rect\": [x, y, w, h]");
    SpriteGlyph g;
    for (int k = 0; k < 4; ++k)
      if (!s["rect"][k].is_number_integer()) return fail(at + ": rect values must be integers");
    g.x = s["rect"][0], g.y = s["rect"][1], g.w = s["rect"][2], g.h = s["rect"][3];
    if (g.x < 0 || g.y < 0 || g.w <= 0 || g.h <= 0 || g.x + g.w > img.width || g.y + g.h > img.height)
      return fail(at + ": rect lies outside the picture");
    if (s.contains("name")) {
      if (!s["name"].is_string()) return fail(at + ": name must be text");
      g.name = s["name"];
    }
    if (s.contains("unicode")) {
      if (!s["unicode"].is_string()) return fail(at + ": unicode must be hexadecimal text");
      const std::string u = s["unicode"];
      char* end = nullptr;
      const unsigned long v = std::strtoul(u.c_str(), &end, 16);
      if (u.empty() || *end || v > 0x10FFFF) return fail(at + ": unicode must be hexadecimal text");
      g.unicode = static_cast<char32_t>(v);
    }
    sprites.push_back(std::move(g));
  }
  return FromImage(std::move(top), std::move(sprites), name);
}

const SpriteGlyph* SpriteAsset::sprite(int index) const {
  return index >= 0 && index < spriteCount() ? &m_sprites[static_cast<size_t>(index)] : nullptr;
}

int SpriteAsset::IndexOfName(const std::string& name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? -1 : it->second;
}

int SpriteAsset::IndexOfUnicode(char32_t c) const {
  auto it = m_byUnicode.find(c);
  return it == m_byUnicode.end() ? -1 : it->second;
}

bool SpriteAsset::AtlasRectOf(int index, AtlasRect& out) {
  if (index < 0 || index >= spriteCount()) return false;
  GlyphAtlas& atlas = GlyphAtlas::Get();
  if (m_atlasGeneration != atlas.generation()) {
    m_placed.assign(m_sprites.size(), false);
    m_atlasGeneration = atlas.generation();
  }
  const size_t i = static_cast<size_t>(index);
  if (!m_placed[i]) {
    const SpriteGlyph& s = m_sprites[i];
    if (!atlas.Allocate(s.w, s.h, m_rects[i])) return false;
    atlas.WriteRGBA(m_rects[i], m_picture.At(s.x, s.y), m_picture.width * 4);
    m_placed[i] = true;
  }
  out = m_rects[i];
  return true;
}

}  // namespace engine::text
