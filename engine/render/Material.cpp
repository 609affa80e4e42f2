#include "engine/render/Material.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/render/Renderer.h"

namespace engine {

void Material::SetRenderQueue(int q) {
  if (q == m_renderQueue) return;
  m_renderQueue = q;
  Renderer::InvalidateAllDraws();  // cached draw items carry the queue
}

Material::Material(Shader* shader) : m_shader(shader ? shader : Shader::Find("Sprites/Default")) {
  m_renderQueue = m_shader->desc().renderQueue;
  m_state = m_shader->desc().state;
  ResetValues();
  SetName(m_shader->name());
}

const std::shared_ptr<Material>& Material::defaultSprite() {
  static auto* m = new std::shared_ptr<Material>(std::make_shared<Material>(Shader::Find("Sprites/Default")));
  return *m;
}

const std::shared_ptr<Material>& Material::defaultLit() {
  static auto* m = new std::shared_ptr<Material>(std::make_shared<Material>(Shader::Find("Sprites/Lit")));
  return *m;
}

void Material::ResetValues() {
  m_values.assign(m_shader->desc().properties.size(), Value{});
  for (size_t i = 0; i < m_values.size(); ++i) m_values[i].v = m_shader->desc().properties[i].defaultValue;
}

void Material::SetShader(Shader* shader) {
  if (!shader || shader == m_shader) return;
  // Values of properties both shaders share carry over.
  std::vector<std::pair<std::string, Value>> old;
  for (size_t i = 0; i < m_values.size(); ++i)
    if (m_values[i].set) old.emplace_back(m_shader->desc().properties[i].name, m_values[i]);
  m_shader = shader;
  if (m_renderQueue != shader->desc().renderQueue) Renderer::InvalidateAllDraws();
  m_renderQueue = shader->desc().renderQueue;
  m_state = shader->desc().state;
  ResetValues();
  for (auto& [n, v] : old)
    if (int i = shader->PropertyIndex(n); i >= 0) m_values[i] = v;
}

bool Material::HasProperty(const std::string& name) const { return m_shader->PropertyIndex(name) >= 0; }

namespace {
void Unknown(const Material& m, const std::string& name) {
  Log::Warning("[Material] " + m.GetName() + ": shader " + m.shader()->name() + " has no property " + name);
}
}  // namespace

void Material::SetColor(const std::string& name, Color c) { SetVector(name, {c.r, c.g, c.b, c.a}); }
void Material::SetFloat(const std::string& name, float v) { SetVector(name, {v, 0, 0, 0}); }
void Material::SetVector(const std::string& name, Vector4 v) {
  int i = m_shader->PropertyIndex(name);
  if (i < 0) return Unknown(*this, name);
  m_values[i].v = v;
  m_values[i].set = true;
}
void Material::SetTexture(const std::string& name, std::shared_ptr<Texture> t) {
  int i = m_shader->PropertyIndex(name);
  if (i < 0) return Unknown(*this, name);
  m_values[i].texture = std::move(t);
  m_values[i].set = true;
}
Color Material::GetColor(const std::string& name) const {
  Vector4 v = GetVector(name);
  return {v.x, v.y, v.z, v.w};
}
float Material::GetFloat(const std::string& name) const { return GetVector(name).x; }
Vector4 Material::GetVector(const std::string& name) const {
  int i = m_shader->PropertyIndex(name);
  return i < 0 ? Vector4{} : m_values[i].v;
}
std::shared_ptr<Texture> Material::GetTexture(const std::string& name) const {
  int i = m_shader->PropertyIndex(name);
  return i < 0 ? nullptr : m_values[i].texture;
}

void Material::EnableKeyword(const std::string& k) {
  if (k.empty() || k.find_first_of(" \n#") != std::string::npos || IsKeywordEnabled(k)) return;
  m_keywords.push_back(k);
  std::sort(m_keywords.begin(), m_keywords.end());
  m_keywordKey.clear();
  for (auto& w : m_keywords) m_keywordKey += (m_keywordKey.empty() ? "" : " ") + w;
}
void Material::DisableKeyword(const std::string& k) {
  if (!IsKeywordEnabled(k)) return;
  std::erase(m_keywords, k);
  m_keywordKey.clear();
  for (auto& w : m_keywords) m_keywordKey += (m_keywordKey.empty() ? "" : " ") + w;
}
bool Material::IsKeywordEnabled(const std::string& k) const {
  return std::find(m_keywords.begin(), m_keywords.end(), k) != m_keywords.end();
}

const ShaderProgram* Material::Bind(gfx::Device& d) {
  const ShaderProgram* p = m_shader->Program(m_keywordKey);
  if (!p) return nullptr;
  d.UseProgram(p->program);
  d.ApplyState(m_state);
  const auto& props = m_shader->desc().properties;
  for (size_t i = 0; i < props.size(); ++i) {
    int loc = p->propertyLocations[i];
    if (loc < 0) continue;
    const Value& v = m_values[i];
    switch (props[i].type) {
      case ShaderPropertyType::Float: d.SetFloat(loc, v.v.x); break;
      case ShaderPropertyType::Color:
      case ShaderPropertyType::Vector: {
        const float f[4] = {v.v.x, v.v.y, v.v.z, v.v.w};
        d.SetVec4(loc, f);
        break;
      }
      case ShaderPropertyType::Texture: {
        Texture* t = v.texture ? v.texture.get() : Texture2D::white().get();
        d.BindTexture(p->textureUnits[i], t->NativeHandle());
        break;
      }
    }
  }
  return p;
}

}  // namespace engine
