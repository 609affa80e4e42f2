#include "engine/render/Light2D.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"

namespace engine {

namespace {
std::vector<Light2D*>& Enabled() {
  static auto* l = new std::vector<Light2D*>();
  return *l;
}
}  // namespace

Light2D::~Light2D() { Light2D::OnDisable(); }
void Light2D::OnEnable() {
  auto& l = Enabled();
  if (std::find(l.begin(), l.end(), this) == l.end()) l.push_back(this);
}
void Light2D::OnDisable() { std::erase(Enabled(), this); }
const std::vector<Light2D*>& Light2D::all() { return Enabled(); }

bool Light2D::Targets(const std::string& layer) const {
  return m_targetLayers.empty() || std::find(m_targetLayers.begin(), m_targetLayers.end(), layer) != m_targetLayers.end();
}

void Light2D::RegisterType() {
  ComponentRegistry::Register<Light2D>("Light2D")
      .Base("Behaviour")
      .Enum("lightType", &Light2D::m_type,
            {{"Global", Light2DType::Global}, {"Point", Light2DType::Point}, {"Spot", Light2DType::Spot}})
      .Field("color", &Light2D::m_color)
      .Field("intensity", &Light2D::m_intensity)
      .Field("pointLightInnerRadius", &Light2D::m_innerRadius)
      .Field("pointLightOuterRadius", &Light2D::m_outerRadius)
      .Field("falloffIntensity", &Light2D::m_falloff)
      .Field("pointLightInnerAngle", &Light2D::m_innerAngle)
      .Field("pointLightOuterAngle", &Light2D::m_outerAngle)
      .Field("targetSortingLayers", &Light2D::m_targetLayers);
}

namespace {
const bool kRegistered = (Light2D::RegisterType(), true);
}

}  // namespace engine
