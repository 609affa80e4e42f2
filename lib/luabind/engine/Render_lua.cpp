// CS.Engine.Camera / CameraClearFlags / CameraRenderType, the renderer
// components (Renderer, SpriteRenderer, SpriteDrawMode, MeshRenderer), Light2D
// (with Light2D.LightType) and SortingLayer. Resources: RenderResources_lua.cpp.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Camera.h"
#include "engine/render/Light2D.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using engine::Camera;
using engine::CameraClearFlags;
using engine::CameraRenderType;
using engine::Light2D;
using engine::Light2DType;
using engine::Material;
using engine::MeshRenderer;
using engine::Renderer;
using engine::SortingLayer;
using engine::SpriteDrawMode;
using engine::SpriteRenderer;
using engine::Vector3;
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

// The renderer's own material: one without its own (drawing with the shared
// default) gets a fresh one first, so a script's edits never reach every sprite.
std::shared_ptr<Material> OwnMaterial(Renderer& r) {
  if (!r.sharedMaterial()) r.SetSharedMaterial(std::make_shared<Material>(r.EffectiveMaterial()->shader()));
  return r.sharedMaterial();
}
std::shared_ptr<Material> SharedMaterial(const Renderer& r) {
  return r.sharedMaterial() ? r.sharedMaterial() : Material::defaultSprite();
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
      .Property(
          "clearFlags", [](const Camera& c) { return c.clearFlags(); },
          [](Camera& c, int64_t v) { c.SetClearFlags(Checked<CameraClearFlags>(v)); })
      .Property<&Camera::cullingMask, &Camera::SetCullingMask>("cullingMask")
      .Property(
          "renderType", [](const Camera& c) { return c.renderType(); },
          [](Camera& c, int64_t v) { c.SetRenderType(Checked<CameraRenderType>(v)); })
      .Property<&CameraStack>("cameraStack")
      .Property<&Camera::rect, &Camera::SetRect>("rect")
      .Property<&Camera::targetTexture, &Camera::SetTargetTexture>("targetTexture")
      .Property<&Camera::pixelRect>("pixelRect")
      .Property<&Camera::pixelWidth>("pixelWidth")
      .Property<&Camera::pixelHeight>("pixelHeight")
      .Property<&Camera::aspect>("aspect")
      .Method<&Camera::WorldToScreenPoint>("WorldToScreenPoint")
      .Method<&Camera::ScreenToWorldPoint>("ScreenToWorldPoint")
      .Method<&Camera::WorldToViewportPoint>("WorldToViewportPoint")
      .Method<&Camera::ViewportToWorldPoint>("ViewportToWorldPoint")
      .Method<&Camera::ScreenToViewportPoint>("ScreenToViewportPoint")
      .Method<&Camera::ViewportToScreenPoint>("ViewportToScreenPoint");
}

LUABIND_REGISTER(EngineRenderers) {
  luabind::Class<SortingLayer>("Engine.SortingLayer")
      .StaticProperty<&SortingLayer::layers>("layers")
      .StaticMethod<&SortingLayer::NameToID>("NameToID")
      .StaticMethod<&SortingLayer::IDToName>("IDToName")
      .StaticMethod<&SortingLayer::GetLayerValueFromID>("GetLayerValueFromID");

  luabind::Class<Renderer>("Engine.Renderer")
      .Base<engine::Behaviour>()
      .Property<&Renderer::sortingLayerID, &Renderer::SetSortingLayerID>("sortingLayerID")
      .Property<&Renderer::sortingLayerName, &Renderer::SetSortingLayerName>("sortingLayerName")
      .Property<&Renderer::sortingOrder, &Renderer::SetSortingOrder>("sortingOrder")
      .Property("sharedMaterial", &SharedMaterial,
                [](Renderer& r, std::shared_ptr<Material> m) { r.SetSharedMaterial(std::move(m)); })
      .Property("material", &OwnMaterial,
                [](Renderer& r, std::shared_ptr<Material> m) { r.SetSharedMaterial(std::move(m)); });

  luabind::engine_bind::BindEnum<SpriteDrawMode>(
      "Engine.SpriteDrawMode", {{"Simple", SpriteDrawMode::Simple}, {"Sliced", SpriteDrawMode::Sliced}});
  luabind::Class<SpriteRenderer>("Engine.SpriteRenderer")
      .Base<Renderer>()
      .Property<&SpriteRenderer::sprite, &SpriteRenderer::SetSprite>("sprite")
      .Property<&SpriteRenderer::color, &SpriteRenderer::SetColor>("color")
      .Property<&SpriteRenderer::flipX, &SpriteRenderer::SetFlipX>("flipX")
      .Property<&SpriteRenderer::flipY, &SpriteRenderer::SetFlipY>("flipY")
      .Property(
          "drawMode", [](const SpriteRenderer& r) { return r.drawMode(); },
          [](SpriteRenderer& r, int64_t v) { r.SetDrawMode(Checked<SpriteDrawMode>(v)); })
      .Property<&SpriteRenderer::size, &SpriteRenderer::SetSize>("size");

  luabind::Class<MeshRenderer>("Engine.MeshRenderer")
      .Base<Renderer>()
      .Property<&MeshRenderer::mesh, &MeshRenderer::SetMesh>("mesh")
      .Property<&MeshRenderer::texture, &MeshRenderer::SetTexture>("texture");
}

LUABIND_REGISTER(EngineLight2D) {
  luabind::Class<Light2D>("Engine.Light2D")
      .Base<engine::Behaviour>()
      .Property(
          "lightType", [](const Light2D& l) { return l.lightType(); },
          [](Light2D& l, int64_t v) { l.SetLightType(Checked<Light2DType>(v)); })
      .Property<&Light2D::color, &Light2D::SetColor>("color")
      .Property<&Light2D::intensity, &Light2D::SetIntensity>("intensity")
      .Property<&Light2D::pointLightInnerRadius, &Light2D::SetPointLightInnerRadius>("pointLightInnerRadius")
      .Property<&Light2D::pointLightOuterRadius, &Light2D::SetPointLightOuterRadius>("pointLightOuterRadius")
      .Property<&Light2D::falloffIntensity, &Light2D::SetFalloffIntensity>("falloffIntensity")
      .Property<&Light2D::pointLightInnerAngle, &Light2D::SetPointLightInnerAngle>("pointLightInnerAngle")
      .Property<&Light2D::pointLightOuterAngle, &Light2D::SetPointLightOuterAngle>("pointLightOuterAngle")
      .Property<&Light2D::targetSortingLayers, &Light2D::SetTargetSortingLayers>("targetSortingLayers")
      .Method<&Light2D::Targets>("Targets");
  // Nested in the class table: CS.Engine.Light2D.LightType.Point.
  luabind::engine_bind::BindEnum<Light2DType>(
      "Engine.Light2D.LightType",
      {{"Global", Light2DType::Global}, {"Point", Light2DType::Point}, {"Spot", Light2DType::Spot}});
}
