#include "engine/render/Renderer.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"

namespace engine {

namespace {
std::vector<std::string>& Layers() {
  static auto* l = new std::vector<std::string>{"Default"};
  return *l;
}
// Ids of Layers(), in the same order (looked up per renderer per frame).
std::vector<int>& LayerIds() {
  static auto* l = new std::vector<int>{0};
  return *l;
}
int HashId(const std::string& name) {
  // Ids are stable hashes of the name so a layer keeps its id when the order changes.
  return name == "Default" ? 0 : static_cast<int>(std::hash<std::string>{}(name) & 0x3fffffff) | 1;
}
std::vector<Renderer*>& Enabled() {
  static auto* l = new std::vector<Renderer*>();
  return *l;
}
std::vector<Renderer*>& Stale() {
  static auto* l = new std::vector<Renderer*>();
  return *l;
}
uint64_t g_listVersion = 1;
struct AssetCache {
  std::string root = ".";
  std::map<std::string, std::shared_ptr<Texture2D>> textures;
  std::map<std::string, std::shared_ptr<SpriteAtlas>> atlases;
};
AssetCache& Assets() {
  static auto* a = new AssetCache();
  return *a;
}
// A path under the root, or empty when it would leave it.
std::string UnderRoot(const std::string& rel, std::string* error) {
  std::filesystem::path p(rel);
  bool escapes = rel.empty() || p.is_absolute();
  for (auto& part : p) escapes = escapes || part == "..";
  if (escapes) {
    if (error) *error = "[RenderAssets] path leaves the resource folder: " + rel;
    return {};
  }
  return (std::filesystem::path(Assets().root) / p).string();
}
}  // namespace

void SortingLayer::SetLayers(const std::vector<std::string>& names) {
  std::vector<std::string> l;
  for (auto& n : names)
    if (!n.empty() && std::find(l.begin(), l.end(), n) == l.end()) l.push_back(n);
  if (std::find(l.begin(), l.end(), "Default") == l.end()) l.insert(l.begin(), "Default");
  Layers() = l;
  LayerIds().clear();
  for (auto& n : l) LayerIds().push_back(HashId(n));
  Renderer::InvalidateAllDraws();
}
const std::vector<std::string>& SortingLayer::layers() { return Layers(); }
int SortingLayer::NameToID(const std::string& name) {
  auto& l = Layers();
  for (size_t i = 0; i < l.size(); ++i)
    if (l[i] == name) return LayerIds()[i];
  return -1;
}
std::string SortingLayer::IDToName(int id) {
  auto& ids = LayerIds();
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return Layers()[i];
  return "Default";
}
int SortingLayer::GetLayerValueFromID(int id) {
  auto& ids = LayerIds();
  int fallback = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return static_cast<int>(i);
    if (ids[i] == 0) fallback = static_cast<int>(i);
  }
  return fallback;
}

void RenderAssets::SetRoot(const std::string& folder) {
  Assets().root = folder;
  ClearCache();
}
const std::string& RenderAssets::root() { return Assets().root; }
std::shared_ptr<Texture2D> RenderAssets::Texture(const std::string& rel, std::string* error) {
  auto& c = Assets().textures;
  if (auto it = c.find(rel); it != c.end()) return it->second;
  std::string path = UnderRoot(rel, error);
  if (path.empty()) return nullptr;
  auto t = Texture2D::LoadFile(path, error);
  if (t) c[rel] = t;
  return t;
}
std::shared_ptr<SpriteAtlas> RenderAssets::Atlas(const std::string& rel, std::string* error) {
  auto& c = Assets().atlases;
  if (auto it = c.find(rel); it != c.end()) return it->second;
  std::string path = UnderRoot(rel, error);
  if (path.empty()) return nullptr;
  auto a = SpriteAtlas::LoadFile(path, error);
  if (a) c[rel] = a;
  return a;
}
void RenderAssets::ClearCache() {
  Assets().textures.clear();
  Assets().atlases.clear();
}

Renderer::~Renderer() { Renderer::OnDisable(); }
void Renderer::OnEnable() {
  if (m_listed) return;
  Enabled().push_back(this);
  m_listed = true;
  ++g_listVersion;
  if (Transform* t = transform()) t->AddChangeListener(this);
}
void Renderer::OnDisable() {
  if (!m_listed) return;
  auto& l = Enabled();
  // Renderers disabled last were usually enabled last: search from the back.
  for (size_t i = l.size(); i-- > 0;)
    if (l[i] == this) {
      l.erase(l.begin() + static_cast<long>(i));
      break;
    }
  m_listed = false;
  m_drawSlot = -1;
  if (m_staleIndex >= 0) Stale()[static_cast<size_t>(m_staleIndex)] = nullptr, m_staleIndex = -1;
  ++g_listVersion;
  if (Transform* t = transform()) t->RemoveChangeListener(this);
}
const std::vector<Renderer*>& Renderer::all() { return Enabled(); }

