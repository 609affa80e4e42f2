#include "engine/ui/UIMaterials.h"


#include "engine/core/Log.h"

namespace engine::ui {

namespace {
const char* kUiVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 _ViewProj;
uniform mat4 _ObjectToWorld;
out vec4 v_color;
out vec2 v_uv;
void main() {
  v_color = a_color;
  v_uv = a_uv;
  gl_Position = _ViewProj * (_ObjectToWorld * vec4(a_position, 1.0));
}
)";

const char* kUiFs = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_uv;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform highp vec4 _ClipRect;
out vec4 fragColor;
void main() {
  highp vec2 p = gl_FragCoord.xy;
  if (p.x < _ClipRect.x || p.y < _ClipRect.y || p.x >= _ClipRect.z || p.y >= _ClipRect.w) discard;
  vec4 c = texture(_MainTex, v_uv) * v_color * _Color;
  if (c.a <= 0.002) discard;
  fragColor = c;
}
)";

Shader* UiShader() {
  static Shader* s = [] {
    if (Shader* found = Shader::Find("UI/Default")) return found;
    ShaderDesc d;
    d.name = "UI/Default";
    d.vertexSource = kUiVs;
    d.fragmentSource = kUiFs;
    d.properties = {{"_MainTex", ShaderPropertyType::Texture, {}},
                    {"_Color", ShaderPropertyType::Color, {1, 1, 1, 1}},
                    {"_ClipRect", ShaderPropertyType::Vector, {-1e9f, -1e9f, 1e9f, 1e9f}}};
    d.renderQueue = 3000;
    return Shader::Register(d);
  }();
  return s;
}

}  // namespace

const std::shared_ptr<Material>& DefaultMaterial() {
  static auto* m = new std::shared_ptr<Material>(std::make_shared<Material>(UiShader()));
  return *m;
}

std::shared_ptr<Material> MaterialFromName(const std::string& name) {
  if (name.empty() || name == "UI/Default") return DefaultMaterial();
  Shader* s = Shader::Find(name);
  if (!s) {
    Log::Error("[UI] no shader named " + name + " for a graphic's material");
    return nullptr;
  }
  return std::make_shared<Material>(s);
}

RenderState StencilRenderState(const RenderState& base, int depth, StencilPass pass, bool showGraphic) {
  RenderState st = base;
  if (depth <= 0 && pass == StencilPass::Draw) return st;
  st.stencil.enabled = true;
  st.stencil.readMask = 0xff;
  st.stencil.writeMask = 0xff;
  st.stencil.comp = CompareFunc::Equal;
  st.stencil.fail = StencilOp::Keep;
  st.stencil.zfail = StencilOp::Keep;
  switch (pass) {
    case StencilPass::Draw:
      st.stencil.ref = depth;
      st.stencil.pass = StencilOp::Keep;
      break;
    case StencilPass::Write:
      st.stencil.ref = depth;
      st.stencil.pass = StencilOp::IncrSat;
      if (!showGraphic) st.colorMask = 0;
      break;
    case StencilPass::Erase:
      st.stencil.ref = depth + 1;
      st.stencil.pass = StencilOp::DecrSat;
      st.colorMask = 0;
      break;
  }
  return st;
}

int ClipRectProperty(Material* m) { return m && m->shader() ? m->shader()->PropertyIndex("_ClipRect") : -1; }

}  // namespace engine::ui
