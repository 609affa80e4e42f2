// CS.Engine.Texture / Texture2D / RenderTexture / Sprite / SpriteAtlas /
// Shader / Material / Mesh and the texture enums. Textures, sprites, atlases,
// materials and meshes cross as shares: a script keeps them alive.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using engine::Color;
using engine::Color32;
using engine::FilterMode;
using engine::Material;
using engine::Mesh;
using engine::Rect;
using engine::RenderTexture;
using engine::Shader;
using engine::Sprite;
using engine::SpriteAtlas;
using engine::Texture;
using engine::Texture2D;
using engine::TextureFormat;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;
using engine::WrapMode;
using luabind::detail::ArgError;
using luabind::engine_bind::Checked;

// Texture sides scripts may ask for: a bad size is a script fault, not a huge allocation.
int CheckedSide(int v, int slot) {
  if (v < 1 || v > engine::kMaxImageSide)
    throw ArgError{slot, "size 1.." + std::to_string(engine::kMaxImageSide), "integer " + std::to_string(v)};
  return v;
}

std::shared_ptr<Texture2D> NewTexture(int w, int h, std::optional<int64_t> format, std::optional<bool> mipmaps) {
  TextureFormat f = TextureFormat::RGBA32;
  if (format) {
    if (*format != static_cast<int64_t>(TextureFormat::RGBA32) &&
        *format != static_cast<int64_t>(TextureFormat::Alpha8))
      throw ArgError{4, "TextureFormat", "integer " + std::to_string(*format)};
    f = static_cast<TextureFormat>(*format);
  }
  return std::make_shared<Texture2D>(CheckedSide(w, 2), CheckedSide(h, 3), f, mipmaps.value_or(false));
}

std::shared_ptr<Texture2D> WhiteTexture() { return Texture2D::white(); }

// Texture2D.LoadImage(bytes): the texture, or nil and the decoder's message.
std::pair<std::shared_ptr<Texture2D>, std::optional<std::string>> LoadImage(std::string_view bytes,
                                                                            std::optional<bool> mipmaps) {
  std::string error;
  auto t = Texture2D::LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error,
                                mipmaps.value_or(false));
  if (!t) return {nullptr, error.empty() ? std::string("not a PNG or JPEG image") : error};
  return {t, std::nullopt};
}

std::vector<Color> GetPixels(const Texture2D& t) {
  std::vector<Color> out;
  out.reserve(static_cast<size_t>(t.width()) * t.height());
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x) out.push_back(t.GetPixel32(x, y));
  return out;
}

// Row by row from the bottom-left; the list must cover the whole texture.
void SetPixels(Texture2D& t, const std::vector<Color>& colors) {
  size_t n = static_cast<size_t>(t.width()) * t.height();
  if (colors.size() != n)
    throw ArgError{2, "table of " + std::to_string(n) + " colours", "table of " + std::to_string(colors.size())};
  std::vector<Color32> c(colors.begin(), colors.end());
  t.SetPixels32(c.data(), static_cast<int>(c.size()));
}

// The raw pixel bytes (RGBA or alpha, rows bottom-up), the fast path for bulk edits.
std::vector<uint8_t> RawData(const Texture2D& t) { return t.image().pixels; }
void LoadRawData(Texture2D& t, std::string_view bytes) {
  std::vector<uint8_t>& px = t.mutableImage().pixels;
  if (bytes.size() != px.size())
    throw ArgError{2, "string of " + std::to_string(px.size()) + " bytes", "string of " + std::to_string(bytes.size())};
  std::copy(bytes.begin(), bytes.end(), px.begin());
}

std::vector<uint8_t> EncodeJPG(const Texture2D& t, std::optional<int> quality) {
  int q = quality.value_or(75);
  if (q < 1 || q > 100) throw ArgError{2, "quality 1..100", "integer " + std::to_string(q)};
  return t.EncodeToJPG(q);
}