void Renderer::MarkStale() {
  if (m_staleIndex >= 0 || !m_listed) return;
  m_staleIndex = static_cast<int>(Stale().size());
  Stale().push_back(this);
}
uint64_t Renderer::listVersion() { return g_listVersion; }
void Renderer::InvalidateAllDraws() { ++g_listVersion; }
void Renderer::TakeStale(std::vector<Renderer*>& out) {
  out.clear();
  out.swap(Stale());
  for (Renderer* r : out)
    if (r) r->m_staleIndex = -1;
}

void Renderer::SetSortingLayerName(const std::string& name) {
  int id = SortingLayer::NameToID(name);
  if (id < 0) Log::Warning("[Renderer] unknown sorting layer " + name + "; using Default");
  m_sortingLayerID = id < 0 ? 0 : id;
  MarkStale();
}

Material* Renderer::EffectiveMaterial() const {
  return m_material ? m_material.get() : Material::defaultSprite().get();
}

void SpriteRenderer::RebuildQuad() const {
  const Sprite* s = m_sprite.get();
  LocalQuad& q = m_quad;
  q.sprite = s;
  q.texW = s->texture() ? s->texture()->width() : 0;
  q.texH = s->texture() ? s->texture()->height() : 0;
  m_quadDirty = false;
  if (s->rect().width <= 0 || s->rect().height <= 0) {
    q.kind = 0;
    return;
  }
  if (m_drawMode == SpriteDrawMode::Sliced && s->border() != Vector4{}) {
    q.kind = -1;
    return;
  }
  q.kind = 4;
  const Rect uv = s->uvRect();
  const Vector2 pivot = s->pivot();
  const float fx = m_flipX ? -1.0f : 1.0f, fy = m_flipY ? -1.0f : 1.0f;
  const Vector2 size = m_drawMode == SpriteDrawMode::Sliced ? m_size : s->size();
  const float x0 = -pivot.x * size.x * fx, y0 = -pivot.y * size.y * fy;
  const float x1 = x0 + size.x * fx, y1 = y0 + size.y * fy;
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const float us[4] = {uv.x, uv.x + uv.width, uv.x + uv.width, uv.x};
  const float vs[4] = {uv.y, uv.y, uv.y + uv.height, uv.y + uv.height};
  for (int i = 0; i < 4; ++i) q.xs[i] = xs[i], q.ys[i] = ys[i], q.us[i] = us[i], q.vs[i] = vs[i];
}

int SpriteRenderer::WriteQuad(gfx::Vertex* v, const Matrix4x4& m) const {
  const Sprite* s = m_sprite.get();
  if (!s) return 0;
  const Texture* t = s->texture().get();
  if (m_quadDirty || m_quad.sprite != s || (t && (t->width() != m_quad.texW || t->height() != m_quad.texH)))
    RebuildQuad();
  const LocalQuad& q = m_quad;
  if (q.kind != 4) return q.kind;
  if (m_color.r != m_packedFrom.r || m_color.g != m_packedFrom.g || m_color.b != m_packedFrom.b ||
      m_color.a != m_packedFrom.a) {
    m_color32 = m_color;
    m_packedFrom = m_color;
  }
  const Color32 c = m_color32;
  const float ax = m(0, 0), bx = m(0, 1), tx = m(0, 3), ay = m(1, 0), by = m(1, 1), ty = m(1, 3), az = m(2, 0),
              bz = m(2, 1), tz = m(2, 3);
  for (int i = 0; i < 4; ++i) {
    const float x = q.xs[i], y = q.ys[i];
    v[i] = {ax * x + bx * y + tx, ay * x + by * y + ty, az * x + bz * y + tz, c.r, c.g, c.b, c.a, q.us[i], q.vs[i]};
  }
  return 4;
}

