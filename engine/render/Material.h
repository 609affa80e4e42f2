#pragma once
// Materials: a shader plus values for its named properties (colours, floats,
// vectors, textures), enabled keywords, a render queue and a render state that
// starts as the shader's and may be changed per material (e.g. stencil ref).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Color.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"

namespace engine {

class Material : public Object {
 public:
  explicit Material(Shader* shader);
  const char* TypeName() const override { return "Material"; }
  // The shared default sprite material ("Sprites/Default") and the lit one.
  static const std::shared_ptr<Material>& defaultSprite();
  static const std::shared_ptr<Material>& defaultLit();

  Shader* shader() const { return m_shader; }
  void SetShader(Shader* shader);
  bool HasProperty(const std::string& name) const;

  void SetColor(const std::string& name, Color c);
  void SetFloat(const std::string& name, float v);
  void SetVector(const std::string& name, Vector4 v);
  void SetTexture(const std::string& name, std::shared_ptr<Texture> t);
  Color GetColor(const std::string& name) const;
  float GetFloat(const std::string& name) const;
  Vector4 GetVector(const std::string& name) const;
  std::shared_ptr<Texture> GetTexture(const std::string& name) const;

  void EnableKeyword(const std::string& k);
  void DisableKeyword(const std::string& k);
  bool IsKeywordEnabled(const std::string& k) const;
  const std::string& keywordKey() const { return m_keywordKey; }

  int renderQueue() const { return m_renderQueue; }
  void SetRenderQueue(int q);
  RenderState& renderState() { return m_state; }
  const RenderState& renderState() const { return m_state; }

  // Sets the program, state and property uniforms; texture units for
  // properties start at 1 (0 is _MainTex). Null when the shader cannot run.
  const ShaderProgram* Bind(gfx::Device& device);

 private:
  struct Value {
    Vector4 v;
    std::shared_ptr<Texture> texture;
    bool set = false;
  };
  void ResetValues();
  Shader* m_shader;
  std::vector<Value> m_values;  // by shader property index
  std::vector<std::string> m_keywords;
  std::string m_keywordKey;
  int m_renderQueue;
  RenderState m_state;
};

}  // namespace engine
