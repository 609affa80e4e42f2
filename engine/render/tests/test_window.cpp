// The windowed path under a virtual X server: the window shows the same frame
// the headless device renders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "RenderFixture.h"
#include "engine/core/Transform.h"
#include "engine/render/Graphics.h"
#include "engine/render/Renderer.h"

extern char** environ;

using namespace engine;
using namespace rendertest;

namespace {
// Starts Xvfb on a free display it picks itself (-displayfd); stops it on exit.
class VirtualDisplay {
 public:
  bool Start() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&m_pid, "/usr/bin/Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      m_pid = 0;
      return false;
    }
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);  // the display number, once the server is ready
    close(fds[0]);
    if (n <= 0) return false;
    m_display = ":" + std::string(buf, strcspn(buf, "\n"));
    return true;
  }
  ~VirtualDisplay() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = 0;
  std::string m_display;
};

void BuildScene() {
  auto t = std::make_shared<Texture2D>(2, 2);
  t->SetPixel32(0, 0, {255, 0, 0, 255});
  t->SetPixel32(1, 0, {0, 255, 0, 255});
  t->SetPixel32(0, 1, {0, 0, 255, 255});
  t->SetPixel32(1, 1, {255, 255, 255, 128});
  t->SetFilterMode(FilterMode::Point);
  auto* go = GameObject::Create("quad");
  go->transform()->SetLocalEulerAngles({0, 0, 20});
  auto* r = go->AddComponent<SpriteRenderer>();
  r->SetSprite(Sprite::Create(t, Rect(0, 0, 2, 2), {0.5f, 0.5f}, 0.05f));
}
}  // namespace

using WindowTest = RenderTest;

TEST_F(WindowTest, WindowShowsTheHeadlessFrame) {
  VirtualDisplay x;
  if (!x.Start()) GTEST_SKIP() << "Xvfb is not available";
  MakeCamera("cam", 64, 48, 24.0f, {0.1f, 0.2f, 0.3f, 1});
  BuildScene();
  Image headless = RenderFrame();

  const char* oldDisplay = getenv("DISPLAY");
  std::string saved = oldDisplay ? oldDisplay : "";
  setenv("DISPLAY", x.display().c_str(), 1);
  gfx::DeviceOptions o;
  o.backend = gfx::BackendKind::Window;
  o.width = 64;
  o.height = 48;
  o.windowScale = 1;
  std::string err;
  bool windowed = Graphics::Init(o, &err);
  if (windowed) {
    EXPECT_TRUE(Graphics::PumpEvents());
    Image frame = RenderFrame();  // resources are remade on the new device
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(gfx::Device::Get()->ReadWindowPixels(&px, &w, &h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    Image window{w, h, 4, px};
    // Compare the window with the headless frame directly (alpha aside: a window has none to show).
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int xx = 0; xx < w; ++xx)
        if (!Near(Pixel(window, xx, y) | 0xff, Pixel(headless, xx, y) | 0xff)) ++bad;
    EXPECT_EQ(bad, 0);
  }
  // Back to the headless device for the rest of the binary.
  gfx::DeviceOptions headlessOpts;
  headlessOpts.width = 64;
  headlessOpts.height = 64;
  std::string err2;
  ASSERT_TRUE(Graphics::Init(headlessOpts, &err2)) << err2;
  if (saved.empty()) unsetenv("DISPLAY");
  else setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_TRUE(windowed) << err;
}