bool SpriteRenderer::AppendGeometry(std::vector<gfx::Vertex>& verts, std::vector<uint32_t>& idx) const {
  const Sprite* s = m_sprite.get();
  if (!s || s->rect().width <= 0 || s->rect().height <= 0) return false;
  const Matrix4x4& m = transform()->localToWorldMatrix();
  if (m_color.r != m_packedFrom.r || m_color.g != m_packedFrom.g || m_color.b != m_packedFrom.b ||
      m_color.a != m_packedFrom.a) {
    m_color32 = m_color;  // rounding four channels per sprite per frame shows in profiles
    m_packedFrom = m_color;
  }
  const Color32 c = m_color32;
  Rect uv = s->uvRect();
  Vector2 pivot = s->pivot();
  const float fx = m_flipX ? -1.0f : 1.0f, fy = m_flipY ? -1.0f : 1.0f;
  const uint32_t base = static_cast<uint32_t>(verts.size());
  if (m_drawMode == SpriteDrawMode::Simple || s->border() == Vector4{}) {
    // The common case writes straight into the batch: 4 corners, 6 indices.
    Vector2 size = m_drawMode == SpriteDrawMode::Sliced ? m_size : s->size();
    float x0 = -pivot.x * size.x * fx, y0 = -pivot.y * size.y * fy;
    float x1 = x0 + size.x * fx, y1 = y0 + size.y * fy;
    const float ax = m(0, 0), bx = m(0, 1), tx = m(0, 3), ay = m(1, 0), by = m(1, 1), ty = m(1, 3), az = m(2, 0),
                bz = m(2, 1), tz = m(2, 3);
    verts.resize(base + 4);
    gfx::Vertex* v = verts.data() + base;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {uv.x, uv.x + uv.width, uv.x + uv.width, uv.x};
    const float vs[4] = {uv.y, uv.y, uv.y + uv.height, uv.y + uv.height};
    for (int i = 0; i < 4; ++i)
      v[i] = {ax * xs[i] + bx * ys[i] + tx, ay * xs[i] + by * ys[i] + ty, az * xs[i] + bz * ys[i] + tz,
              c.r, c.g, c.b, c.a, us[i], vs[i]};
    size_t n = idx.size();
    idx.resize(n + 6);
    uint32_t* p = idx.data() + n;
    p[0] = base, p[1] = base + 1, p[2] = base + 2, p[3] = base, p[4] = base + 2, p[5] = base + 3;
    return true;
  }
  auto emit = [&](float lx, float ly, float u, float v) {
    lx *= fx, ly *= fy;
    verts.push_back({m(0, 0) * lx + m(0, 1) * ly + m(0, 3), m(1, 0) * lx + m(1, 1) * ly + m(1, 3),
                     m(2, 0) * lx + m(2, 1) * ly + m(2, 3), c.r, c.g, c.b, c.a, u, v});
  };
  // Nine-slice: corners keep their size, edges and centre stretch. Borders
  // that do not fit the size shrink in proportion.
  const float ppu = s->pixelsPerUnit();
  const Vector4 b = s->border();
  const float w = std::max(m_size.x, 0.0f), h = std::max(m_size.y, 0.0f);
  float bl = b.x / ppu, bb = b.y / ppu, br = b.z / ppu, bt = b.w / ppu;
  if (bl + br > w && bl + br > 0) {
    float k = w / (bl + br);
    bl *= k, br *= k;
  }
  if (bb + bt > h && bb + bt > 0) {
    float k = h / (bb + bt);
    bb *= k, bt *= k;
  }
  const float ox = -pivot.x * w, oy = -pivot.y * h;
  const float xs[4] = {ox, ox + bl, ox + w - br, ox + w};
  const float ys[4] = {oy, oy + bb, oy + h - bt, oy + h};
  const float tw = static_cast<float>(s->texture()->width()), th = static_cast<float>(s->texture()->height());
  const float us[4] = {uv.x, uv.x + b.x / tw, uv.x + uv.width - b.z / tw, uv.x + uv.width};
  const float vs[4] = {uv.y, uv.y + b.y / th, uv.y + uv.height - b.w / th, uv.y + uv.height};
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) emit(xs[i], ys[j], us[i], vs[j]);
  for (uint32_t j = 0; j < 3; ++j)
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t a = base + j * 4 + i;
      for (uint32_t k : {a, a + 1, a + 5, a, a + 5, a + 4}) idx.push_back(k);
    }
  return true;
}

