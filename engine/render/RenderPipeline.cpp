#include "engine/render/RenderPipeline.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Light2D.h"

namespace engine {

namespace {

struct Pass {
  int id;
  std::string name;
  RenderPassEvent when;
  int order;
  RenderPipeline::PassFn fn;
};

struct DrawItem {
  Renderer* renderer;
  SpriteRenderer* sprite;  // null for meshes
  Texture* texture;        // the sprite's texture
  Material* material;
  int queue;
  int layerValue;
  int order;
  int sortingLayerID;
  float distance;
  int seq;
  int quad;  // sprites: index of its corners in quadVertices; -1: needs AppendGeometry; -2: nothing to draw
};

// What the pipeline keeps of one enabled renderer between frames, parallel to
// Renderer::all(): its sort keys, its world position and, for plain sprites,
// its world-space corners in quadVertices at 4 * slot. Only renderers marked
// stale are read again, so a frame of unchanged sprites walks this flat array
// instead of every renderer, object and transform.
enum SlotKind : int { kSlotSkip = -3, kSlotEmpty = -2, kSlotGeometry = -1, kSlotMesh = 1, kSlotQuad = 4 };
struct DrawSlot {
  Renderer* renderer = nullptr;
  SpriteRenderer* sprite = nullptr;
  Texture* texture = nullptr;
  Material* material = nullptr;
  int queue = 0, layerValue = 0, order = 0, sortingLayerID = 0, objectLayer = 0;
  float wx = 0, wy = 0, wz = 0;
  int kind = kSlotSkip;
};

// Scratch kept across frames so a steady frame allocates nothing.
struct PipelineState {
  std::vector<Pass> passes;
  int nextPassId = 1;
  std::vector<DrawItem> items;
  std::vector<gfx::Vertex> vertices;
  std::vector<uint32_t> indices;
  // Plain sprite quads written while gathering, in gathering order; a batch of
  // consecutive quads is drawn from here directly with the fixed quad indices.
  std::vector<gfx::Vertex> quadVertices;
  std::vector<DrawSlot> slots;
  uint64_t slotsVersion = 0;
  std::vector<Renderer*> stale;
  std::vector<uint32_t> quadIndices;  // 0,1,2,0,2,3 then +4 per quad; only grows
  std::vector<Camera*> cameras;
  std::vector<std::unique_ptr<RenderTexture>> tempPool;
  size_t tempUsed = 0;
  RenderFrameStats stats;
  float lightPos[kMaxLights2D * 4], lightColor[kMaxLights2D * 4], lightDir[kMaxLights2D * 4];
};

PipelineState& P() {
  static auto* p = new PipelineState();
  return *p;
}

Rect PixelRectOn(const Camera& c, int w, int h) {
  Rect r = c.rect();
  float x0 = std::clamp(r.x, 0.0f, 1.0f), y0 = std::clamp(r.y, 0.0f, 1.0f);
  float x1 = std::clamp(r.x + r.width, 0.0f, 1.0f), y1 = std::clamp(r.y + r.height, 0.0f, 1.0f);
  return Rect(std::round(x0 * w), std::round(y0 * h), std::round((x1 - x0) * w), std::round((y1 - y0) * h));
}

void TargetSize(RenderTexture* t, int* w, int* h) {
  gfx::Device* d = gfx::Device::Get();
  *w = t ? t->width() : d->width();
  *h = t ? t->height() : d->height();
}

void BindTargetOf(gfx::Device& d, RenderTexture* t) { d.BindTarget(t ? t->Framebuffer() : 0); }

// Light uniforms for one sorting layer: the global term and up to 8 lights.
void SetLights(gfx::Device& d, const ShaderProgram& p, int sortingLayerID) {
  PipelineState& s = P();
  const auto& lights = Light2D::all();
  float global[4] = {0, 0, 0, 1};
  if (lights.empty()) global[0] = global[1] = global[2] = 1.0f;
  const std::string layer = SortingLayer::IDToName(sortingLayerID);
  int n = 0;
  for (Light2D* l : lights) {
    if (!l->Targets(layer)) continue;
    Color c = l->color();
    float k = l->intensity();
    if (l->lightType() == Light2DType::Global) {
      global[0] += c.r * k, global[1] += c.g * k, global[2] += c.b * k;
      continue;
    }
    if (n >= kMaxLights2D) continue;
    Vector3 pos = l->transform()->position();
    Vector3 up = l->transform()->up();
    float* lp = s.lightPos + n * 4;
    float* lc = s.lightColor + n * 4;
    float* ld = s.lightDir + n * 4;
    lp[0] = pos.x, lp[1] = pos.y, lp[2] = std::max(l->pointLightInnerRadius(), 0.0f);
    lp[3] = std::max(l->pointLightOuterRadius(), lp[2] + 1e-4f);
    lc[0] = c.r * k, lc[1] = c.g * k, lc[2] = c.b * k, lc[3] = std::max(l->falloffIntensity(), 0.0f);
    bool spot = l->lightType() == Light2DType::Spot && l->pointLightOuterAngle() < 360.0f;
    ld[0] = up.x, ld[1] = up.y;
    ld[2] = std::cos(std::clamp(l->pointLightInnerAngle(), 0.0f, 360.0f) * 0.5f * Mathf::Deg2Rad);
    ld[3] = spot ? std::cos(std::clamp(l->pointLightOuterAngle(), 0.0f, 360.0f) * 0.5f * Mathf::Deg2Rad) : -2.0f;
    ++n;
  }
  d.SetVec4(p.globalLight, global);
  d.SetInt(p.lightCount, n);
  d.SetVec4Array(p.lightPos, n, s.lightPos);
  d.SetVec4Array(p.lightColor, n, s.lightColor);
  d.SetVec4Array(p.lightDir, n, s.lightDir);
}

const ShaderProgram* BindMaterial(gfx::Device& d, Material* m, const Matrix4x4& viewProj, const Matrix4x4& model,
                                  Texture* mainTex, int sortingLayerID) {
  const ShaderProgram* p = m->Bind(d);
  if (!p) return nullptr;
  d.SetMat4(p->viewProj, viewProj.m);
  d.SetMat4(p->objectToWorld, model.m);
  float t = Time::time();
  const float time[4] = {t / 20.0f, t, t * 2.0f, t * 3.0f};
  d.SetVec4(p->time, time);
  Texture* tex = mainTex ? mainTex : Texture2D::white().get();
  d.BindTexture(0, tex->NativeHandle());
  const float texel[4] = {1.0f / tex->width(), 1.0f / tex->height(), static_cast<float>(tex->width()),
                          static_cast<float>(tex->height())};
  d.SetVec4(p->mainTexelSize, texel);
  if (m->shader()->desc().lit) SetLights(d, *p, sortingLayerID);
  return p;
}

void RunPasses(RenderPassEvent when, Camera* cam, RenderTexture* target) {
  PipelineState& s = P();
  if (s.passes.empty()) return;
  RenderPassContext ctx;
  ctx.camera = cam;
  ctx.target = target;
  TargetSize(target, &ctx.width, &ctx.height);
  // A pass may add or remove passes; run over a copy of this event's list.
  std::vector<Pass> run;
  for (const Pass& p : s.passes)
    if (p.when == when) run.push_back(p);
  for (Pass& p : run) p.fn(ctx);
}

void RefreshSlot(PipelineState& s, size_t i) {
  DrawSlot& sl = s.slots[i];
  Renderer* r = sl.renderer;
  sl.kind = kSlotSkip;
  GameObject* go = r->gameObject();
  if (!go || !r->isActiveAndEnabled()) return;
  const int layer = go->layer();
  if (layer < 0 || layer > 31) return;
  sl.objectLayer = layer;
  const Matrix4x4& w = go->transform()->localToWorldMatrix();
  sl.wx = w(0, 3), sl.wy = w(1, 3), sl.wz = w(2, 3);
  if (SpriteRenderer* sr = sl.sprite) {
    if (!sr->sprite()) return;
    sl.texture = sr->sprite()->texture().get();
    const int written = sr->WriteQuad(s.quadVertices.data() + i * 4, w);
    sl.kind = written == 4 ? kSlotQuad : written < 0 ? kSlotGeometry : kSlotEmpty;
  } else {
    if (!static_cast<MeshRenderer*>(r)->mesh()) return;
    sl.texture = nullptr;
    sl.kind = kSlotMesh;
  }
  sl.material = r->sharedMaterial() ? r->sharedMaterial().get() : Material::defaultSprite().get();
  sl.queue = sl.material->renderQueue();
  sl.sortingLayerID = r->sortingLayerID();
  sl.layerValue = SortingLayer::GetLayerValueFromID(sl.sortingLayerID);
  sl.order = r->sortingOrder();
}

// Brings the slots up to date: all of them when the renderer list changed,
// else only the renderers marked stale since the last frame.
void UpdateSlots(PipelineState& s) {
  Renderer::TakeStale(s.stale);
  const auto& all = Renderer::all();
  if (Renderer::listVersion() != s.slotsVersion || s.slots.size() != all.size()) {
    s.slotsVersion = Renderer::listVersion();
    s.slots.assign(all.size(), DrawSlot{});
    if (s.quadVertices.size() < all.size() * 4) s.quadVertices.resize(all.size() * 4);
    for (size_t i = 0; i < all.size(); ++i) {
      Renderer* r = all[i];
      r->SetDrawSlot(static_cast<int>(i));
      s.slots[i].renderer = r;
      s.slots[i].sprite = r->kind() == RendererKind::Sprite ? static_cast<SpriteRenderer*>(r) : nullptr;
      RefreshSlot(s, i);
    }
    return;
  }
  for (Renderer* r : s.stale) {
    if (!r) continue;
    const int slot = r->drawSlot();
    if (slot >= 0 && static_cast<size_t>(slot) < s.slots.size() && s.slots[slot].renderer == r)
      RefreshSlot(s, static_cast<size_t>(slot));
  }
}

void DrawRenderers(gfx::Device& d, Camera& cam, const Matrix4x4& viewProj) {
  PipelineState& s = P();
  s.items.clear();
  UpdateSlots(s);
  const int mask = cam.cullingMask();
  const Vector3 camPos = cam.transform()->position();
  const Vector3 camFwd = cam.transform()->forward();
  const size_t slotCount = s.slots.size();
  const int quads = static_cast<int>(slotCount);
  for (size_t i = 0; i < slotCount; ++i) {
    const DrawSlot& sl = s.slots[i];
    if (sl.kind == kSlotSkip || ((mask >> sl.objectLayer) & 1) == 0) continue;
    const float dist = (sl.wx - camPos.x) * camFwd.x + (sl.wy - camPos.y) * camFwd.y + (sl.wz - camPos.z) * camFwd.z;
    const int quad = sl.kind == kSlotQuad ? static_cast<int>(i) : sl.kind == kSlotGeometry ? -1 : -2;
    s.items.push_back({sl.renderer, sl.sprite, sl.texture, sl.material, sl.queue, sl.layerValue, sl.order,
                       sl.sortingLayerID, dist, static_cast<int>(i), quad});
  }
  auto less = [](const DrawItem& a, const DrawItem& b) {
    bool ao = a.queue < 2500, bo = b.queue < 2500;
    if (ao != bo) return ao;  // opaque queues first
    if (a.queue != b.queue && ao) return a.queue < b.queue;
    if (a.layerValue != b.layerValue) return a.layerValue < b.layerValue;
    if (a.order != b.order) return a.order < b.order;
    if (!ao && a.queue != b.queue) return a.queue < b.queue;
    if (a.distance != b.distance) return a.distance > b.distance;  // far first
    return a.seq < b.seq;
  };
  // A steady scene arrives in drawing order already; checking is linear.
  if (!std::is_sorted(s.items.begin(), s.items.end(), less)) std::sort(s.items.begin(), s.items.end(), less);
  s.stats.renderers += static_cast<int>(s.items.size());

  if (s.quadIndices.size() < static_cast<size_t>(quads) * 6) {
    size_t q = s.quadIndices.size() / 6, n = std::max<size_t>(static_cast<size_t>(quads), q * 2);
    s.quadIndices.resize(n * 6);
    for (; q < n; ++q) {
      const uint32_t b = static_cast<uint32_t>(q * 4);
      uint32_t* p = s.quadIndices.data() + q * 6;
      p[0] = b, p[1] = b + 1, p[2] = b + 2, p[3] = b, p[4] = b + 2, p[5] = b + 3;
    }
  }

  Material* batchMat = nullptr;
  Texture* batchTex = nullptr;
  int batchLayer = 0;
  // A batch is either a run of consecutive quads in quadVertices (drawn in
  // place) or, once the run breaks, a copy in vertices/indices by count: the
  // buffers only grow, so a steady frame neither allocates nor clears them.
  int runStart = 0, runCount = 0;
  bool copied = false;
  size_t nv = 0, ni = 0;
  auto grow = [&](size_t v, size_t i) {
    if (s.vertices.size() < nv + v) s.vertices.resize(std::max<size_t>(1024, (nv + v) * 2));
    if (s.indices.size() < ni + i) s.indices.resize(std::max<size_t>(1536, (ni + i) * 2));
  };
  auto copyQuads = [&](int first, int count) {
    grow(static_cast<size_t>(count) * 4, static_cast<size_t>(count) * 6);
    std::copy_n(s.quadVertices.data() + static_cast<size_t>(first) * 4, static_cast<size_t>(count) * 4,
                s.vertices.data() + nv);
    for (int k = 0; k < count; ++k) {
      const uint32_t b = static_cast<uint32_t>(nv);
      uint32_t* p = s.indices.data() + ni;
      p[0] = b, p[1] = b + 1, p[2] = b + 2, p[3] = b, p[4] = b + 2, p[5] = b + 3;
      nv += 4, ni += 6;
    }
  };
  auto toCopied = [&] {
    if (copied) return;
    copied = true;
    nv = ni = 0;
    copyQuads(runStart, runCount);
    runCount = 0;
  };
  auto flush = [&] {
    if (!copied && runCount > 0) {
      if (BindMaterial(d, batchMat, viewProj, Matrix4x4::identity(), batchTex, batchLayer)) {
        d.DrawStreamed(s.quadVertices.data() + static_cast<size_t>(runStart) * 4, runCount * 4,
                       s.quadIndices.data(), runCount * 6);
        ++s.stats.batches;
      }
    } else if (copied && ni > 0) {
      if (BindMaterial(d, batchMat, viewProj, Matrix4x4::identity(), batchTex, batchLayer)) {
        d.DrawStreamed(s.vertices.data(), static_cast<int>(nv), s.indices.data(), static_cast<int>(ni));
        ++s.stats.batches;
      }
    }
    nv = ni = 0;
    runCount = 0;
    copied = false;
  };
  for (const DrawItem& it : s.items) {
    if (SpriteRenderer* sr = it.sprite) {
      Texture* tex = it.texture;
      if (it.material != batchMat || tex != batchTex ||
          (it.sortingLayerID != batchLayer && it.material->shader()->desc().lit)) {
        flush();
        batchMat = it.material;
        batchTex = tex;
        batchLayer = it.sortingLayerID;
      }
      if (it.quad >= 0) {
        if (!copied && (runCount == 0 || it.quad == runStart + runCount)) {
          if (runCount == 0) runStart = it.quad;
          ++runCount;
        } else {
          toCopied();
          copyQuads(it.quad, 1);
        }
      } else if (it.quad == -1) {
        toCopied();
        s.vertices.resize(nv);
        s.indices.resize(ni);
        sr->AppendGeometry(s.vertices, s.indices);
        nv = s.vertices.size(), ni = s.indices.size();
      }
      continue;
    }
    flush();
    batchMat = nullptr;
    auto* mr = static_cast<MeshRenderer*>(it.renderer);
    if (!mr->mesh()->Upload()) continue;
    if (BindMaterial(d, it.material, viewProj, mr->transform()->localToWorldMatrix(), mr->texture().get(),
                     mr->sortingLayerID())) {
      d.Draw(mr->mesh()->vertexBuffer(), mr->mesh()->indexBuffer(), 0, mr->mesh()->indexCount(),
             mr->mesh()->vertexCount());
      ++s.stats.batches;
    }
  }
  flush();
}

}  // namespace

void RenderPassContext::Blit(Texture* source, RenderTexture* destination, Material* material) const {
  gfx::Device* d = gfx::Device::Get();
  if (!d || !source) return;
  RenderTexture* dst = destination ? destination : target;
  if (dst == source) {
    // Reading and writing one texture is undefined; go through a copy.
    RenderTexture* tmp = GetTemporary(dst->width(), dst->height());
    Blit(source, tmp, nullptr);
    source = tmp;
  }
  int w, h;
  TargetSize(dst, &w, &h);
  BindTargetOf(*d, dst);
  d->SetViewport(0, 0, w, h);
  Material* m = material;
  static Material* copy = new Material(Shader::Find("Hidden/Blit"));
  if (!m) m = copy;
  const ShaderProgram* p = BindMaterial(*d, m, Matrix4x4::identity(), Matrix4x4::identity(), source, 0);
  if (!p) return;
  const gfx::Vertex quad[4] = {{-1, -1, 0, 255, 255, 255, 255, 0, 0},
                               {1, -1, 0, 255, 255, 255, 255, 1, 0},
                               {1, 1, 0, 255, 255, 255, 255, 1, 1},
                               {-1, 1, 0, 255, 255, 255, 255, 0, 1}};
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  d->DrawStreamed(quad, 4, idx, 6);
}

RenderTexture* RenderPassContext::GetTemporary(int w, int h) const {
  PipelineState& s = P();
  for (size_t i = s.tempUsed; i < s.tempPool.size(); ++i) {
    if (s.tempPool[i]->width() == w && s.tempPool[i]->height() == h) {
      std::swap(s.tempPool[i], s.tempPool[s.tempUsed]);
      return s.tempPool[s.tempUsed++].get();
    }
  }
  s.tempPool.push_back(std::make_unique<RenderTexture>(w, h, 0));
  std::swap(s.tempPool.back(), s.tempPool[s.tempUsed]);
  return s.tempPool[s.tempUsed++].get();
}

RenderTexture* RenderPassContext::CopyColor() const {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return nullptr;
  RenderTexture* tmp = GetTemporary(width, height);
  gfx::Handle src = target ? target->NativeHandle() : d->backBufferTexture();
  d->CopyTexture(src, tmp->Framebuffer(), width, height);
  return tmp;
}

int RenderPipeline::AddPass(std::string name, RenderPassEvent when, int order, PassFn pass) {
  PipelineState& s = P();
  int id = s.nextPassId++;
  auto at = std::upper_bound(s.passes.begin(), s.passes.end(), order,
                             [](int o, const Pass& p) { return o < p.order; });
  s.passes.insert(at, Pass{id, std::move(name), when, order, std::move(pass)});
  return id;
}

void RenderPipeline::RemovePass(int id) {
  std::erase_if(P().passes, [id](const Pass& p) { return p.id == id; });
}
void RenderPipeline::RemoveAllPasses() { P().passes.clear(); }
bool RenderPipeline::HasPass(int id) {
  for (const Pass& p : P().passes)
    if (p.id == id) return true;
  return false;
}

void RenderPipeline::RenderCamera(Camera& cam, RenderTexture* target, bool isOverlay) {
  gfx::Device* d = gfx::Device::Get();
  if (!d || !cam.transform()) return;
  PipelineState& s = P();
  int w, h;
  TargetSize(target, &w, &h);
  Rect vp = PixelRectOn(cam, w, h);
  if (vp.width <= 0 || vp.height <= 0) return;
  ++s.stats.cameras;
  BindTargetOf(*d, target);
  d->SetViewport(static_cast<int>(vp.x), static_cast<int>(vp.y), static_cast<int>(vp.width),
                 static_cast<int>(vp.height));
  Color bg = cam.backgroundColor();
  const float rgba[4] = {bg.r, bg.g, bg.b, bg.a};
  CameraClearFlags f = cam.clearFlags();
  if (isOverlay) {
    if (f != CameraClearFlags::Nothing) d->Clear(false, rgba, true, true);
  } else if (f == CameraClearFlags::Skybox || f == CameraClearFlags::SolidColor) {
    d->Clear(true, rgba, true, true);
  } else if (f == CameraClearFlags::Depth) {
    d->Clear(false, rgba, true, true);
  }
  RunPasses(RenderPassEvent::BeforeCamera, &cam, target);
  BindTargetOf(*d, target);
  d->SetViewport(static_cast<int>(vp.x), static_cast<int>(vp.y), static_cast<int>(vp.width),
                 static_cast<int>(vp.height));
  // The projection follows the viewport actually drawn to.
  float aspect = vp.width / vp.height;
  Matrix4x4 proj = cam.orthographic()
                       ? Matrix4x4::Ortho(-cam.orthographicSize() * aspect, cam.orthographicSize() * aspect,
                                          -cam.orthographicSize(), cam.orthographicSize(), cam.nearClipPlane(),
                                          cam.farClipPlane())
                       : Matrix4x4::Perspective(cam.fieldOfView(), aspect, cam.nearClipPlane(), cam.farClipPlane());
  DrawRenderers(*d, cam, proj * cam.worldToCameraMatrix());
  RunPasses(RenderPassEvent::AfterCamera, &cam, target);
}

void RenderPipeline::RenderAll() {
  gfx::Device* d = gfx::Device::Get();
  if (!d) return;
  PipelineState& s = P();
  s.stats = {};
  s.tempUsed = 0;
  int before = d->stats().drawCalls;
  s.cameras.clear();
  for (Camera* c : Camera::allCameras())
    if (c->isActiveAndEnabled() && c->renderType() == CameraRenderType::Base) s.cameras.push_back(c);
  std::stable_sort(s.cameras.begin(), s.cameras.end(), [](Camera* a, Camera* b) {
    bool at = a->targetTexture() != nullptr, bt = b->targetTexture() != nullptr;
    if (at != bt) return at;
    return a->depth() < b->depth();
  });
  if (s.cameras.empty()) {
    // Nothing renders: the screen shows black rather than a stale frame.
    const float black[4] = {0, 0, 0, 1};
    d->BindTarget(0);
    d->SetViewport(0, 0, d->width(), d->height());
    d->Clear(true, black, true, true);
  }
  for (Camera* base : s.cameras) {
    RenderTexture* target = base->targetTexture().get();
    RenderCamera(*base, target, false);
    for (const auto& ref : base->cameraStack()) {
      Camera* o = ref.Get();
      if (o && o != base && o->isActiveAndEnabled() && o->renderType() == CameraRenderType::Overlay)
        RenderCamera(*o, target, true);
    }
    RunPasses(RenderPassEvent::AfterStack, base, target);
  }
  d->BindTarget(0);
  d->SetViewport(0, 0, d->width(), d->height());
  RunPasses(RenderPassEvent::AfterAll, nullptr, nullptr);
  s.stats.drawCalls = d->stats().drawCalls - before;
}

const RenderFrameStats& RenderPipeline::lastFrame() { return P().stats; }

}  // namespace engine
