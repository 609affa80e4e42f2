#include "RenderFixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/render/Graphics.h"
#include "engine/core/Screen.h"
#include "engine/render/RenderPipeline.h"

namespace rendertest {

void EnsureHeadlessDevice(int width, int height) {
  static void* keep = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
  (void)keep;
  if (!engine::Graphics::active()) {
    std::string err;
    engine::gfx::DeviceOptions o;
    o.width = width;
    o.height = height;
    ASSERT_TRUE(engine::Graphics::Init(o, &err)) << err;
  }
}

void RenderTest::SetUp() {
  engine::Log::SetConsoleEnabled(false);
  EnsureHeadlessDevice(64, 64);
}

void RenderTest::TearDown() {
  engine::RenderPipeline::RemoveAllPasses();
  engine::Engine::Reset();
}

engine::Camera* RenderTest::MakeCamera(const std::string& name, int w, int h, float orthoSize,
                                       engine::Color background) {
  engine::gfx::Device::Get()->ResizeBackBuffer(w, h);
  engine::Screen::SetResolution(w, h, false);
  auto* go = engine::GameObject::Create(name);
  go->transform()->SetPosition({0, 0, -10});
  auto* cam = go->AddComponent<engine::Camera>();
  cam->SetOrthographic(true);
  cam->SetOrthographicSize(orthoSize);
  cam->SetClearFlags(engine::CameraClearFlags::SolidColor);
  cam->SetBackgroundColor(background);
  cam->SetDepth(0);
  return cam;
}

engine::Image RenderTest::RenderFrame() {
  engine::Engine::Instance().Step(1.0f / 60.0f);
  return engine::Graphics::CaptureScreen();
}

uint32_t Pixel(const engine::Image& img, int x, int y) {
  const uint8_t* p = img.At(x, y);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool Near(uint32_t a, uint32_t b, int tol) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)) > tol) return false;
  return true;
}

::testing::AssertionResult MatchesGolden(const std::string& name, const engine::Image& image, int tolerance) {
  const std::string path = "tests/data/golden/" + name + ".png";
  std::string err;
  const char* update = std::getenv("HEARTH_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::filesystem::create_directories("tests/data/golden");
    if (!engine::SaveImageFile(image, path, &err)) return ::testing::AssertionFailure() << err;
    return ::testing::AssertionSuccess() << "written";
  }
  engine::Image golden;
  if (!engine::LoadImageFile(path, &golden, &err))
    return ::testing::AssertionFailure() << err << " (run with HEARTH_UPDATE_GOLDEN=1 to create it)";
  auto dump = [&] {
    std::string out = std::string(HEARTH_SOURCE_DIR) + "/build/golden-out";
    std::filesystem::create_directories(out);
    engine::SaveImageFile(image, out + "/" + name + ".png", nullptr);
    return out + "/" + name + ".png";
  };
  if (golden.width != image.width || golden.height != image.height)
    return ::testing::AssertionFailure() << name << ": size " << image.width << "x" << image.height << ", golden "
                                         << golden.width << "x" << golden.height << "; rendered: " << dump();
  int bad = 0, firstX = -1, firstY = -1, worst = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 4; ++c) {
        int d = std::abs(int(image.At(x, y)[c]) - int(golden.At(x, y)[c]));
        worst = std::max(worst, d);
        if (d > tolerance) {
          if (bad++ == 0) firstX = x, firstY = y;
          break;
        }
      }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ by more than " << tolerance
                                       << " (worst " << worst << ", first at " << firstX << "," << firstY
                                       << "); rendered: " << dump();
}

}  // namespace rendertest

// Leak reports from the system's GL driver and D-Bus (opened by SDL's video
// start-up) are theirs, not ours; the ASan build reads these suppressions.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libSDL2\nleak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libLLVM\n";
}