namespace {
std::shared_ptr<Material> MaterialFromJson(const nlohmann::json& j) {
  if (!j.is_string()) return nullptr;
  const std::string name = j.get<std::string>();
  if (name == "Sprites/Default") return Material::defaultSprite();
  if (name == "Sprites/Lit") return Material::defaultLit();
  Shader* s = Shader::Find(name);
  return s ? std::make_shared<Material>(s) : nullptr;
}

template <class T>
void RendererFields(ComponentTypeBuilder<T>& b) {
  b.template Property<std::string>(
       "sortingLayerName", [](const T& r) { return r.sortingLayerName(); },
       [](T& r, std::string n) { r.SetSortingLayerName(n); })
      .template Property<int>("sortingOrder", [](const T& r) { return r.sortingOrder(); },
                              [](T& r, int o) { r.SetSortingOrder(o); })
      .Custom(
          "material",
          [](T& r, const nlohmann::json& j, const FieldContext&) {
            auto m = MaterialFromJson(j);
            if (!m) return false;
            r.SetSharedMaterial(m);
            return true;
          },
          [](const T& r, const FieldContext&) -> nlohmann::json { return r.EffectiveMaterial()->shader()->name(); });
}

bool ReadSprite(SpriteRenderer& r, const nlohmann::json& j, const FieldContext&) {
  if (j.is_null()) return r.SetSprite(nullptr), true;
  if (!j.is_object()) return false;
  auto s = RenderAssets::SpriteFromJson(j, "[SpriteRenderer]");
  if (!s) return false;
  r.SetSprite(s);
  return true;
}
}  // namespace

std::shared_ptr<Sprite> RenderAssets::SpriteFromJson(const nlohmann::json& j, const std::string& logPrefix) {
  std::string err;
  if (j.contains("atlas")) {
    auto atlas = Atlas(j.value("atlas", ""), &err);
    auto s = atlas ? atlas->GetSprite(j.value("name", "")) : nullptr;
    if (!s) Log::Error(err.empty() ? logPrefix + " no sprite " + j.value("name", "") + " in " + j.value("atlas", "") : err);
    return s;
  }
  auto tex = Texture(j.value("texture", ""), &err);
  if (!tex) {
    Log::Error(err);
    return nullptr;
  }
  auto nums = [&](const char* key, int n, float* out) {
    if (!j.contains(key)) return;
    const auto& a = j[key];
    if (a.is_array() && static_cast<int>(a.size()) == n)
      for (int i = 0; i < n; ++i) out[i] = a[i].is_number() ? a[i].get<float>() : out[i];
  };
  float rect[4] = {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())};
  float pivot[2] = {0.5f, 0.5f}, border[4] = {0, 0, 0, 0};
  nums("rect", 4, rect);
  nums("pivot", 2, pivot);
  nums("border", 4, border);
  return Sprite::Create(tex, {rect[0], rect[1], rect[2], rect[3]}, {pivot[0], pivot[1]},
                        j.value("pixelsPerUnit", 100.0f), {border[0], border[1], border[2], border[3]});
}

nlohmann::json RenderAssets::SpriteToJson(const Sprite* s) {
  if (!s) return nullptr;
  Rect rc = s->rect();
  Vector4 bd = s->border();
  return {{"texture", s->texture() ? s->texture()->GetName() : ""},
          {"rect", {rc.x, rc.y, rc.width, rc.height}},
          {"pivot", {s->pivot().x, s->pivot().y}},
          {"pixelsPerUnit", s->pixelsPerUnit()},
          {"border", {bd.x, bd.y, bd.z, bd.w}}};
}

void Renderer::RegisterType() {}

void SpriteRenderer::RegisterType() {
  auto b = ComponentRegistry::Register<SpriteRenderer>("SpriteRenderer");
  b.Base("Behaviour");
  RendererFields(b);
  b.Field("color", &SpriteRenderer::m_color)
      .Field("flipX", &SpriteRenderer::m_flipX)
      .Field("flipY", &SpriteRenderer::m_flipY)
      .Field("size", &SpriteRenderer::m_size)
      .Enum("drawMode", &SpriteRenderer::m_drawMode,
            {{"Simple", SpriteDrawMode::Simple}, {"Sliced", SpriteDrawMode::Sliced}})
      .Custom("sprite", ReadSprite, [](const SpriteRenderer& r, const FieldContext&) -> nlohmann::json {
        return RenderAssets::SpriteToJson(r.sprite().get());
      });
}

void MeshRenderer::RegisterType() {
  auto b = ComponentRegistry::Register<MeshRenderer>("MeshRenderer");
  b.Base("Behaviour");
  RendererFields(b);
}

namespace {
const bool kRegistered = (SpriteRenderer::RegisterType(), MeshRenderer::RegisterType(), true);
}

}  // namespace engine
