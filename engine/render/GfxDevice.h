#pragma once
// The device layer: the one place that talks to OpenGL ES 3. Everything else in
// the engine works with the plain handles and states declared here.
//
// A context backend (headless EGL, or an SDL window) owns the GL context; the
// device draws every frame into its own offscreen back buffer, so the headless
// and windowed paths render the same pixels; a window only gets a copy of it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine::gfx {

using Handle = uint32_t;  // 0 is "none"

enum class PixelFormat { RGBA8, Alpha8 };
enum class FilterMode { Point, Bilinear, Trilinear };
enum class WrapMode { Repeat, Clamp, Mirror };
enum class BlendMode { Opaque, Alpha, Premultiplied, Additive, Multiply };
enum class CompareFunc { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOp { Keep, Zero, Replace, IncrSat, DecrSat, Invert, IncrWrap, DecrWrap };
enum class CullMode { Off, Back, Front };

struct StencilState {
  bool enabled = false;
  int ref = 0;
  uint8_t readMask = 0xff;
  uint8_t writeMask = 0xff;
  CompareFunc comp = CompareFunc::Always;
  StencilOp pass = StencilOp::Keep;
  StencilOp fail = StencilOp::Keep;
  StencilOp zfail = StencilOp::Keep;
  bool operator==(const StencilState&) const = default;
};

struct RenderState {
  BlendMode blend = BlendMode::Alpha;
  bool depthTest = false;
  bool depthWrite = false;
  CompareFunc depthFunc = CompareFunc::LessEqual;
  CullMode cull = CullMode::Off;
  uint8_t colorMask = 0xf;  // bits r, g, b, a
  StencilState stencil;
  bool operator==(const RenderState&) const = default;
};

// The one vertex layout: position, colour (normalised bytes), texture coordinate.
struct Vertex {
  float x, y, z;
  uint8_t r, g, b, a;
  float u, v;
};
static_assert(sizeof(Vertex) == 24);

// Extra per-vertex channels for UI mesh effects, streamed beside Vertex:
// attributes a_uv1, a_uv2, a_uv3 (vec4) at locations 3, 4, 5, a_normal (vec3)
// at 6 and a_tangent (vec4) at 7.
struct VertexExtras {
  float uv1[4], uv2[4], uv3[4];
  float normal[3];
  float tangent[4];
};
static_assert(sizeof(VertexExtras) == 76);

enum class BackendKind { Headless, Window };

struct DeviceOptions {
  BackendKind backend = BackendKind::Headless;
  int width = 1080;   // back-buffer size in pixels
  int height = 1920;
  std::string title = "hearth";
  int windowScale = 0;  // window size = back buffer / scale; 0 picks one that fits 1280x960
};

struct DeviceStats {
  int drawCalls = 0;
  int vertices = 0;
  int stateChanges = 0;
  int64_t driverNanos = 0;  // CPU time inside GL calls, while SetDriverTiming(true)
};

class ContextBackend;

class Device {
 public:
  // Creates the context and the back buffer; false with `error` set when no
  // GL ES 3 context can be made. Calling it again replaces the device.
  static bool Init(const DeviceOptions& options, std::string* error);
  static void Shutdown();
  static Device* Get();  // null before Init
  ~Device();

  BackendKind backend() const { return m_options.backend; }
  // Unique per device made; resources compare it to know their GL objects are still alive.
  uint64_t serial() const { return m_serial; }
  int width() const { return m_options.width; }
  int height() const { return m_options.height; }
  std::string rendererName() const;
  // Resizes the back buffer (content is lost).
  void ResizeBackBuffer(int width, int height);

  // Textures. Pixels are rows bottom-up, tightly packed; null leaves them undefined.
  Handle CreateTexture(int w, int h, PixelFormat format, const void* pixels);
  void UpdateTexture(Handle tex, int w, int h, PixelFormat format, const void* pixels);
  void SetSampling(Handle tex, FilterMode filter, WrapMode wrapU, WrapMode wrapV, bool mipmaps);
  void GenerateMipmaps(Handle tex);
  void DestroyTexture(Handle tex);

