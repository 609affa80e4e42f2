// OpenGL ES 3 device: textures, targets, programs, state and draws.
#include "engine/render/GfxDevice.h"

#include <cstddef>

#include <GLES3/gl3.h>

#include <time.h>

#include <chrono>
#include <cstring>

#include "engine/core/Log.h"

namespace engine::gfx {

namespace {
std::unique_ptr<Device>& Slot() {
  static std::unique_ptr<Device>* d = new std::unique_ptr<Device>();
  return *d;
}

GLenum Compare(CompareFunc f) {
  static const GLenum k[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return k[static_cast<int>(f)];
}
GLenum Op(StencilOp o) {
  static const GLenum k[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return k[static_cast<int>(o)];
}
// Texture edits go through a unit draws never use, so they keep draw bindings intact.
void BindForEdit(GLuint tex) {
  glActiveTexture(GL_TEXTURE15);
  glBindTexture(GL_TEXTURE_2D, tex);
}

GLint Wrap(WrapMode w) {
  return w == WrapMode::Repeat ? GL_REPEAT : w == WrapMode::Mirror ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
}

const char* kBlitVs = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_position.xy, 0.0, 1.0); }
)";
const char* kBlitFs = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, v_uv); }
)";

GLuint Compile(GLenum type, const std::string& src, std::string* error) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    if (error) *error = std::string(type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}
}  // namespace

