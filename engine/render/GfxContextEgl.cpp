// Headless GL ES 3 context through EGL: Mesa's surfaceless platform when the
// driver offers it, else the default display with a 1x1 pbuffer. The device
// renders into its own framebuffer either way, so no window surface is needed.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "engine/render/GfxDevice.h"

namespace engine::gfx {

namespace {
class EglContext : public ContextBackend {
 public:
  ~EglContext() override {
    if (m_display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    if (m_surface != EGL_NO_SURFACE) eglDestroySurface(m_display, m_surface);
    eglTerminate(m_display);
  }

  bool Open(std::string* error) {
    const char* exts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    bool surfaceless = exts && std::strstr(exts, "EGL_MESA_platform_surfaceless") && getPlatformDisplay;
    if (surfaceless) m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY) {
      surfaceless = false;
      m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) {
      *error = "[Gfx] no EGL display (error " + std::to_string(eglGetError()) + ")";
      m_display = EGL_NO_DISPLAY;
      return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint cfgAttr[] = {EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_ES3_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                              EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(m_display, cfgAttr, &config, 1, &n) || n == 0) {
      *error = "[Gfx] no EGL config for GL ES 3";
      return false;
    }
    const EGLint ctxAttr[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, ctxAttr);
    if (m_context == EGL_NO_CONTEXT) {
      *error = "[Gfx] cannot create a GL ES 3 context (error " + std::to_string(eglGetError()) + ")";
      return false;
    }
    if (!surfaceless) {
      const EGLint pbAttr[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      m_surface = eglCreatePbufferSurface(m_display, config, pbAttr);
    }
    if (!eglMakeCurrent(m_display, m_surface, m_surface, m_context)) {
      *error = "[Gfx] cannot make the EGL context current (error " + std::to_string(eglGetError()) + ")";
      return false;
    }
    return true;
  }

  void Present(Handle, int, int, Device&) override {}
  void MakeCurrent() override { eglMakeCurrent(m_display, m_surface, m_surface, m_context); }
  bool PumpEvents() override { return true; }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
  EGLSurface m_surface = EGL_NO_SURFACE;
};
}  // namespace

std::unique_ptr<ContextBackend> CreateHeadlessContext(std::string* error) {
  auto c = std::make_unique<EglContext>();
  if (!c->Open(error)) return nullptr;
  return c;
}

}  // namespace engine::gfx
