#pragma once
// 2D lights, applied by lit sprite shaders ("Sprites/Lit"). A global light adds
// its colour everywhere; point and spot lights add colour that fades from the
// inner to the outer radius as t^falloff (t = 1 inside the inner radius, 0 at
// the outer one); spot lights also fade from the inner to the outer angle
// around the light's up direction. A light reaches the renderers whose sorting
// layer is in its target list (all layers when the list is empty). When the
// scene holds no light at all, lit sprites are drawn fully lit.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"

namespace engine {

enum class Light2DType { Global, Point, Spot };

class Light2D : public Behaviour {
 public:
  ~Light2D() override;
  void OnEnable() override;
  void OnDisable() override;

  Light2DType lightType() const { return m_type; }
  void SetLightType(Light2DType t) { m_type = t; }
  Color color() const { return m_color; }
  void SetColor(Color c) { m_color = c; }
  float intensity() const { return m_intensity; }
  void SetIntensity(float i) { m_intensity = i; }
  float pointLightInnerRadius() const { return m_innerRadius; }
  void SetPointLightInnerRadius(float r) { m_innerRadius = r; }
  float pointLightOuterRadius() const { return m_outerRadius; }
  void SetPointLightOuterRadius(float r) { m_outerRadius = r; }
  float falloffIntensity() const { return m_falloff; }
  void SetFalloffIntensity(float f) { m_falloff = f; }
  float pointLightInnerAngle() const { return m_innerAngle; }  // degrees, full cone
  void SetPointLightInnerAngle(float a) { m_innerAngle = a; }
  float pointLightOuterAngle() const { return m_outerAngle; }
  void SetPointLightOuterAngle(float a) { m_outerAngle = a; }
  const std::vector<std::string>& targetSortingLayers() const { return m_targetLayers; }
  void SetTargetSortingLayers(std::vector<std::string> names) { m_targetLayers = std::move(names); }
  bool Targets(const std::string& sortingLayerName) const;

  static const std::vector<Light2D*>& all();
  static void RegisterType();

 private:
  Light2DType m_type = Light2DType::Point;
  Color m_color = Color::white();
  float m_intensity = 1.0f;
  float m_innerRadius = 0.0f;
  float m_outerRadius = 1.0f;
  float m_falloff = 1.0f;
  float m_innerAngle = 360.0f;
  float m_outerAngle = 360.0f;
  std::vector<std::string> m_targetLayers;
};

}  // namespace engine