std::shared_ptr<RenderTexture> NewRenderTexture(int w, int h, std::optional<int> depth) {
  int d = depth.value_or(24);
  if (d != 0 && d != 16 && d != 24) throw ArgError{4, "depth 0, 16 or 24", "integer " + std::to_string(d)};
  return std::make_shared<RenderTexture>(CheckedSide(w, 2), CheckedSide(h, 3), d);
}

std::shared_ptr<Sprite> CreateSprite(std::shared_ptr<Texture> texture, Rect rect, std::optional<Vector2> pivot,
                                     std::optional<float> ppu, std::optional<Vector4> border) {
  if (!texture) throw ArgError{1, "shared Engine.Texture", "nil"};
  return Sprite::Create(std::move(texture), rect, pivot.value_or(Vector2{0.5f, 0.5f}), ppu.value_or(100.0f),
                        border.value_or(Vector4{}));
}

Shader* RequireShader(Shader* s, int slot) {
  if (!s) throw ArgError{slot, "Engine.Shader", "nil"};
  return s;
}

// A new material with the source's shader, values, keywords, queue and state.
std::shared_ptr<Material> CloneMaterial(const Material& src) {
  auto m = std::make_shared<Material>(src.shader());
  for (const auto& p : src.shader()->desc().properties) {
    if (p.type == engine::ShaderPropertyType::Texture)
      m->SetTexture(p.name, src.GetTexture(p.name));
    else
      m->SetVector(p.name, src.GetVector(p.name));
  }
  const std::string& keys = src.keywordKey();
  for (size_t start = 0; start < keys.size();) {
    size_t end = keys.find(' ', start);
    if (end == std::string::npos) end = keys.size();
    m->EnableKeyword(keys.substr(start, end - start));
    start = end + 1;
  }
  m->SetRenderQueue(src.renderQueue());
  m->renderState() = src.renderState();
  m->SetName(src.GetName());
  return m;
}

// Reads and writes of a property the shader lacks raise instead of warning:
// a script mistyping "_Color" should hear about it where it happened.
void RequireProperty(const Material& m, const std::string& name) {
  if (!m.HasProperty(name)) throw luabind::Error("shader " + m.shader()->name() + " has no property '" + name + "'");
}

std::vector<Color> MeshColors(const Mesh& m) { return {m.colors().begin(), m.colors().end()}; }
void SetMeshColors(Mesh& m, const std::vector<Color>& c) { m.SetColors({c.begin(), c.end()}); }
void SetTriangles(Mesh& m, std::vector<uint32_t> indices) {
  if (indices.size() % 3 != 0)
    throw luabind::Error("Mesh.triangles: " + std::to_string(indices.size()) +
                         " indices is not a whole number of triangles");
  if (!m.SetTriangles(std::move(indices)))
    throw luabind::Error("Mesh.triangles: an index is past the vertex count (" + std::to_string(m.vertexCount()) + ")");
}
}  // namespace

