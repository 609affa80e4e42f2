#include "engine/render/Shader.h"

#include "engine/core/Log.h"

namespace engine {

namespace {
std::map<std::string, std::unique_ptr<Shader>>& Registry() {
  static auto* r = new std::map<std::string, std::unique_ptr<Shader>>();
  return *r;
}

std::string WithDefines(const std::string& src, const std::string& keywordKey) {
  if (keywordKey.empty()) return src;
  std::string defines;
  size_t start = 0;
  while (start < keywordKey.size()) {
    size_t end = keywordKey.find(' ', start);
    if (end == std::string::npos) end = keywordKey.size();
    defines += "#define " + keywordKey.substr(start, end - start) + " 1\n";
    start = end + 1;
  }
  // #version must stay the first line.
  size_t nl = src.rfind("#version", 0) == 0 ? src.find('\n') : std::string::npos;
  if (nl == std::string::npos) return defines + src;
  return src.substr(0, nl + 1) + defines + src.substr(nl + 1);
}
}  // namespace

Shader* Shader::Register(ShaderDesc desc, std::string* error) {
  if (desc.name.empty() || desc.vertexSource.empty() || desc.fragmentSource.empty()) {
    if (error) *error = "[Shader] a shader needs a name and both sources";
    return nullptr;
  }
  auto& reg = Registry();
  auto& slot = reg[desc.name];
  if (slot) slot->ReleaseGpu();
  else slot = std::make_unique<Shader>();
  slot->SetName(desc.name);
  slot->m_desc = std::move(desc);
  slot->m_variants.clear();
  return slot.get();
}

Shader* Shader::Find(const std::string& name) {
  if (Registry().empty()) RegisterBuiltins();
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second.get();
}

int Shader::PropertyIndex(const std::string& name) const {
  for (size_t i = 0; i < m_desc.properties.size(); ++i)
    if (m_desc.properties[i].name == name) return static_cast<int>(i);
  return -1;
}

void Shader::ReleaseGpu() {
  gfx::Device* d = gfx::Device::Get();
  if (d && d->serial() == m_owner)
    for (auto& [k, v] : m_variants) d->DestroyProgram(v.program);
  m_variants.clear();
  m_owner = 0;
}

const ShaderProgram* Shader::Program(const std::string& keywordKey) {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return nullptr;
  if (m_owner != d->serial()) {
    m_variants.clear();  // programs of a replaced device are gone with its context
    m_owner = d->serial();
  }
  auto it = m_variants.find(keywordKey);
  if (it != m_variants.end()) return it->second.failed ? nullptr : &it->second;
  ShaderProgram p;
  std::string err;
  p.program = d->CreateProgram(WithDefines(m_desc.vertexSource, keywordKey),
                               WithDefines(m_desc.fragmentSource, keywordKey), &err);
  if (!p.program) {
    Log::Error("[Shader] " + m_desc.name + (keywordKey.empty() ? "" : " (" + keywordKey + ")") +
               " does not compile: " + err);
    p.failed = true;
    m_variants.emplace(keywordKey, p);
    return nullptr;
  }
  p.viewProj = d->UniformLocation(p.program, "_ViewProj");
  p.objectToWorld = d->UniformLocation(p.program, "_ObjectToWorld");
  p.time = d->UniformLocation(p.program, "_Time");
  p.mainTexelSize = d->UniformLocation(p.program, "_MainTex_TexelSize");
  p.globalLight = d->UniformLocation(p.program, "_GlobalLight");
  p.lightCount = d->UniformLocation(p.program, "_LightCount");
  p.lightPos = d->UniformLocation(p.program, "_LightPos");
  p.lightColor = d->UniformLocation(p.program, "_LightColor");
  p.lightDir = d->UniformLocation(p.program, "_LightDir");
  d->UseProgram(p.program);
  int mainLoc = d->UniformLocation(p.program, "_MainTex");
  if (mainLoc >= 0) {
    d->SetInt(mainLoc, 0);
    p.mainTexUnit = 0;
  }
  int unit = 1;
  for (const ShaderProperty& prop : m_desc.properties) {
    int loc = prop.name == "_MainTex" ? -1 : d->UniformLocation(p.program, prop.name.c_str());
    p.propertyLocations.push_back(loc);
    if (prop.type == ShaderPropertyType::Texture && loc >= 0) {
      d->SetInt(loc, unit);
      p.textureUnits.push_back(unit++);
    } else {
      p.textureUnits.push_back(-1);
    }
  }
  return &m_variants.emplace(keywordKey, p).first->second;
}

namespace {
const char* kSpriteVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 _ViewProj;
uniform mat4 _ObjectToWorld;
out vec4 v_color;
out vec2 v_uv;
out vec2 v_world;
void main() {
  vec4 world = _ObjectToWorld * vec4(a_position, 1.0);
  v_color = a_color;
  v_uv = a_uv;
  v_world = world.xy;
  gl_Position = _ViewProj * world;
}
)";

const char* kSpriteFs = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform vec4 _Color;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv) * v_color * _Color; }
)";