  // Render targets: a colour texture plus an optional depth-stencil buffer.
  struct Target {
    Handle framebuffer = 0;
    Handle depthStencil = 0;
  };
  Target CreateTarget(Handle colorTexture, int w, int h, bool depthStencil);
  void DestroyTarget(Target& target);
  // Binds a target (framebuffer 0 means the device's back buffer).
  void BindTarget(Handle framebuffer);
  Handle backBuffer() const { return m_backBuffer.framebuffer; }
  Handle backBufferTexture() const { return m_backColor; }
  void SetViewport(int x, int y, int w, int h);
  void Clear(bool color, const float rgba[4], bool depth, bool stencil);
  // Reads the bound target's pixels (RGBA8, rows bottom-up).
  void ReadPixels(int x, int y, int w, int h, uint8_t* out);
  // Copies a texture region onto the bound target with the blit program.
  void CopyTexture(Handle src, Handle dstFramebuffer, int w, int h);

  // Programs. Attributes a_position, a_color, a_uv sit at locations 0, 1, 2.
  Handle CreateProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* error);
  void DestroyProgram(Handle program);
  int UniformLocation(Handle program, const char* name);
  // Each active sampler uniform in declaration order, with its location.
  std::vector<std::pair<std::string, int>> ActiveUniforms(Handle program);
  void UseProgram(Handle program);
  void SetFloat(int loc, float v);
  void SetInt(int loc, int v);
  void SetVec4(int loc, const float v[4]);
  void SetVec4Array(int loc, int count, const float* v);
  void SetMat4(int loc, const float m[16]);
  void BindTexture(int unit, Handle tex);

  void ApplyState(const RenderState& state);

  // Geometry: one dynamic vertex/index stream for batches, buffers for meshes.
  Handle CreateBuffer();
  void DestroyBuffer(Handle buffer);
  void BufferData(Handle buffer, bool index, const void* data, size_t bytes, bool dynamic);
  void Draw(Handle vertexBuffer, Handle indexBuffer, int firstIndex, int indexCount, int vertexCount);
  // Streams vertices and indices through the device's dynamic buffers and draws them.
  void DrawStreamed(const Vertex* vertices, int vertexCount, const uint32_t* indices, int indexCount);
  // The same with one VertexExtras per vertex (UI canvases with extra shader channels).
  void DrawStreamedWithExtras(const Vertex* vertices, const VertexExtras* extras, int vertexCount,
                              const uint32_t* indices, int indexCount);

  // Ends the frame: copies the back buffer to the window (if any) and swaps.
  void Present();
  // Reads the window's own framebuffer after the last Present copy (window backend only).
  bool ReadWindowPixels(std::vector<uint8_t>* rgba, int* w, int* h);
  // Pumps window events into Input; false once the window was closed.
  bool PumpEvents();

  DeviceStats& stats() { return m_stats; }
  void ResetStats() { m_stats = {}; }
  // Makes this device's context current again (after another GL user on the thread).
  void MakeCurrent();
  // Waits until the GL driver finished every command (timing, read-backs).
  void FinishCommands();
  // Counts CPU time spent inside GL calls into stats().driverNanos (off by default: it costs a clock read per call).
  static void SetDriverTiming(bool on);
  // Frees the GL objects and the context now (before other statics go).
  void Finish();

 private:
  Device() = default;
  void CreateBackBuffer();
  void BindVertexLayout();

  DeviceOptions m_options;
  uint64_t m_serial = 0;
  std::unique_ptr<ContextBackend> m_context;
  Handle m_backColor = 0;
  Target m_backBuffer;
  Handle m_blitProgram = 0;
  Handle m_streamVbo = 0, m_streamIbo = 0, m_vao = 0;
  Handle m_extrasVbo = 0;
  // Fences of the last presented frames: at most this many frames are queued
  // in the driver, as with a swap chain (headless frames have none).
  static constexpr int kFramesInFlight = 2;
  void* m_frameFences[kFramesInFlight] = {};
  int m_fenceAt = 0;
  size_t m_extrasVboSize = 0;
  size_t m_streamVboSize = 0, m_streamIboSize = 0;
  Handle m_boundVbo = 0xffffffffu;
  Handle m_currentProgram = 0;
  Handle m_boundFramebuffer = 0xffffffffu;
  RenderState m_state;
  bool m_stateKnown = false;
  DeviceStats m_stats;
};

// A GL context owner (headless EGL, SDL window). Private to the device layer.
class ContextBackend {
 public:
  virtual ~ContextBackend() = default;
  virtual void Present(Handle backTexture, int w, int h, Device& device) = 0;
  virtual bool PumpEvents() = 0;
  virtual bool ReadWindowPixels(std::vector<uint8_t>*, int*, int*) { return false; }
  virtual void MakeCurrent() = 0;
};
std::unique_ptr<ContextBackend> CreateHeadlessContext(std::string* error);
std::unique_ptr<ContextBackend> CreateWindowContext(const DeviceOptions& options, std::string* error);

}  // namespace engine::gfx
