#pragma once
// Camera component: the fields a renderer needs. Rendering itself lives in
// the render module's device layer.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector3.h"

namespace engine {

class RenderTexture;

enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
enum class CameraRenderType { Base = 0, Overlay = 1 };

class Camera : public Behaviour {
 public:
  // First enabled camera whose game object is tagged "MainCamera"; null when none.
  static Camera* main();
  // Enabled cameras on active objects, in the order they were enabled.
  static const std::vector<Camera*>& allCameras();
  static int allCamerasCount() { return static_cast<int>(allCameras().size()); }

  float depth() const { return m_depth; }
  void SetDepth(float v) { m_depth = v; }
  bool orthographic() const { return m_orthographic; }
  void SetOrthographic(bool v) { m_orthographic = v; }
  float orthographicSize() const { return m_orthographicSize; }
  void SetOrthographicSize(float v) { m_orthographicSize = v; }
  float fieldOfView() const { return m_fieldOfView; }
  void SetFieldOfView(float v) { m_fieldOfView = v; }
  float nearClipPlane() const { return m_nearClipPlane; }
  void SetNearClipPlane(float v) { m_nearClipPlane = v; }
  float farClipPlane() const { return m_farClipPlane; }
  void SetFarClipPlane(float v) { m_farClipPlane = v; }
  Color backgroundColor() const { return m_backgroundColor; }
  void SetBackgroundColor(Color c) { m_backgroundColor = c; }
  CameraClearFlags clearFlags() const { return m_clearFlags; }
  void SetClearFlags(CameraClearFlags f) { m_clearFlags = f; }
  int cullingMask() const { return m_cullingMask; }
  void SetCullingMask(int mask) { m_cullingMask = mask; }
  CameraRenderType renderType() const { return m_renderType; }
  void SetRenderType(CameraRenderType t) { m_renderType = t; }
  // Overlay cameras drawn after this base camera, in order.
  const std::vector<ObjectRef<Camera>>& cameraStack() const { return m_cameraStack; }
  std::vector<ObjectRef<Camera>>& cameraStack() { return m_cameraStack; }

  // Normalised viewport rectangle on the target (0,0,1,1 = all of it).
  Rect rect() const { return m_rect; }
  void SetRect(Rect r) { m_rect = r; }
  // Render target; null draws to the screen (the device's back buffer).
  const std::shared_ptr<RenderTexture>& targetTexture() const { return m_targetTexture; }
  void SetTargetTexture(std::shared_ptr<RenderTexture> t) { m_targetTexture = std::move(t); }

  // Target size in pixels (target texture, else the screen), the viewport in
  // pixels, and width / height of the viewport.
  int targetWidth() const;
  int targetHeight() const;
  Rect pixelRect() const;
  int pixelWidth() const { return static_cast<int>(pixelRect().width); }
  int pixelHeight() const { return static_cast<int>(pixelRect().height); }
  float aspect() const;
  // The camera looks along its transform's forward (+z); view space is
  // right-handed with -z forward, as GL expects.
  Matrix4x4 worldToCameraMatrix() const;
  Matrix4x4 projectionMatrix() const;
  Matrix4x4 viewProjectionMatrix() const { return projectionMatrix() * worldToCameraMatrix(); }
  // Screen points are pixels from the bottom-left with z = distance in world
  // units in front of the camera; viewport points are 0..1 across the viewport.
  Vector3 WorldToViewportPoint(Vector3 p) const;
  Vector3 ViewportToWorldPoint(Vector3 p) const;
  Vector3 WorldToScreenPoint(Vector3 p) const;
  Vector3 ScreenToWorldPoint(Vector3 p) const;
  Vector3 ScreenToViewportPoint(Vector3 p) const;
  Vector3 ViewportToScreenPoint(Vector3 p) const;

  void OnEnable() override;
  void OnDisable() override;
  ~Camera() override;

  static void RegisterType();

 private:
  float m_depth = -1.0f;
  bool m_orthographic = false;
  float m_orthographicSize = 5.0f;
  float m_fieldOfView = 60.0f;
  float m_nearClipPlane = 0.3f;
  float m_farClipPlane = 1000.0f;
  Color m_backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};
  CameraClearFlags m_clearFlags = CameraClearFlags::Skybox;
  int m_cullingMask = -1;
  CameraRenderType m_renderType = CameraRenderType::Base;
  std::vector<ObjectRef<Camera>> m_cameraStack;
  Rect m_rect{0.0f, 0.0f, 1.0f, 1.0f};
  std::shared_ptr<RenderTexture> m_targetTexture;
};

}  // namespace engine