// Lights add up over a global (ambient) term; each point or spot light
// fades from its inner to its outer radius with the falloff exponent.
const char* kSpriteLitFs = R"(#version 300 es
precision highp float;
in vec4 v_color;
in vec2 v_uv;
in vec2 v_world;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _GlobalLight;
uniform int _LightCount;
uniform vec4 _LightPos[8];
uniform vec4 _LightColor[8];
uniform vec4 _LightDir[8];
out vec4 fragColor;
void main() {
  vec4 albedo = texture(_MainTex, v_uv) * v_color * _Color;
  vec3 light = _GlobalLight.rgb;
  for (int i = 0; i < _LightCount; ++i) {
    vec2 d = v_world - _LightPos[i].xy;
    float dist = length(d);
    float inner = _LightPos[i].z, outer = _LightPos[i].w;
    float t = clamp((outer - dist) / max(outer - inner, 1e-4), 0.0, 1.0);
    float atten = pow(t, _LightColor[i].a);
    if (_LightDir[i].w > -1.0) {
      float c = dist > 1e-5 ? dot(d / dist, _LightDir[i].xy) : 1.0;
      atten *= clamp((c - _LightDir[i].w) / max(_LightDir[i].z - _LightDir[i].w, 1e-4), 0.0, 1.0);
    }
    light += _LightColor[i].rgb * atten;
  }
  fragColor = vec4(albedo.rgb * light, albedo.a);
}
)";

const char* kBlitVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_position.xy, 0.0, 1.0); }
)";
const char* kBlitFs = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv); }
)";

const char* kMaskFs = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() {
  vec4 c = texture(_MainTex, v_uv) * v_color;
  if (c.a < 0.5) discard;  // only covered pixels mark the stencil
  fragColor = c;
}
)";
}  // namespace

void Shader::RegisterBuiltins() {
  ShaderProperty color{"_Color", ShaderPropertyType::Color, {1, 1, 1, 1}};
  ShaderProperty mainTex{"_MainTex", ShaderPropertyType::Texture, {}};
  ShaderDesc def{"Sprites/Default", kSpriteVs, kSpriteFs, {mainTex, color}, {}, 3000, false};
  Register(def);
  ShaderDesc lit{"Sprites/Lit", kSpriteVs, kSpriteLitFs, {mainTex, color}, {}, 3000, true};
  Register(lit);
  ShaderDesc mask{"Sprites/Mask", kSpriteVs, kMaskFs, {mainTex}, {}, 3000, false};
  mask.state.colorMask = 0;
  mask.state.stencil = {true, 1, 0xff, 0xff, CompareFunc::Always, StencilOp::Replace, StencilOp::Keep, StencilOp::Keep};
  Register(mask);
  ShaderDesc blit{"Hidden/Blit", kBlitVs, kBlitFs, {mainTex}, {}, 3000, false};
  blit.state.blend = BlendMode::Opaque;
  Register(blit);
}

}  // namespace engine
