#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Texture.h"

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

int Camera::targetWidth() const { return m_targetTexture ? m_targetTexture->width() : Screen::width(); }
int Camera::targetHeight() const { return m_targetTexture ? m_targetTexture->height() : Screen::height(); }

Rect Camera::pixelRect() const {
  float w = static_cast<float>(targetWidth()), h = static_cast<float>(targetHeight());
  // The viewport is clipped to the target, as the rectangle field allows any values.
  float x0 = std::clamp(m_rect.x, 0.0f, 1.0f), y0 = std::clamp(m_rect.y, 0.0f, 1.0f);
  float x1 = std::clamp(m_rect.x + m_rect.width, 0.0f, 1.0f), y1 = std::clamp(m_rect.y + m_rect.height, 0.0f, 1.0f);
  return Rect(std::round(x0 * w), std::round(y0 * h), std::round((x1 - x0) * w), std::round((y1 - y0) * h));
}

float Camera::aspect() const {
  Rect r = pixelRect();
  return r.height > 0 ? r.width / r.height : 1.0f;
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  Transform* t = transform();
  Matrix4x4 world = t ? Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one()) : Matrix4x4::identity();
  return Matrix4x4::Scale({1.0f, 1.0f, -1.0f}) * world.inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  float a = aspect();
  if (m_orthographic) {
    float h = m_orthographicSize, w = h * a;
    return Matrix4x4::Ortho(-w, w, -h, h, m_nearClipPlane, m_farClipPlane);
  }
  return Matrix4x4::Perspective(m_fieldOfView, a, m_nearClipPlane, m_farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(Vector3 p) const {
  Vector4 view = worldToCameraMatrix() * Vector4{p.x, p.y, p.z, 1.0f};
  Vector4 clip = projectionMatrix() * view;
  float w = std::fabs(clip.w) > 1e-8f ? clip.w : 1e-8f;
  return {(clip.x / w + 1.0f) * 0.5f, (clip.y / w + 1.0f) * 0.5f, -view.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 p) const {
  // z is the distance in front of the camera; find the view-space point at that depth.
  float nx = p.x * 2.0f - 1.0f, ny = p.y * 2.0f - 1.0f;
  Vector3 view;
  if (m_orthographic) {
    float h = m_orthographicSize, w = h * aspect();
    view = {nx * w, ny * h, -p.z};
  } else {
    float th = std::tan(m_fieldOfView * Mathf::Deg2Rad * 0.5f);
    view = {nx * th * aspect() * p.z, ny * th * p.z, -p.z};
  }
  return worldToCameraMatrix().inverse().MultiplyPoint3x4(view);
}

Vector3 Camera::ViewportToScreenPoint(Vector3 p) const {
  Rect r = pixelRect();
  return {r.x + p.x * r.width, r.y + p.y * r.height, p.z};
}

Vector3 Camera::ScreenToViewportPoint(Vector3 p) const {
  Rect r = pixelRect();
  return {r.width > 0 ? (p.x - r.x) / r.width : 0.0f, r.height > 0 ? (p.y - r.y) / r.height : 0.0f, p.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 p) const { return ViewportToScreenPoint(WorldToViewportPoint(p)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 p) const { return ViewportToWorldPoint(ScreenToViewportPoint(p)); }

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
      .Field("cameraStack", &Camera::m_cameraStack)
      .Field("rect", &Camera::m_rect);
}

namespace {
const bool kRegistered = (Camera::RegisterType(), true);
}

}  // namespace engine