LUABIND_REGISTER(EngineTextures) {
  luabind::engine_bind::BindEnum<TextureFormat>("Engine.TextureFormat",
                                                {{"RGBA32", TextureFormat::RGBA32}, {"Alpha8", TextureFormat::Alpha8}});
  luabind::engine_bind::BindEnum<FilterMode>(
      "Engine.FilterMode",
      {{"Point", FilterMode::Point}, {"Bilinear", FilterMode::Bilinear}, {"Trilinear", FilterMode::Trilinear}});
  luabind::engine_bind::BindEnum<WrapMode>(
      "Engine.TextureWrapMode",
      {{"Repeat", WrapMode::Repeat}, {"Clamp", WrapMode::Clamp}, {"Mirror", WrapMode::Mirror}});

  luabind::Class<Texture>("Engine.Texture")
      .Base<engine::Object>()
      .Property<&Texture::width>("width")
      .Property<&Texture::height>("height")
      .Property(
          "filterMode", [](const Texture& t) { return t.filterMode(); },
          [](Texture& t, int64_t v) { t.SetFilterMode(Checked<FilterMode>(v)); })
      .Property(
          "wrapMode", [](const Texture& t) { return t.wrapModeU(); },
          [](Texture& t, int64_t v) { t.SetWrapMode(Checked<WrapMode>(v)); })
      .Property(
          "wrapModeU", [](const Texture& t) { return t.wrapModeU(); },
          [](Texture& t, int64_t v) { t.SetWrapModeUV(Checked<WrapMode>(v), t.wrapModeV()); })
      .Property(
          "wrapModeV", [](const Texture& t) { return t.wrapModeV(); },
          [](Texture& t, int64_t v) { t.SetWrapModeUV(t.wrapModeU(), Checked<WrapMode>(v)); });

  luabind::Class<Texture2D>("Engine.Texture2D")
      .Base<Texture>()
      .Constructor(&NewTexture)
      .StaticMethod<&LoadImage>("LoadImage")
      .StaticProperty<&WhiteTexture>("whiteTexture")
      .Property<&Texture2D::format>("format")
      .Property<&Texture2D::mipmaps>("mipmaps")
      .Method(
          "GetPixel", +[](const Texture2D& t, int x, int y) { return Color(t.GetPixel32(x, y)); })
      .Method(
          "SetPixel", +[](Texture2D& t, int x, int y, Color c) { t.SetPixel32(x, y, c); })
      .Method<&GetPixels>("GetPixels")
      .Method<&SetPixels>("SetPixels")
      .Method<&RawData>("GetRawTextureData")
      .Method<&LoadRawData>("LoadRawTextureData")
      .Method<&Texture2D::Apply>("Apply")
      .Method<&Texture2D::EncodeToPNG>("EncodeToPNG")
      .Method<&EncodeJPG>("EncodeToJPG");

  luabind::Class<RenderTexture>("Engine.RenderTexture")
      .Base<Texture>()
      .Constructor(&NewRenderTexture)
      .Property<&RenderTexture::depth>("depth")
      // Makes the GL objects now (they are otherwise made on first use); false without a device.
      .Method(
          "Create", +[](RenderTexture& rt) { return rt.NativeHandle() != 0; })
      .Method<&RenderTexture::ReleaseGpu>("Release")
      .Method(
          "Resize", +[](RenderTexture& rt, int w, int h) { rt.Resize(CheckedSide(w, 2), CheckedSide(h, 3)); })
      // The current pixels as a new Texture2D (nil without a device).
      .Method(
          "ReadPixels", +[](RenderTexture& rt) { return Texture2D::FromImage(rt.ReadBack()); });
}

LUABIND_REGISTER(EngineSprites) {
  luabind::Class<Sprite>("Engine.Sprite")
      .Base<engine::Object>()
      .StaticMethod<&CreateSprite>("Create")
      .Property<&Sprite::texture>("texture")
      .Property<&Sprite::rect>("rect")
      .Property<&Sprite::pivot>("pivot")
      .Property<&Sprite::pixelsPerUnit>("pixelsPerUnit")
      .Property<&Sprite::border>("border")
      .Property<&Sprite::size>("size")
      .Property<&Sprite::uvRect>("uvRect");

  luabind::Class<SpriteAtlas>("Engine.SpriteAtlas")
      .Base<engine::Object>()
      .Constructor(+[](std::shared_ptr<Texture> t) {
        if (!t) throw ArgError{2, "shared Engine.Texture", "nil"};
        return std::make_shared<SpriteAtlas>(std::move(t));
      })
      .Property<&SpriteAtlas::texture>("texture")
      .Property<&SpriteAtlas::spriteCount>("spriteCount")
      .Method<&SpriteAtlas::GetSprite>("GetSprite")
      .Method(
          "GetSpriteNames", +[](const SpriteAtlas& a) { return a.names(); })
      .Method(
          "Add", +[](SpriteAtlas& a, const std::string& name, std::shared_ptr<Sprite> s) {
            if (!s) throw ArgError{3, "shared Engine.Sprite", "nil"};
            a.Add(name, std::move(s));
          });
}

