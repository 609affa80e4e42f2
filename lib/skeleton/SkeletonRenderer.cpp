/*
 * Draws a built skeleton mesh through the engine. Page textures are registered first, by LoadPages
 * or SetTexture; Sync then copies each batch into an engine mesh of its own and gives its renderer
 * a texture, a material and a sorting order. Renderers and meshes form two parallel pools indexed
 * by batch number, which grow on demand and whose surplus entries are emptied rather than
 * destroyed. Materials are shared by all instances through one static cache, while textures are
 * held per instance and found by page pointer.
 */
#include "lib/skeleton/SkeletonRenderer.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "engine/render/Shader.h"

namespace skeleton {

namespace {

// Sync packs the dark colour that this vertex stage takes apart, so the two must change together.
// Red 10, green 20, blue 30 travel as 10 + 5120 + 1966080 = 1971210; dividing by 65536 gives 30,
// the remaining 5130 divided by 256 gives 20, and 10 is left. The largest value, 16777215, is
// still below 2^24.
const char* kSkeletonVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 _ViewProj;
uniform mat4 _ObjectToWorld;
out vec4 v_light;
out vec3 v_dark;
out vec2 v_uv;
void main() {
  // z carries the dark colour as r + g*256 + b*65536 (exact in a float).
  float pk = a_position.z;
  float b = floor(pk / 65536.0);
  float g = floor((pk - b * 65536.0) / 256.0);
  float r = pk - b * 65536.0 - g * 256.0;
  v_dark = vec3(r, g, b) / 255.0;
  v_light = a_color;
  v_uv = a_uv;
  gl_Position = _ViewProj * _ObjectToWorld * vec4(a_position.xy, 0.0, 1.0);
}
)";

// Light and dark colours are straight (not premultiplied); the texture is
// premultiplied when PMA_TEXTURE is defined. Output is premultiplied.
const char* kSkeletonFs = R"(#version 300 es
precision mediump float;
uniform sampler2D _MainTex;
uniform vec4 _Color;
in vec4 v_light;
in vec3 v_dark;
in vec2 v_uv;
out vec4 fragColor;
void main() {
  vec4 t = texture(_MainTex, v_uv);
#ifdef PMA_TEXTURE
  vec3 straight = t.a > 0.0 ? t.rgb / t.a : vec3(0.0);
#else
  vec3 straight = t.rgb;
#endif
  vec4 light = v_light * _Color;
  // Tint black: texture black maps to the dark colour, white to the light one.
  vec3 c = mix(v_dark, light.rgb, straight);
  float a = t.a * light.a;
#if defined(BLEND_MULTIPLY)
  fragColor = vec4(mix(vec3(1.0), c, a), 1.0);
#elif defined(BLEND_ADDITIVE)
  fragColor = vec4(c * a, 0.0);
#elif defined(BLEND_SCREEN)
  vec3 p = c * a;
  fragColor = vec4(p, max(p.r, max(p.g, p.b)));
#else
  fragColor = vec4(c * a, a);
#endif
}
)";

engine::Shader* SkeletonShader() {
  // Looking up a built-in first makes the registry register its built-ins
  // before ours joins it.
  engine::Shader::Find("Sprites/Default");
  if (engine::Shader* s = engine::Shader::Find("Skeleton/Default")) return s;
  engine::ShaderDesc d;
  d.name = "Skeleton/Default";
  d.vertexSource = kSkeletonVs;
  d.fragmentSource = kSkeletonFs;
  engine::ShaderProperty mainTex{"_MainTex", engine::ShaderPropertyType::Texture, {}};
  engine::ShaderProperty color{"_Color", engine::ShaderPropertyType::Color, {1, 1, 1, 1}};
  d.properties = {mainTex, color};
  // The normal, additive and screen variants differ only in the alpha they write, so this one
  // blend state serves them all; MaterialFor overrides it for multiply.
  d.state.blend = engine::BlendMode::Premultiplied;
  d.renderQueue = 3000;
  return engine::Shader::Register(std::move(d));
}

// Only the start of the name is compared, so a longer name beginning with "Nearest" also selects
// point sampling. Any other name, including an empty one, gives bilinear.
engine::FilterMode FilterOf(const std::string& name) {
  return name.rfind("Nearest", 0) == 0 ? engine::FilterMode::Point : engine::FilterMode::Bilinear;
}