namespace {
bool g_timing = false;
// CPU time of the calling thread: time waiting on the driver is not work done.
int64_t NowNanos() {
  if (!g_timing) return 0;
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

// Time inside the driver, for the benchmarks' "outside the driver" figure.
struct DriverTimer {
  explicit DriverTimer(DeviceStats& s) : stats(s), t0(NowNanos()) {}
  ~DriverTimer() { stats.driverNanos += NowNanos() - t0; }
  DeviceStats& stats;
  int64_t t0;
};

bool Device::Init(const DeviceOptions& options, std::string* error) {
  Shutdown();
  std::unique_ptr<Device> d(new Device());
  d->m_options = options;
  static uint64_t serials = 0;
  d->m_serial = ++serials;
  std::string err;
  d->m_context = options.backend == BackendKind::Window ? CreateWindowContext(options, &err)
                                                         : CreateHeadlessContext(&err);
  if (!d->m_context) {
    if (error) *error = err;
    return false;
  }
  glGenVertexArrays(1, &d->m_vao);
  glBindVertexArray(d->m_vao);
  d->m_streamVbo = d->CreateBuffer();
  d->m_streamIbo = d->CreateBuffer();
  d->m_blitProgram = d->CreateProgram(kBlitVs, kBlitFs, &err);
  if (!d->m_blitProgram) {
    if (error) *error = "blit program: " + err;
    return false;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  d->CreateBackBuffer();
  Slot() = std::move(d);
  return true;
}

void Device::Shutdown() {
  if (Slot()) Slot()->Finish();
  Slot().reset();
}

Device* Device::Get() { return Slot().get(); }

Device::~Device() { Finish(); }

void Device::Finish() {
  if (!m_context) return;
  DestroyTarget(m_backBuffer);
  DestroyTexture(m_backColor);
  DestroyProgram(m_blitProgram);
  DestroyBuffer(m_streamVbo);
  DestroyBuffer(m_streamIbo);
  if (m_extrasVbo) DestroyBuffer(m_extrasVbo);
  glDeleteVertexArrays(1, &m_vao);
  for (void*& fence : m_frameFences) {
    if (fence) glDeleteSync(static_cast<GLsync>(fence));
    fence = nullptr;
  }
  glFinish();
  m_context.reset();
}

std::string Device::rendererName() const {
  const GLubyte* r = glGetString(GL_RENDERER);
  const GLubyte* v = glGetString(GL_VERSION);
  return std::string(r ? reinterpret_cast<const char*>(r) : "?") + " / " + (v ? reinterpret_cast<const char*>(v) : "?");
}

void Device::CreateBackBuffer() {
  m_backColor = CreateTexture(m_options.width, m_options.height, PixelFormat::RGBA8, nullptr);
  SetSampling(m_backColor, FilterMode::Bilinear, WrapMode::Clamp, WrapMode::Clamp, false);
  m_backBuffer = CreateTarget(m_backColor, m_options.width, m_options.height, true);
}

void Device::ResizeBackBuffer(int width, int height) {
  if (width == m_options.width && height == m_options.height) return;
  DestroyTarget(m_backBuffer);
  DestroyTexture(m_backColor);
  m_options.width = width;
  m_options.height = height;
  CreateBackBuffer();
}

Handle Device::CreateTexture(int w, int h, PixelFormat format, const void* pixels) {
  GLuint t = 0;
  glGenTextures(1, &t);
  UpdateTexture(t, w, h, format, pixels);
  SetSampling(t, FilterMode::Bilinear, WrapMode::Clamp, WrapMode::Clamp, false);
  return t;
}

void Device::UpdateTexture(Handle tex, int w, int h, PixelFormat format, const void* pixels) {
  DriverTimer timer(m_stats);
  BindForEdit(tex);
  if (format == PixelFormat::Alpha8) {
    // Single-channel data lives in red; the swizzle presents it as alpha over white.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    const GLint swz[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swz[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, swz[1]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swz[2]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, swz[3]);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
}

void Device::SetSampling(Handle tex, FilterMode filter, WrapMode wrapU, WrapMode wrapV, bool mipmaps) {
  DriverTimer timer(m_stats);
  BindForEdit(tex);
  GLint mag = filter == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
  GLint min = mag;
  if (mipmaps)
    min = filter == FilterMode::Point      ? GL_NEAREST_MIPMAP_NEAREST
          : filter == FilterMode::Bilinear ? GL_LINEAR_MIPMAP_NEAREST
                                           : GL_LINEAR_MIPMAP_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, Wrap(wrapU));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, Wrap(wrapV));
}

void Device::GenerateMipmaps(Handle tex) {
  BindForEdit(tex);
  glGenerateMipmap(GL_TEXTURE_2D);
}

void Device::DestroyTexture(Handle tex) {
  if (tex) glDeleteTextures(1, &tex);
}

Device::Target Device::CreateTarget(Handle colorTexture, int w, int h, bool depthStencil) {
  Target t;
  const Handle previous = m_boundFramebuffer;
  glGenFramebuffers(1, &t.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
  if (depthStencil) {
    glGenRenderbuffers(1, &t.depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depthStencil);
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    Log::Error("[Gfx] render target " + std::to_string(w) + "x" + std::to_string(h) + " incomplete: status " +
               std::to_string(status));
  // Making a target mid-frame (a texture first used while drawing) keeps the current one bound.
  m_boundFramebuffer = t.framebuffer;
  if (previous != 0xffffffffu) BindTarget(previous);
  return t;
}

void Device::DestroyTarget(Target& t) {
  if (t.framebuffer) glDeleteFramebuffers(1, &t.framebuffer);
  if (t.depthStencil) glDeleteRenderbuffers(1, &t.depthStencil);
  if (m_boundFramebuffer == t.framebuffer) m_boundFramebuffer = 0xffffffffu;
  t = {};
}

void Device::BindTarget(Handle framebuffer) {
  DriverTimer timer(m_stats);
  Handle fb = framebuffer ? framebuffer : m_backBuffer.framebuffer;
  if (fb == m_boundFramebuffer) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  m_boundFramebuffer = fb;
}

void Device::SetViewport(int x, int y, int w, int h) {
  DriverTimer timer(m_stats);
  glViewport(x, y, w, h);
  glScissor(x, y, w, h);
}

void Device::Clear(bool color, const float rgba[4], bool depth, bool stencil) {
  GLbitfield bits = 0;
  // Clears honour the masks, so open them and the scissor (set by SetViewport) bounds the clear.
  glEnable(GL_SCISSOR_TEST);
  if (color) {
    glColorMask(1, 1, 1, 1);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if (depth) {
    glDepthMask(GL_TRUE);
    glClearDepthf(1.0f);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if (stencil) {
    glStencilMask(0xff);
    glClearStencil(0);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  const int64_t t0 = NowNanos();
  if (bits) glClear(bits);
  m_stats.driverNanos += NowNanos() - t0;
  glDisable(GL_SCISSOR_TEST);
  m_stateKnown = false;
}

void Device::ReadPixels(int x, int y, int w, int h, uint8_t* out) {
  DriverTimer timer(m_stats);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

void Device::CopyTexture(Handle src, Handle dstFramebuffer, int w, int h) {
  glBindFramebuffer(GL_FRAMEBUFFER, dstFramebuffer);
  m_boundFramebuffer = dstFramebuffer;
  glViewport(0, 0, w, h);
  RenderState s;
  s.blend = BlendMode::Opaque;
  ApplyState(s);
  UseProgram(m_blitProgram);
  SetInt(UniformLocation(m_blitProgram, "_MainTex"), 0);
  BindTexture(0, src);
  const Vertex quad[4] = {{-1, -1, 0, 255, 255, 255, 255, 0, 0},
                          {1, -1, 0, 255, 255, 255, 255, 1, 0},
                          {1, 1, 0, 255, 255, 255, 255, 1, 1},
                          {-1, 1, 0, 255, 255, 255, 255, 0, 1}};
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  DrawStreamed(quad, 4, idx, 6);
}

Handle Device::CreateProgram(const std::string& vs, const std::string& fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glBindAttribLocation(p, 0, "a_position");
  glBindAttribLocation(p, 1, "a_color");
  glBindAttribLocation(p, 2, "a_uv");
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
    if (error) *error = std::string("link: ") + log;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

void Device::DestroyProgram(Handle program) {
  if (!program) return;
  if (m_currentProgram == program) m_currentProgram = 0;
  glDeleteProgram(program);
}

int Device::UniformLocation(Handle program, const char* name) { return glGetUniformLocation(program, name); }

std::vector<std::pair<std::string, int>> Device::ActiveUniforms(Handle program) {
  std::vector<std::pair<std::string, int>> out;
  GLint n = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &n);
  for (GLint i = 0; i < n; ++i) {
    char name[256];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, i, sizeof name, nullptr, &size, &type, name);
    if (type == GL_SAMPLER_2D) out.emplace_back(name, glGetUniformLocation(program, name));
  }
  return out;
}

void Device::UseProgram(Handle program) {
  DriverTimer timer(m_stats);
  if (program == m_currentProgram) return;
  glUseProgram(program);
  m_currentProgram = program;
}

void Device::SetFloat(int loc, float v) {
  DriverTimer timer(m_stats);
  if (loc >= 0) glUniform1f(loc, v);
}
void Device::SetInt(int loc, int v) {
  DriverTimer timer(m_stats);
  if (loc >= 0) glUniform1i(loc, v);
}
void Device::SetVec4(int loc, const float v[4]) {
  DriverTimer timer(m_stats);
  if (loc >= 0) glUniform4fv(loc, 1, v);
}
void Device::SetVec4Array(int loc, int count, const float* v) {
  DriverTimer timer(m_stats);
  if (loc >= 0 && count > 0) glUniform4fv(loc, count, v);
}
void Device::SetMat4(int loc, const float m[16]) {
  DriverTimer timer(m_stats);
  if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, m);
}
void Device::BindTexture(int unit, Handle tex) {
  DriverTimer timer(m_stats);
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, tex);
}

void Device::ApplyState(const RenderState& s) {
  DriverTimer timer(m_stats);
  if (m_stateKnown && s == m_state) return;
  ++m_stats.stateChanges;
  if (!m_stateKnown || s.blend != m_state.blend) {
    if (s.blend == BlendMode::Opaque) {
      glDisable(GL_BLEND);
    } else {
      glEnable(GL_BLEND);
      switch (s.blend) {
        case BlendMode::Alpha:
          glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
          break;
        case BlendMode::Premultiplied: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
        case BlendMode::Additive: glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE); break;
        case BlendMode::Multiply: glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE); break;
        default: break;
      }
    }
  }
  if (s.depthTest) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(Compare(s.depthFunc));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
  if (s.cull == CullMode::Off) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
  }
  glColorMask(s.colorMask & 1, (s.colorMask >> 1) & 1, (s.colorMask >> 2) & 1, (s.colorMask >> 3) & 1);
  if (s.stencil.enabled) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(Compare(s.stencil.comp), s.stencil.ref, s.stencil.readMask);
    glStencilOp(Op(s.stencil.fail), Op(s.stencil.zfail), Op(s.stencil.pass));
    glStencilMask(s.stencil.writeMask);
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  m_state = s;
  m_stateKnown = true;
}

Handle Device::CreateBuffer() {
  GLuint b = 0;
  glGenBuffers(1, &b);
  return b;
}

void Device::DestroyBuffer(Handle buffer) {
  if (buffer) glDeleteBuffers(1, &buffer);
  if (m_boundVbo == buffer) m_boundVbo = 0xffffffffu;
}

void Device::BufferData(Handle buffer, bool index, const void* data, size_t bytes, bool dynamic) {
  DriverTimer timer(m_stats);
  GLenum target = index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  glBindBuffer(target, buffer);
  glBufferData(target, static_cast<GLsizeiptr>(bytes), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  if (!index) m_boundVbo = 0xffffffffu;  // layout must be re-pointed at this buffer
}

void Device::BindVertexLayout() {
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
}

void Device::MakeCurrent() {
  m_context->MakeCurrent();
  m_boundFramebuffer = 0xffffffffu;
  m_boundVbo = 0xffffffffu;
  m_currentProgram = 0;
  m_stateKnown = false;
  glBindVertexArray(m_vao);
}

void Device::FinishCommands() { glFinish(); }

void Device::SetDriverTiming(bool on) { g_timing = on; }

void Device::Draw(Handle vbo, Handle ibo, int firstIndex, int indexCount, int vertexCount) {
  const int64_t t0 = NowNanos();
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  if (m_boundVbo != vbo) {
    BindVertexLayout();
    m_boundVbo = vbo;
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT,
                 reinterpret_cast<void*>(static_cast<uintptr_t>(firstIndex) * sizeof(uint32_t)));
  m_stats.driverNanos += NowNanos() - t0;
  ++m_stats.drawCalls;
  m_stats.vertices += vertexCount;
}

void Device::DrawStreamed(const Vertex* vertices, int vertexCount, const uint32_t* indices, int indexCount) {
  if (indexCount <= 0) return;
  const int64_t t0 = NowNanos();
  size_t vb = static_cast<size_t>(vertexCount) * sizeof(Vertex);
  size_t ib = static_cast<size_t>(indexCount) * sizeof(uint32_t);
  // Orphan-and-refill keeps the driver from waiting on the previous draw's data.
  glBindBuffer(GL_ARRAY_BUFFER, m_streamVbo);
  if (vb > m_streamVboSize) m_streamVboSize = vb * 2;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_streamVboSize), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vb), vertices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_streamIbo);
  if (ib > m_streamIboSize) m_streamIboSize = ib * 2;
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_streamIboSize), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ib), indices);
  BindVertexLayout();
  m_boundVbo = m_streamVbo;
  glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
  m_stats.driverNanos += NowNanos() - t0;
  ++m_stats.drawCalls;
  m_stats.vertices += vertexCount;
}