LUABIND_REGISTER(EngineMaterials) {
  luabind::Class<Shader>("Engine.Shader")
      .Base<engine::Object>()
      .StaticMethod<&Shader::Find>("Find")
      .Property("renderQueue", [](const Shader& s) { return s.desc().renderQueue; })
      .Method(
          "HasProperty", +[](const Shader& s, const std::string& n) { return s.PropertyIndex(n) >= 0; });

  luabind::Class<Material>("Engine.Material")
      .Base<engine::Object>()
      .Constructor(+[](Shader* s) { return std::make_shared<Material>(RequireShader(s, 2)); })
      .Constructor(+[](const Material& m) { return CloneMaterial(m); })
      .Property(
          "shader", [](const Material& m) { return m.shader(); },
          [](Material& m, Shader* s) { m.SetShader(RequireShader(s, 3)); })
      .Method<&Material::HasProperty>("HasProperty")
      .Method(
          "SetColor", +[](Material& m, const std::string& n, Color c) { RequireProperty(m, n), m.SetColor(n, c); })
      .Method(
          "GetColor", +[](const Material& m, const std::string& n) { return RequireProperty(m, n), m.GetColor(n); })
      .Method(
          "SetFloat", +[](Material& m, const std::string& n, float v) { RequireProperty(m, n), m.SetFloat(n, v); })
      .Method(
          "GetFloat", +[](const Material& m, const std::string& n) { return RequireProperty(m, n), m.GetFloat(n); })
      .Method(
          "SetVector", +[](Material& m, const std::string& n, Vector4 v) { RequireProperty(m, n), m.SetVector(n, v); })
      .Method(
          "GetVector", +[](const Material& m, const std::string& n) { return RequireProperty(m, n), m.GetVector(n); })
      .Method(
          "SetTexture", +[](Material& m, const std::string& n,
                            std::shared_ptr<Texture> t) { RequireProperty(m, n), m.SetTexture(n, std::move(t)); })
      .Method(
          "GetTexture", +[](const Material& m, const std::string& n) { return RequireProperty(m, n), m.GetTexture(n); })
      .Method<&Material::EnableKeyword>("EnableKeyword")
      .Method<&Material::DisableKeyword>("DisableKeyword")
      .Method<&Material::IsKeywordEnabled>("IsKeywordEnabled")
      .Property<&Material::renderQueue, &Material::SetRenderQueue>("renderQueue")
      .Property(
          "mainTexture", [](const Material& m) { return m.GetTexture("_MainTex"); },
          [](Material& m, std::shared_ptr<Texture> t) {
            RequireProperty(m, "_MainTex"), m.SetTexture("_MainTex", std::move(t));
          })
      .Property(
          "color", [](const Material& m) { return m.HasProperty("_Color") ? m.GetColor("_Color") : Color::white(); },
          [](Material& m, Color c) { RequireProperty(m, "_Color"), m.SetColor("_Color", c); });
}

LUABIND_REGISTER(EngineMesh) {
  luabind::Class<Mesh>("Engine.Mesh")
      .Base<engine::Object>()
      .Constructor(+[] { return std::make_shared<Mesh>(); })
      .Property(
          "vertices", [](const Mesh& m) { return m.vertices(); },
          [](Mesh& m, std::vector<Vector3> v) { m.SetVertices(std::move(v)); })
      .Property(
          "uv", [](const Mesh& m) { return m.uv(); }, [](Mesh& m, std::vector<Vector2> v) { m.SetUVs(std::move(v)); })
      .Property<&MeshColors, &SetMeshColors>("colors")
      .Property(
          "triangles", [](const Mesh& m) { return m.triangles(); }, &SetTriangles)
      .Property<&Mesh::vertexCount>("vertexCount")
      .Property<&Mesh::isDynamic>("isDynamic")
      .Method<&Mesh::MarkDynamic>("MarkDynamic")
      .Method<&Mesh::Clear>("Clear");
}
