#include "engine/render/Camera.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"

namespace engine {

namespace {
std::vector<Camera*>& Enabled() {
  static std::vector<Camera*>* list = new std::vector<Camera*>();
  return *list;
}
}  // namespace

Camera* Camera::main() {
  for (Camera* c : Enabled())
    if (c->gameObject() && c->gameObject()->CompareTag("MainCamera")) return c;
  return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() { return Enabled(); }

void Camera::OnEnable() {
  auto& list = Enabled();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Camera::OnDisable() {
  auto& list = Enabled();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Camera::~Camera() { OnDisable(); }

void Camera::RegisterType() {
  ComponentRegistry::Register<Camera>("Camera")
      .Base("Behaviour")
      .Field("depth", &Camera::m_depth)
      .Field("orthographic", &Camera::m_orthographic)
      .Field("orthographicSize", &Camera::m_orthographicSize)
      .Field("fieldOfView", &Camera::m_fieldOfView)
      .Field("nearClipPlane", &Camera::m_nearClipPlane)
      .Field("farClipPlane", &Camera::m_farClipPlane)
      .Field("backgroundColor", &Camera::m_backgroundColor)
      .Enum("clearFlags", &Camera::m_clearFlags,
            {{"Skybox", CameraClearFlags::Skybox},
             {"SolidColor", CameraClearFlags::SolidColor},
             {"Depth", CameraClearFlags::Depth},
             {"Nothing", CameraClearFlags::Nothing}})
      .Field("cullingMask", &Camera::m_cullingMask)
      .Enum("renderType", &Camera::m_renderType,
            {{"Base", CameraRenderType::Base}, {"Overlay", CameraRenderType::Overlay}})
      .Field("cameraStack", &Camera::m_cameraStack);
}

namespace {
const bool kRegistered = (Camera::RegisterType(), true);
}

}  // namespace engine
