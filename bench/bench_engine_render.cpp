// Rendering: 20,000 sprites from one atlas at 1080x1920, against the SDL2
// renderer drawing the same quads with SDL_RenderGeometry (batching on,
// offscreen video driver) through the same GL driver; and read-back of a
// 1080x1920 render texture to PNG against libpng's png_write_png of the same pixels.
//
// "SpritesCpu": the CPU time of building and submitting the frame outside the
// GL driver. Ours is the frame minus the time inside the driver's upload and
// draw calls; SDL's is only the time of its SDL_RenderGeometry calls (the
// queueing; its own flush work is not counted, which favours the baseline).
// "SpritesFrame": the whole frame until the driver finished (glFinish).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/Renderer.h"

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// CPU time of this thread: preemption by other processes on a busy machine does not count.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

constexpr int kSprites = 20000;
constexpr int kW = 1080, kH = 1920;

struct Quad {
  float x, y, angle, scale;
  int cell;  // which of the atlas's four 32x32 cells
};

std::vector<Quad> MakeQuads() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> ux(-5.4f, 5.4f), uy(-9.6f, 9.6f), ua(0, 360), us(0.3f, 1.2f);
  std::vector<Quad> q(kSprites);
  for (int i = 0; i < kSprites; ++i) q[i] = {ux(rng), uy(rng), ua(rng), us(rng), i % 4};
  return q;
}

Image AtlasImage() {
  Image img{64, 64, 4, std::vector<uint8_t>(64 * 64 * 4)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = img.At(x, y);
      int cell = (x / 32) + 2 * (y / 32);
      float dx = (x % 32) - 15.5f, dy = (y % 32) - 15.5f;
      p[0] = uint8_t(60 + cell * 60), p[1] = uint8_t(255 - cell * 50), p[2] = uint8_t(x * 4), p[3] = dx * dx + dy * dy < 225 ? 255 : 0;
    }
  return img;
}

// ---- the engine side ----
struct HearthScene {
  std::shared_ptr<RenderTexture> target;
  std::vector<Transform*> sprites;
  bool ok = false;
};

HearthScene& Hearth() {
  static HearthScene* s = [] {
    auto* h = new HearthScene();
    Log::SetConsoleEnabled(false);
    gfx::DeviceOptions o;
    o.width = kW;
    o.height = kH;
    std::string err;
    if (!Graphics::Init(o, &err)) return h;
    auto tex = Texture2D::FromImage(AtlasImage());
    std::shared_ptr<Sprite> cells[4];
    for (int c = 0; c < 4; ++c)
      cells[c] = Sprite::Create(tex, Rect(float(c % 2) * 32, float(c / 2) * 32, 32, 32), {0.5f, 0.5f}, 100.0f);
    auto* camGo = GameObject::Create("cam");
    camGo->transform()->SetPosition({0, 0, -10});
    auto* cam = camGo->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(9.6f);
    cam->SetClearFlags(CameraClearFlags::SolidColor);
    for (const Quad& q : MakeQuads()) {
      auto* go = GameObject::Create("s");
      go->transform()->SetPosition({q.x, q.y, 0});
      go->transform()->SetLocalEulerAngles({0, 0, q.angle});
      go->transform()->SetLocalScale({q.scale, q.scale, 1});
      go->AddComponent<SpriteRenderer>()->SetSprite(cells[q.cell]);
      h->sprites.push_back(go->transform());
    }
    Engine::Instance().Step(1.0f / 60.0f);  // Start, first upload
    h->ok = true;
    return h;
  }();
  return *s;
}

