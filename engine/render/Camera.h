#pragma once
// Camera component: the fields a renderer needs. Rendering itself lives in
// the render module's device layer.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"

namespace engine {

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
};

}  // namespace engine
