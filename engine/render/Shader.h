#pragma once
// Shaders: GLSL ES 3.00 programs registered by name, with their property
// names, render queue and render state (blend, depth, stencil). Programs are
// compiled on first use, one variant per set of enabled keywords (each
// keyword becomes a #define after the #version line).
//
// Uniforms the pipeline sets when a program declares them:
//   mat4 _ViewProj, _ObjectToWorld; vec4 _Time (t/20, t, 2t, 3t);
//   sampler2D _MainTex (the sprite's texture); vec4 _MainTex_TexelSize;
//   2D lights: vec4 _GlobalLight; int _LightCount; vec4 _LightPos[8],
//   _LightColor[8], _LightDir[8] (see Light2D.h).
// Vertex attributes: vec3 a_position, vec4 a_color, vec2 a_uv; UI canvases with
// extra shader channels add vec4 a_uv1, a_uv2, a_uv3, vec3 a_normal, vec4
// a_tangent at locations 3..7 (gfx::VertexExtras).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Vector4.h"
#include "engine/render/GfxDevice.h"

namespace engine {

using gfx::BlendMode;
using gfx::CompareFunc;
using gfx::RenderState;
using gfx::StencilOp;
using gfx::StencilState;

enum class ShaderPropertyType { Color, Float, Vector, Texture };

struct ShaderProperty {
  std::string name;
  ShaderPropertyType type = ShaderPropertyType::Float;
  Vector4 defaultValue;  // colours and vectors; x for floats
};

struct ShaderDesc {
  std::string name;
  std::string vertexSource;
  std::string fragmentSource;
  std::vector<ShaderProperty> properties;
  RenderState state;
  int renderQueue = 3000;  // below 2500 draws before transparent queues
  bool lit = false;        // receives 2D lights
};

constexpr int kMaxLights2D = 8;

struct ShaderProgram {
  gfx::Handle program = 0;
  bool failed = false;
  int viewProj = -1, objectToWorld = -1, time = -1, mainTexelSize = -1;
  int globalLight = -1, lightCount = -1, lightPos = -1, lightColor = -1, lightDir = -1;
  std::vector<int> propertyLocations;      // by property index
  std::vector<int> textureUnits;           // by property index; -1 for non-textures
  int mainTexUnit = -1;
};

class Shader : public Object {
 public:
  const char* TypeName() const override { return "Shader"; }
  // Registers (or replaces) a shader by its name. False with `error` set when
  // the description is incomplete.
  static Shader* Register(ShaderDesc desc, std::string* error = nullptr);
  static Shader* Find(const std::string& name);
  // Built in: "Sprites/Default", "Sprites/Lit", "Sprites/Mask" (writes stencil
  // only), "Hidden/Blit" (full-screen copy).
  static void RegisterBuiltins();

  const ShaderDesc& desc() const { return m_desc; }
  const std::string& name() const { return m_desc.name; }
  int PropertyIndex(const std::string& name) const;
  // The program for a keyword set (sorted names joined by spaces); null and
  // logged once when it does not compile or no device exists.
  const ShaderProgram* Program(const std::string& keywordKey);
  void ReleaseGpu();

 private:
  ShaderDesc m_desc;
  std::map<std::string, ShaderProgram> m_variants;
  uint64_t m_owner = 0;  // serial of the device that made the GL objects
};

}  // namespace engine
