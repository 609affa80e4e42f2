// Windowed GL ES 3 context through SDL2. Each Present copies the device's back
// buffer into the window and swaps; window events feed engine Input.
#include <SDL2/SDL.h>

#include <cctype>

#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/render/GfxDevice.h"

namespace engine::gfx {

namespace {
std::string KeyName(SDL_Keycode key) {
  std::string n = SDL_GetKeyName(key);
  for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

class SdlContext : public ContextBackend {
 public:
  ~SdlContext() override {
    if (m_context) SDL_GL_DeleteContext(m_context);
    if (m_window) SDL_DestroyWindow(m_window);
    if (m_inited) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool Open(const DeviceOptions& o, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      *error = std::string("[Gfx] cannot start SDL video: ") + SDL_GetError();
      return false;
    }
    m_inited = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    int scale = o.windowScale;
    if (scale <= 0) {
      scale = 1;
      while (o.width / scale > 1280 || o.height / scale > 960) ++scale;
    }
    m_scaleX = m_scaleY = static_cast<float>(scale);
    m_window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, o.width / scale,
                                o.height / scale, SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m_window) {
      *error = std::string("[Gfx] cannot open a window: ") + SDL_GetError();
      return false;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (!m_context || SDL_GL_MakeCurrent(m_window, m_context) != 0) {
      *error = std::string("[Gfx] cannot create a GL ES 3 context for the window: ") + SDL_GetError();
      return false;
    }
    SDL_GL_SetSwapInterval(1);
    m_backW = o.width;
    m_backH = o.height;
    return true;
  }

  void Present(Handle backTexture, int w, int h, Device& device) override {
    m_backTexture = backTexture;
    CopyToWindow(device);
    SDL_GL_SwapWindow(m_window);
  }

  bool ReadWindowPixels(std::vector<uint8_t>* rgba, int* w, int* h) override {
    Device* d = Device::Get();
    if (!d || !m_backTexture) return false;
    int dw = 0, dh = 0;
    CopyToWindow(*d);
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    rgba->resize(static_cast<size_t>(dw) * dh * 4);
    d->ReadPixels(0, 0, dw, dh, rgba->data());
    *w = dw;
    *h = dh;
    return true;
  }

  void MakeCurrent() override {
    SDL_GL_MakeCurrent(m_window, nullptr);  // SDL skips a MakeCurrent it believes is a no-op
    SDL_GL_MakeCurrent(m_window, m_context);
  }

  bool PumpEvents() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: m_open = false; break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          if (!e.key.repeat) Input::SetKey(KeyName(e.key.keysym.sym), e.type == SDL_KEYDOWN);
          if (e.type == SDL_KEYDOWN) {
            // Editing keys (with their repeats) for text fields; typed text comes as SDL_TEXTINPUT.
            const std::string name = KeyName(e.key.keysym.sym);
            const bool control = (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
            static const char* kEdit[] = {"backspace", "delete", "left", "right", "home", "end", "up", "down",
                                          "return", "enter", "escape", "tab"};
            bool edit = control && name.size() == 1;
            for (const char* k : kEdit) edit = edit || name == k;
            if (edit) Input::AddEditKey(name, (e.key.keysym.mod & KMOD_SHIFT) != 0, control);
          }
          break;
        case SDL_TEXTINPUT:
          Input::AddTextInput(e.text.text);
          Input::SetCompositionString({});
          break;
        case SDL_TEXTEDITING: Input::SetCompositionString(e.edit.text); break;
        case SDL_MOUSEMOTION: Input::SetMousePosition(ToScreen(e.motion.x, e.motion.y)); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          // SDL numbers left, middle, right as 1, 2, 3; the engine as 0, 2, 1.
          int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                  : e.button.button == SDL_BUTTON_MIDDLE                                    ? 2
                                                                                            : e.button.button - 1;
          Input::SetMousePosition(ToScreen(e.button.x, e.button.y));
          Input::SetMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
          break;
        }
        case SDL_MOUSEWHEEL:
          Input::AddMouseScrollDelta({static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)});
          break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          // Finger positions are normalised, top-left origin.
          Vector2 p{e.tfinger.x * m_backW, (1.0f - e.tfinger.y) * m_backH};
          int id = static_cast<int>(e.tfinger.fingerId);
          Input::SetTouchSupported(true);
          if (e.type == SDL_FINGERDOWN) Input::TouchDown(id, p);
          else if (e.type == SDL_FINGERMOTION) Input::TouchMove(id, p);
          else Input::TouchUp(id, p);
          break;
        }
        default: break;
      }
    }
    return m_open;
  }

 private:
  // Window coordinates (top-left origin, window points) to screen pixels of
  // the back buffer (bottom-left origin).
  Vector3 ToScreen(int x, int y) const {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(m_window, &ww, &wh);
    return {x * static_cast<float>(m_backW) / ww, (wh - y) * static_cast<float>(m_backH) / wh, 0.0f};
  }

  void CopyToWindow(Device& device) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    device.CopyTexture(m_backTexture, 0, dw, dh);
  }

  SDL_Window* m_window = nullptr;
  SDL_GLContext m_context = nullptr;
  bool m_inited = false;
  bool m_open = true;
  float m_scaleX = 1, m_scaleY = 1;
  int m_backW = 0, m_backH = 0;
  Handle m_backTexture = 0;
};
}  // namespace

std::unique_ptr<ContextBackend> CreateWindowContext(const DeviceOptions& options, std::string* error) {
  auto c = std::make_unique<SdlContext>();
  if (!c->Open(options, error)) return nullptr;
  return c;
}

}  // namespace engine::gfx