engine::WrapMode WrapOf(const std::string& name) {
  return name == "Repeat" ? engine::WrapMode::Repeat : engine::WrapMode::Clamp;
}

}  // namespace

// Each blend mode owns two neighbouring cache entries, straight then premultiplied, and a value
// beyond the array falls back to the first pair. Materials are built on first use and then shared,
// so changing a returned one affects every skeleton drawn with it. The array is never deleted, so
// the materials are not destroyed at exit.
const std::shared_ptr<engine::Material>& SkeletonRenderer::MaterialFor(BlendMode blend, bool pma) {
  static auto* cache = new std::array<std::shared_ptr<engine::Material>, 8>();
  size_t i = static_cast<size_t>(blend) * 2 + (pma ? 1 : 0);
  if (i >= cache->size()) i = pma ? 1 : 0;
  auto& m = (*cache)[i];
  if (!m) {
    m = std::make_shared<engine::Material>(SkeletonShader());
    m->SetColor("_Color", engine::Color::white());
    if (pma) m->EnableKeyword("PMA_TEXTURE");
    switch (blend) {
      case BlendMode::Additive: m->EnableKeyword("BLEND_ADDITIVE"); break;
      case BlendMode::Screen: m->EnableKeyword("BLEND_SCREEN"); break;
      case BlendMode::Multiply:
        m->EnableKeyword("BLEND_MULTIPLY");
        // The shader fades the colour to white as alpha falls, so a fully transparent texel
        // multiplies the background by 1 and leaves it unchanged.
        m->renderState().blend = engine::BlendMode::Multiply;
        break;
      case BlendMode::Normal: break;
    }
  }
  return m;
}

