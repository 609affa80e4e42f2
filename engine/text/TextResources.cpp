#include "engine/text/TextResources.h"

#include "engine/core/Log.h"

namespace engine::text {
namespace {

const char* kVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_uv;
uniform mat4 _ViewProj;
uniform mat4 _ObjectToWorld;
out vec4 v_color;
out vec2 v_uv;
flat out int v_flags;
void main() {
  // The whole-number part of u over 2 carries the flags: 1 bold, 2 sprite.
  float f = floor(a_uv.x * 0.5);
  v_flags = int(f + 0.5);
  v_uv = vec2(a_uv.x - 2.0 * f, a_uv.y);
  v_color = a_color;
  gl_Position = _ViewProj * (_ObjectToWorld * vec4(a_position, 1.0));
}
)";

// Alpha holds the distance to the outline: 0.5 on the edge, 1/spread per
// sampling pixel. The face, an outline and a soft underlay (shadow) are cut
// from it at any size; fwidth keeps the edge one screen pixel wide.
const char* kFs = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_uv;
flat in int v_flags;
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform highp vec4 _ClipRect;
uniform float _FaceDilate;
uniform vec4 _OutlineColor;
uniform float _OutlineWidth;
uniform vec4 _UnderlayColor;
uniform vec4 _UnderlayOffset;
uniform float _UnderlaySoftness;
out vec4 fragColor;
void main() {
  highp vec2 p = gl_FragCoord.xy;
  if (p.x < _ClipRect.x || p.y < _ClipRect.y || p.x >= _ClipRect.z || p.y >= _ClipRect.w) discard;
  vec4 t = texture(_MainTex, v_uv);
  vec4 c;
  if (v_flags >= 2) {
    c = t * v_color * _Color;
  } else {
    float d = t.a;
    float w = clamp(fwidth(d) * 0.7, 0.002, 0.25);
    float bold = (v_flags == 1) ? 0.07 : 0.0;
    float edge = 0.5 - _FaceDilate * 0.25 - bold;
    float face = smoothstep(edge - w, edge + w, d);
    float oEdge = edge - _OutlineWidth * 0.25;
    float outline = _OutlineWidth > 0.0 ? smoothstep(oEdge - w, oEdge + w, d) : face;
    vec4 faceColor = v_color * _Color;
    vec4 oc = _OutlineColor;
    oc.a *= _Color.a * v_color.a;
    vec3 rgb = mix(oc.rgb, faceColor.rgb, face);
    float a = outline * mix(oc.a, faceColor.a, face);
    if (_UnderlayColor.a > 0.0) {
      vec2 texel = 1.0 / vec2(textureSize(_MainTex, 0));
      float ud = texture(_MainTex, v_uv - _UnderlayOffset.xy * texel).a;
      float soft = max(_UnderlaySoftness * 0.5, w);
      float u = smoothstep(oEdge - soft, oEdge + soft, ud) * _UnderlayColor.a * v_color.a * _Color.a;
      float outA = a + u * (1.0 - a);
      rgb = outA > 0.0 ? (rgb * a + _UnderlayColor.rgb * u * (1.0 - a)) / outA : rgb;
      a = outA;
    }
    c = vec4(rgb, a);
  }
  if (c.a <= 0.002) discard;
  fragColor = c;
}
)";

struct State {
  std::shared_ptr<FontAsset> fontStrong;
  ObjectRef<FontAsset> fontWeak;
  std::shared_ptr<FontAsset> builtin;
  bool builtinTried = false;
  std::shared_ptr<SpriteAsset> spritesStrong;
  ObjectRef<SpriteAsset> spritesWeak;
  std::shared_ptr<SpriteAsset> builtinSprites;
  bool builtinSpritesTried = false;
  TextResources::SpriteAssetRequest spriteRequest;
  TextResources::MaterialRequest materialRequest;
  TextResources::FontRequest fontRequest;
};

State& S() {
  static State* s = new State();
  return *s;
}

}  // namespace

FontAsset* TextResources::DefaultFont() {
  State& s = S();
  if (FontAsset* f = s.fontWeak.Get()) return f;
  if (!s.builtinTried) {
    s.builtinTried = true;
    std::string error;
    s.builtin = FontAsset::FromFile(FontAsset::SystemFontFolder() + "/wqy/wqy-microhei.ttc", 0, &error);
    if (!s.builtin) Log::Error("[Text] the built-in font could not be loaded: " + error);
    else s.builtin->SetName("WenQuanYi Micro Hei");
  }
  return s.builtin.get();
}