// `moving`: every sprite turns a little before each frame (not timed), so
// every cached corner is rebuilt.
void SpritesHearth(benchmark::State& state, bool cpuOnly, bool moving = false) {
  HearthScene& h = Hearth();
  if (!h.ok) return state.SkipWithError("no GL ES 3 device");
  gfx::Device* d = gfx::Device::Get();
  d->MakeCurrent();
  gfx::Device::SetDriverTiming(cpuOnly);
  const Quaternion turn = Quaternion::Euler({0, 0, 1});
  for (auto _ : state) {
    if (moving)
      for (Transform* t : h.sprites) t->SetLocalRotation(t->localRotation() * turn);
    const int64_t driver0 = d->stats().driverNanos;
    const double c0 = ThreadSeconds();
    auto t0 = Clock::now();
    RenderPipeline::RenderAll();
    const double c1 = ThreadSeconds();
    d->FinishCommands();  // every frame starts with an idle driver; timed for the whole frame only
    auto t2 = Clock::now();
    double own = (c1 - c0) - (d->stats().driverNanos - driver0) * 1e-9;
    state.SetIterationTime(cpuOnly ? own : std::chrono::duration<double>(t2 - t0).count());
  }
  gfx::Device::SetDriverTiming(false);
  state.counters["drawCalls"] = RenderPipeline::lastFrame().batches;
  state.counters["textureChanges"] = 1;
  if (!moving) state.counters["limit"] = cpuOnly ? 0.6 : 1.0;
}

// ---- SDL's renderer ----
struct SdlScene {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_GLContext context = nullptr;
  SDL_Texture* atlas = nullptr;
  SDL_Texture* target = nullptr;
  void (*finish)() = nullptr;
  std::vector<Quad> quads;
  bool ok = false;
};

SdlScene& Sdl() {
  static SdlScene* s = [] {
    auto* k = new SdlScene();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");  // bilinear, as the engine's atlas samples
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return k;
    k->window = SDL_CreateWindow("bench", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!k->window) return k;
    k->renderer = SDL_CreateRenderer(k->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!k->renderer) return k;
    k->context = SDL_GL_GetCurrentContext();
    k->finish = reinterpret_cast<void (*)()>(SDL_GL_GetProcAddress("glFinish"));
    Image img = AtlasImage();
    k->atlas = SDL_CreateTexture(k->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 64, 64);
    SDL_UpdateTexture(k->atlas, nullptr, img.pixels.data(), 64 * 4);
    SDL_SetTextureBlendMode(k->atlas, SDL_BLENDMODE_BLEND);
    k->target = SDL_CreateTexture(k->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
    k->quads = MakeQuads();
    k->ok = k->atlas && k->target && k->finish;
    return k;
  }();
  return *s;
}

void SpritesSdl(benchmark::State& state, bool cpuOnly, bool moving = false) {
  SdlScene& k = Sdl();
  if (!k.ok) return state.SkipWithError("no SDL renderer");
  SDL_GL_MakeCurrent(k.window, nullptr);
  SDL_GL_MakeCurrent(k.window, k.context);
  SDL_SetRenderTarget(k.renderer, k.target);
  const float ppu = kH / 19.2f;  // same world-to-pixel scale as the engine's camera
  SDL_Vertex v[4];
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  for (auto _ : state) {
    if (moving)
      for (Quad& q : k.quads) q.angle += 1.0f;
    const double c0 = ThreadSeconds();
    auto t0 = Clock::now();
    SDL_SetRenderDrawColor(k.renderer, 49, 77, 121, 0);
    SDL_RenderClear(k.renderer);
    for (const Quad& q : k.quads) {
      // The same per-sprite work the engine does: rotate, scale and place four corners.
      float c = std::cos(q.angle * 0.0174533f), s = std::sin(q.angle * 0.0174533f);
      float half = 0.16f * q.scale;
      const float cx[4] = {-half, half, half, -half}, cy[4] = {-half, -half, half, half};
      float u0 = (q.cell % 2) * 0.5f, v0 = (q.cell / 2) * 0.5f;
      const float us[4] = {u0, u0 + 0.5f, u0 + 0.5f, u0}, vs[4] = {v0, v0, v0 + 0.5f, v0 + 0.5f};
      for (int i = 0; i < 4; ++i) {
        float wx = q.x + c * cx[i] - s * cy[i], wy = q.y + s * cx[i] + c * cy[i];
        v[i].position = {kW * 0.5f + wx * ppu, kH * 0.5f - wy * ppu};
        v[i].color = {255, 255, 255, 255};
        v[i].tex_coord = {us[i], 1.0f - vs[i]};
      }
      SDL_RenderGeometry(k.renderer, k.atlas, v, 4, idx, 6);
    }
    const double c1 = ThreadSeconds();
    SDL_RenderFlush(k.renderer);
    k.finish();
    auto t2 = Clock::now();
    state.SetIterationTime(cpuOnly ? c1 - c0 : std::chrono::duration<double>(t2 - t0).count());
  }
  if (!moving) state.counters["limit"] = cpuOnly ? 0.6 : 1.0;
}

// ---- read-back to PNG ----
struct PngSink {
  std::vector<uint8_t> out;
};
void SinkWrite(png_structp p, png_bytep d, png_size_t n) {
  auto* s = static_cast<PngSink*>(png_get_io_ptr(p));
  s->out.insert(s->out.end(), d, d + n);
}
void SinkFlush(png_structp) {}

std::shared_ptr<RenderTexture> FilledTarget() {
  static std::shared_ptr<RenderTexture>* rt = [] {
    auto* t = new std::shared_ptr<RenderTexture>();
    if (!Hearth().ok) return t;
    gfx::Device::Get()->MakeCurrent();
    *t = std::make_shared<RenderTexture>(kW, kH, 24);
    Camera* cam = Camera::allCameras()[0];
    cam->SetTargetTexture(*t);
    RenderPipeline::RenderAll();
    cam->SetTargetTexture(nullptr);
    return t;
  }();
  return *rt;
}

void ReadbackBaseline(benchmark::State& state) {
  auto rt = FilledTarget();
  if (!rt) return state.SkipWithError("no GL ES 3 device");
  Image img = rt->ReadBack();
  std::vector<png_bytep> rows(img.height);
  for (int y = 0; y < img.height; ++y) rows[y] = img.pixels.data() + size_t(img.height - 1 - y) * img.width * 4;
  for (auto _ : state) {
    PngSink sink;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &sink, SinkWrite, SinkFlush);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    benchmark::DoNotOptimize(sink.out.data());
  }
  state.counters["limit"] = 1.2;
}

