// CS.Engine.Camera / CameraClearFlags / CameraRenderType.
#include <vector>

#include "engine/render/Camera.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using engine::Camera;
using engine::CameraClearFlags;
using engine::CameraRenderType;
using luabind::engine_bind::Checked;

std::vector<Camera*> AllCameras() { return Camera::allCameras(); }

// The overlay cameras still alive, in order: a destroyed one would leave a hole
// that makes the list's length undefined in Lua.
std::vector<Camera*> CameraStack(const Camera& c) {
  std::vector<Camera*> out;
  for (const auto& ref : c.cameraStack())
    if (Camera* cam = ref.Get()) out.push_back(cam);
  return out;
}
}  // namespace

LUABIND_REGISTER(EngineCamera) {
  luabind::engine_bind::BindEnum<CameraClearFlags>("Engine.CameraClearFlags",
                                                   {{"Skybox", CameraClearFlags::Skybox},
                                                    {"SolidColor", CameraClearFlags::SolidColor},
                                                    {"Depth", CameraClearFlags::Depth},
                                                    {"Nothing", CameraClearFlags::Nothing}});
  luabind::engine_bind::BindEnum<CameraRenderType>(
      "Engine.CameraRenderType", {{"Base", CameraRenderType::Base}, {"Overlay", CameraRenderType::Overlay}});

  luabind::Class<Camera>("Engine.Camera")
      .Base<engine::Behaviour>()
      .StaticProperty<&Camera::main>("main")
      .StaticProperty<&AllCameras>("allCameras")
      .StaticProperty<&Camera::allCamerasCount>("allCamerasCount")
      .Property<&Camera::depth, &Camera::SetDepth>("depth")
      .Property<&Camera::orthographic, &Camera::SetOrthographic>("orthographic")
      .Property<&Camera::orthographicSize, &Camera::SetOrthographicSize>("orthographicSize")
      .Property<&Camera::fieldOfView, &Camera::SetFieldOfView>("fieldOfView")
      .Property<&Camera::nearClipPlane, &Camera::SetNearClipPlane>("nearClipPlane")
      .Property<&Camera::farClipPlane, &Camera::SetFarClipPlane>("farClipPlane")
      .Property<&Camera::backgroundColor, &Camera::SetBackgroundColor>("backgroundColor")
      .Property("clearFlags", [](const Camera& c) { return c.clearFlags(); },
                [](Camera& c, int64_t v) { c.SetClearFlags(Checked<CameraClearFlags>(v)); })
      .Property<&Camera::cullingMask, &Camera::SetCullingMask>("cullingMask")
      .Property("renderType", [](const Camera& c) { return c.renderType(); },
                [](Camera& c, int64_t v) { c.SetRenderType(Checked<CameraRenderType>(v)); })
      .Property<&CameraStack>("cameraStack");
}
