#include "engine/render/Sprite.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot, float ppu,
                                       Vector4 border) {
  if (!texture) return nullptr;
  auto s = std::make_shared<Sprite>();
  // The rectangle stays inside the texture; a sprite never samples past its edges.
  float x0 = std::clamp(rect.x, 0.0f, static_cast<float>(texture->width()));
  float y0 = std::clamp(rect.y, 0.0f, static_cast<float>(texture->height()));
  float x1 = std::clamp(rect.x + rect.width, x0, static_cast<float>(texture->width()));
  float y1 = std::clamp(rect.y + rect.height, y0, static_cast<float>(texture->height()));
  s->m_texture = std::move(texture);
  s->m_rect = Rect(x0, y0, x1 - x0, y1 - y0);
  s->m_pivot = pivot;
  s->m_pixelsPerUnit = ppu > 0 ? ppu : 100.0f;
  s->m_border = {std::max(border.x, 0.0f), std::max(border.y, 0.0f), std::max(border.z, 0.0f), std::max(border.w, 0.0f)};
  return s;
}

Rect Sprite::uvRect() const {
  float w = static_cast<float>(m_texture->width()), h = static_cast<float>(m_texture->height());
  return Rect(m_rect.x / w, m_rect.y / h, m_rect.width / w, m_rect.height / h);
}

std::shared_ptr<Sprite> SpriteAtlas::GetSprite(const std::string& name) const {
  auto it = m_sprites.find(name);
  return it == m_sprites.end() ? nullptr : it->second;
}

std::vector<std::string> SpriteAtlas::names() const {
  std::vector<std::string> out;
  for (auto& [n, s] : m_sprites) out.push_back(n);
  return out;
}

namespace {
bool Floats(const nlohmann::json& j, size_t n, float* out) {
  if (!j.is_array() || j.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}
}  // namespace

std::shared_ptr<SpriteAtlas> SpriteAtlas::Parse(const std::string& text, const std::string& folder,
                                                std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<SpriteAtlas> {
    if (error) *error = "[SpriteAtlas] " + why;
    return nullptr;
  };
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  if (!j.contains("texture") || !j["texture"].is_string()) return fail("needs \"texture\": a file name");
  std::string file = j["texture"].get<std::string>();
  // The texture sits beside the atlas description, never elsewhere.
  std::filesystem::path rel(file);
  if (rel.is_absolute() || file.find("..") != std::string::npos) return fail("texture path leaves its folder: " + file);
  std::string err;
  auto tex = Texture2D::LoadFile((std::filesystem::path(folder) / rel).string(), &err);
  if (!tex) return fail(err);
  float ppu = j.value("pixelsPerUnit", 100.0f);
  auto atlas = std::make_shared<SpriteAtlas>(tex);
  if (!j.contains("sprites") || !j["sprites"].is_object()) return fail("needs \"sprites\": an object");
  for (auto& [name, s] : j["sprites"].items()) {
    float r[4], p[2] = {0.5f, 0.5f}, b[4] = {0, 0, 0, 0};
    if (!s.is_object() || !s.contains("rect") || !Floats(s["rect"], 4, r)) return fail(name + ": needs \"rect\": [x, y, w, h]");
    if (s.contains("pivot") && !Floats(s["pivot"], 2, p)) return fail(name + ": \"pivot\" must be [x, y]");
    if (s.contains("border") && !Floats(s["border"], 4, b)) return fail(name + ": \"border\" must be [l, b, r, t]");
    if (r[2] <= 0 || r[3] <= 0 || r[0] < 0 || r[1] < 0 || r[0] + r[2] > tex->width() || r[1] + r[3] > tex->height())
      return fail(name + ": rect outside the texture");
    Rect bottomUp(r[0], tex->height() - r[1] - r[3], r[2], r[3]);
    auto sprite = Sprite::Create(tex, bottomUp, {p[0], p[1]}, ppu, {b[0], b[1], b[2], b[3]});
    sprite->SetName(name);
    atlas->Add(name, sprite);
  }
  return atlas;
}

std::shared_ptr<SpriteAtlas> SpriteAtlas::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "[SpriteAtlas] cannot read " + path;
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  auto a = Parse(ss.str(), std::filesystem::path(path).parent_path().string(), error);
  if (a) a->SetName(path);
  return a;
}

}  // namespace engine