void ReadbackHearth(benchmark::State& state) {
  auto rt = FilledTarget();
  if (!rt) return state.SkipWithError("no GL ES 3 device");
  gfx::Device::Get()->MakeCurrent();
  for (auto _ : state) {
    Image img = rt->ReadBack();
    std::vector<uint8_t> png;
    EncodePNG(img, &png, nullptr);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["limit"] = 1.2;
}

void CpuBaseline(benchmark::State& s) { SpritesSdl(s, true); }
void CpuHearth(benchmark::State& s) { SpritesHearth(s, true); }
void MovingBaseline(benchmark::State& s) { SpritesSdl(s, true, true); }
void MovingHearth(benchmark::State& s) { SpritesHearth(s, true, true); }
void FrameBaseline(benchmark::State& s) { SpritesSdl(s, false); }
void FrameHearth(benchmark::State& s) { SpritesHearth(s, false); }

BENCHMARK(CpuBaseline)->Name("SpritesCpu20k/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CpuHearth)->Name("SpritesCpu20k/hearth")->UseManualTime()->Unit(benchmark::kMillisecond);
// Reported without a limit: the same frame when every sprite moved.
BENCHMARK(MovingBaseline)->Name("SpritesCpuMoving20k/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MovingHearth)->Name("SpritesCpuMoving20k/hearth")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FrameBaseline)->Name("SpritesFrame20k/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FrameHearth)->Name("SpritesFrame20k/hearth")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReadbackBaseline)->Name("ReadbackPng1080x1920/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadbackHearth)->Name("ReadbackPng1080x1920/hearth")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