void TextResources::SetDefaultFont(std::shared_ptr<FontAsset> font) {
  S().fontStrong = font;
  S().fontWeak = font.get();
}

void TextResources::SetDefaultFont(FontAsset* font) {
  S().fontStrong.reset();
  S().fontWeak = font;
}

std::shared_ptr<SpriteAsset> MakeBuiltinEmoji();

SpriteAsset* TextResources::DefaultSpriteAsset() {
  State& s = S();
  if (SpriteAsset* a = s.spritesWeak.Get()) return a;
  // Once: the application's sprite asset named "Default", else the built-in emoji.
  if (!s.builtinSpritesTried) {
    s.builtinSpritesTried = true;
    if (SpriteAsset* a = RequestSpriteAsset("Default", nullptr)) {
      s.spritesWeak = a;
      return a;
    }
    s.builtinSprites = MakeBuiltinEmoji();
  }
  return s.builtinSprites.get();
}

void TextResources::SetDefaultSpriteAsset(std::shared_ptr<SpriteAsset> sprites) {
  S().spritesStrong = sprites;
  S().spritesWeak = sprites.get();
}

void TextResources::SetDefaultSpriteAsset(SpriteAsset* sprites) {
  S().spritesStrong.reset();
  S().spritesWeak = sprites;
}

void TextResources::SetSpriteAssetRequest(SpriteAssetRequest r) { S().spriteRequest = std::move(r); }
void TextResources::SetMaterialRequest(MaterialRequest r) { S().materialRequest = std::move(r); }
void TextResources::SetFontRequest(FontRequest r) { S().fontRequest = std::move(r); }

SpriteAsset* TextResources::RequestSpriteAsset(const std::string& name, Object* asker) {
  return S().spriteRequest && !name.empty() ? S().spriteRequest(name, asker) : nullptr;
}

Material* TextResources::RequestMaterial(const std::string& name, Object* asker) {
  return S().materialRequest && !name.empty() ? S().materialRequest(name, asker) : nullptr;
}

FontAsset* TextResources::RequestFont(const std::string& name, Object* asker) {
  return S().fontRequest && !name.empty() ? S().fontRequest(name, asker) : nullptr;
}

Shader* TextResources::TextShader() {
  if (Shader* s = Shader::Find("UI/TextSDF")) return s;
  ShaderDesc d;
  d.name = "UI/TextSDF";
  d.vertexSource = kVs;
  d.fragmentSource = kFs;
  d.properties = {{"_MainTex", ShaderPropertyType::Texture, {}},
                  {"_Color", ShaderPropertyType::Color, {1, 1, 1, 1}},
                  {"_ClipRect", ShaderPropertyType::Vector, {-1e9f, -1e9f, 1e9f, 1e9f}},
                  {"_FaceDilate", ShaderPropertyType::Float, {0, 0, 0, 0}},
                  {"_OutlineColor", ShaderPropertyType::Color, {0, 0, 0, 1}},
                  {"_OutlineWidth", ShaderPropertyType::Float, {0, 0, 0, 0}},
                  {"_UnderlayColor", ShaderPropertyType::Color, {0, 0, 0, 0}},
                  {"_UnderlayOffset", ShaderPropertyType::Vector, {0, 0, 0, 0}},
                  {"_UnderlaySoftness", ShaderPropertyType::Float, {0, 0, 0, 0}}};
  d.renderQueue = 3000;
  std::string error;
  Shader* s = Shader::Register(d, &error);
  if (!s) Log::Error("[Text] the text shader could not be registered: " + error);
  return s;
}

const std::shared_ptr<Material>& TextResources::DefaultMaterial() {
  static auto* m = new std::shared_ptr<Material>(std::make_shared<Material>(TextShader()));
  return *m;
}

void TextResources::Reset() {
  State& s = S();
  s.fontStrong.reset();
  s.fontWeak.Reset();
  s.spritesStrong.reset();
  s.spritesWeak.Reset();
  s.builtinSpritesTried = false;
  s.spriteRequest = nullptr;
  s.materialRequest = nullptr;
  s.fontRequest = nullptr;
}

}  // namespace engine::text