std::string ResolvePagePath(const std::string& atlasPath, const std::string& pageName) {
  namespace fs = std::filesystem;
  fs::path rel(pageName);
  if (pageName.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return {};
  // Normalising first cancels inner steps, so "sub/../rig.png" becomes "rig.png" and passes, while
  // "a/../../rig.png" becomes "../rig.png" and gives an empty result. The check works on the path
  // text and does not consult the disk.
  for (const fs::path& part : rel.lexically_normal())
    if (part == "..") return {};
  return (fs::path(atlasPath).parent_path() / rel.lexically_normal()).string();
}

bool SkeletonRenderer::LoadPages(const Atlas& atlas, const std::string& atlasPath, std::string* error) {
  bool ok = true;
  for (const auto& page : atlas.Pages()) {
    std::string path = ResolvePagePath(atlasPath, page->name);
    std::string err;
    std::shared_ptr<engine::Texture2D> tex;
    if (path.empty()) err = "page \"" + page->name + "\" names a file outside the atlas folder";
    else if (!(tex = engine::Texture2D::LoadFile(path, &err))) err = "page \"" + page->name + "\": " + err;
    if (!tex) {
      // Only the first failure is reported, but the loop goes on so that the remaining pages still
      // get their textures.
      if (ok && error) *error = err;
      ok = false;
      continue;
    }
    tex->SetFilterMode(FilterOf(page->magFilter));
    tex->SetWrapModeUV(WrapOf(page->uWrap), WrapOf(page->vWrap));
    SetTexture(page.get(), std::move(tex));
  }
  return ok;
}

// Replacing an existing entry keeps each page in the list at most once, which lets lookups stop at
// the first match. Pages are identified by address, so an entry is only meaningful while its atlas
// is alive.
void SkeletonRenderer::SetTexture(const AtlasPage* page, std::shared_ptr<engine::Texture2D> texture) {
  for (PageTexture& p : m_textures)
    if (p.page == page) {
      p.texture = std::move(texture);
      return;
    }
  m_textures.push_back({page, std::move(texture)});
}

engine::Texture2D* SkeletonRenderer::TextureOf(const AtlasPage* page) const {
  for (const PageTexture& p : m_textures)
    if (p.page == page) return p.texture.get();
  return nullptr;
}

void SkeletonRenderer::Sync(engine::GameObject& go, const SkeletonMesh& mesh, bool pma, int sortingOrder) {
  // Moving to another game object empties the renderers on the old one and drops both pools, so
  // that new components are added to the new owner. The old components are not removed here.
  if (m_owner.Get() != &go) {
    Hide();
    m_renderers.clear();
    m_meshes.clear();
    m_owner = &go;
  }
  const size_t batches = mesh.batches.size();
  while (m_renderers.size() < batches) {
    auto* r = go.AddComponent<engine::MeshRenderer>();
    auto m = std::make_shared<engine::Mesh>();
    m->MarkDynamic();
    m_renderers.emplace_back(r);
    m_meshes.push_back(std::move(m));
  }
  const bool dark = mesh.darkColors.size() >= mesh.vertexCount;
  m_used = 0;
  for (size_t b = 0; b < m_renderers.size(); ++b) {
    engine::MeshRenderer* r = m_renderers[b].Get();
    if (!r) continue;
    if (b >= batches) {
      if (r->mesh()) r->SetMesh(nullptr);
      continue;
    }
    const MeshBatch& batch = mesh.batches[b];
    engine::Mesh& out = *m_meshes[b];
    // The batch's vertices are one run of the shared arrays; copy that run.
    uint32_t lo = UINT32_MAX, hi = 0;
    for (uint32_t i = 0; i < batch.indexCount; ++i) {
      uint32_t v = mesh.indices[batch.firstIndex + i];
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
    out.Clear();  // keeps capacity and marks the mesh changed
    // This must come before the vertex count is computed: with no indices lo is still UINT32_MAX
    // and hi is 0, so hi - lo + 1 would wrap round to 2 and the copy would read far outside the
    // arrays.
    if (batch.indexCount == 0) {
      r->SetMesh(nullptr);
      continue;
    }
    const size_t n = hi - lo + 1;
    // Mesh takes arrays by value; filling its own (cleared) arrays in place
    // keeps their capacity, so a warm frame allocates nothing.
    auto& pos = const_cast<std::vector<engine::Vector3>&>(out.vertices());
    auto& uv = const_cast<std::vector<engine::Vector2>&>(out.uv());
    auto& col = const_cast<std::vector<engine::Color32>&>(out.colors());
    auto& idx = const_cast<std::vector<uint32_t>&>(out.triangles());
    pos.resize(n), uv.resize(n), col.resize(n), idx.resize(batch.indexCount);
    for (size_t i = 0; i < n; ++i) {
      size_t v = lo + i;
      float z = 0;
      if (dark) {
        uint32_t d = mesh.darkColors[v];
        z = float(d & 0xffu) + float((d >> 8) & 0xffu) * 256.0f + float((d >> 16) & 0xffu) * 65536.0f;
      }
      pos[i] = {mesh.positions[v * 2], mesh.positions[v * 2 + 1], z};
      uv[i] = {mesh.uvs[v * 2], 1.0f - mesh.uvs[v * 2 + 1]};  // atlas v runs down, textures' up
      uint32_t c = mesh.colors[v];
      col[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    }
    // Indices are rebased to the copied run: if a batch uses vertices 8 to 13, lo is 8, six
    // vertices are copied and index 10 becomes 2.
    for (uint32_t i = 0; i < batch.indexCount; ++i) idx[i] = mesh.indices[batch.firstIndex + i] - lo;
    if (r->mesh() != m_meshes[b]) r->SetMesh(m_meshes[b]);
    engine::Texture2D* tex = TextureOf(batch.page);
    // TextureOf returns a raw pointer, which is enough to detect a change; only then is the list
    // searched again for the shared pointer that the renderer takes. A page with no texture leaves
    // it null, which clears the previous texture.
    if (r->texture().get() != tex) {
      std::shared_ptr<engine::Texture2D> keep;
      for (const PageTexture& p : m_textures)
        if (p.page == batch.page) keep = p.texture;
      r->SetTexture(std::move(keep));
    }
    const auto& mat = MaterialFor(batch.blend, pma);
    if (r->sharedMaterial() != mat) r->SetSharedMaterial(mat);
    if (r->sortingOrder() != sortingOrder) r->SetSortingOrder(sortingOrder);
    ++m_used;
  }
}

// Keeps the owner and both pools, so a later Sync on the same object finds that the meshes differ
// and attaches them again without creating components.
void SkeletonRenderer::Hide() {
  for (auto& ref : m_renderers)
    if (engine::MeshRenderer* r = ref.Get()) r->SetMesh(nullptr);
  m_used = 0;
}

}  // namespace skeleton
