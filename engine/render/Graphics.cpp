#include "engine/render/Graphics.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/Shader.h"

namespace engine {

namespace {
int& HookId() {
  static int id = 0;
  return id;
}
}  // namespace

bool Graphics::Init(const gfx::DeviceOptions& options, std::string* error) {
  if (!gfx::Device::Init(options, error)) return false;
  Screen::SetResolution(options.width, options.height, false);
  if (!HookId()) HookId() = Engine::Instance().AddFrameHook(FramePhase::Render, [] { RenderFrame(); });
  Log::Info("[Gfx] " + gfx::Device::Get()->rendererName() + (options.backend == gfx::BackendKind::Window
                                                                   ? ", window "
                                                                   : ", headless ") +
            std::to_string(options.width) + "x" + std::to_string(options.height));
  return true;
}

void Graphics::Shutdown() {
  if (HookId()) Engine::Instance().RemoveFrameHook(HookId());
  HookId() = 0;
  gfx::Device::Shutdown();
}

bool Graphics::active() { return gfx::Device::Get() != nullptr; }

void Graphics::RenderFrame() {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return;
  RenderPipeline::RenderAll();
  d->Present();
}

bool Graphics::PumpEvents() {
  gfx::Device* d = gfx::Device::Get();
  return d ? d->PumpEvents() : true;
}

Image Graphics::CaptureScreen() {
  Image img;
  gfx::Device* d = gfx::Device::Get();
  if (!d) return img;
  img.width = d->width();
  img.height = d->height();
  img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
  d->BindTarget(0);
  d->ReadPixels(0, 0, img.width, img.height, img.pixels.data());
  return img;
}

bool Graphics::SaveScreenshot(const std::string& path, std::string* error) {
  Image img = CaptureScreen();
  if (img.empty()) {
    if (error) *error = "[Gfx] no device: nothing to capture";
    return false;
  }
  return SaveImageFile(img, path, error);
}

}  // namespace engine