void Device::DrawStreamedWithExtras(const Vertex* vertices, const VertexExtras* extras, int vertexCount,
                                    const uint32_t* indices, int indexCount) {
  if (indexCount <= 0) return;
  if (!extras) return DrawStreamed(vertices, vertexCount, indices, indexCount);
  if (!m_extrasVbo) glGenBuffers(1, &m_extrasVbo);
  const size_t eb = static_cast<size_t>(vertexCount) * sizeof(VertexExtras);
  glBindBuffer(GL_ARRAY_BUFFER, m_extrasVbo);
  if (eb > m_extrasVboSize) m_extrasVboSize = eb * 2;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_extrasVboSize), nullptr, GL_STREAM_DRAW);
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(eb), extras);
  const GLsizei stride = sizeof(VertexExtras);
  const struct {
    GLuint loc;
    GLint size;
    size_t offset;
  } attrs[] = {{3, 4, offsetof(VertexExtras, uv1)},
               {4, 4, offsetof(VertexExtras, uv2)},
               {5, 4, offsetof(VertexExtras, uv3)},
               {6, 3, offsetof(VertexExtras, normal)},
               {7, 4, offsetof(VertexExtras, tangent)}};
  for (const auto& a : attrs) {
    glEnableVertexAttribArray(a.loc);
    glVertexAttribPointer(a.loc, a.size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(a.offset));
  }
  DrawStreamed(vertices, vertexCount, indices, indexCount);
  // Later draws use the plain layout only.
  for (const auto& a : attrs) glDisableVertexAttribArray(a.loc);
}

void Device::Present() {
  m_context->Present(m_backColor, m_options.width, m_options.height, *this);
  // Without a bound, an unthrottled headless loop queues every frame in the
  // driver (memory grows per frame and the work is paid at exit): wait for the
  // frame kFramesInFlight back before queueing another.
  void*& fence = m_frameFences[m_fenceAt];
  if (fence) {
    glClientWaitSync(static_cast<GLsync>(fence), GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000ull);
    glDeleteSync(static_cast<GLsync>(fence));
  }
  fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  m_fenceAt = (m_fenceAt + 1) % kFramesInFlight;
  m_boundFramebuffer = 0xffffffffu;
  m_stateKnown = false;
}

bool Device::ReadWindowPixels(std::vector<uint8_t>* rgba, int* w, int* h) {
  return m_context->ReadWindowPixels(rgba, w, h);
}

bool Device::PumpEvents() { return m_context->PumpEvents(); }

}  // namespace engine::gfx
