#include "engine/ui/CanvasUpdate.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Time.h"
#include "engine/render/GfxDevice.h"
#include "engine/render/RenderPipeline.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"
#include "engine/ui/UIMaterials.h"

namespace engine {

namespace {

struct DrawItem {
  Graphic* graphic;
  Material* material;
  Texture* texture;
  int stencilDepth;
  ui::StencilPass pass;
  bool showGraphic;
  bool clipped;
  Rect clip;
  float alpha;
};

struct Batch {
  Material* material;
  Texture* texture;
  RenderState state;
  bool clipped;
  Rect clip;
  uint32_t firstVertex, vertexCount, firstIndex, indexCount;
};

// What one separately drawn canvas draws, kept across frames (no per-frame allocation).
struct CanvasDraw {
  Canvas* canvas = nullptr;
  size_t vertexCount = 0, indexCount = 0;  // used so far this frame
  std::vector<gfx::Vertex> vertices;
  std::vector<gfx::VertexExtras> extras;  // parallel to vertices when channels > 0
  int channels = 0;                       // the root canvas's additional shader channels
  std::vector<uint32_t> indices;
  std::vector<Batch> batches;
  bool usesStencil = false;
  bool pixelPerfect = false;  // the root canvas's, for the graphics' rebuilds
  // The last batch AppendOverlayQuad made or found drawn with its material's
  // own state (unclipped); -1 for none.
  long keptBatch = -1;
  // The draw plan (its id) whose walk in update `indicesRun` wrote `indices`.
  uint64_t indicesPlan = 0;
  long indicesRun = -1;
};

struct UpdateState {
  std::vector<Canvas*> sorted;
  std::vector<CanvasDraw> draws;  // parallel to sorted
  VertexHelper scratch;
  int frameHook = 0;
  int cameraPass = 0, overlayPass = 0;
  uint64_t generation = ~0ull;  // UIDrawGeneration() as of the last update
};

UpdateState& S() {
  static auto* s = new UpdateState();
  return *s;
}

Vector2 ScreenSizeFor(const Canvas& c) {
  Camera* cam = c.eventCamera();
  if (cam) {
    Rect r = cam->pixelRect();
    return {r.width, r.height};
  }
  return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

bool Near(Vector3 a, Vector3 b) {
  return std::fabs(a.x - b.x) <= 1e-4f && std::fabs(a.y - b.y) <= 1e-4f && std::fabs(a.z - b.z) <= 1e-4f;
}
bool Near(Quaternion a, Quaternion b) { return std::fabs(Quaternion::Dot(a, b)) >= 1.0f - 1e-7f; }

// Moves only on a change: a transform set every frame would make every
// element under the canvas rebuild its world matrix every frame.
void Place(RectTransform& rt, Vector3 position, Quaternion rotation, float scale) {
  if (!Near(rt.localScale(), {scale, scale, scale})) rt.SetLocalScale({scale, scale, scale});
  if (!Near(rt.rotation(), rotation)) rt.SetRotation(rotation);
  if (!Near(rt.position(), position)) rt.SetPosition(position);
}

// Sizes and places a root canvas for its mode and the screen.
void PlaceRoot(Canvas& c) {
  auto* rt = RectTransform::Of(c.transform());
  if (!rt) return;
  Vector2 screen = ScreenSizeFor(c);
  if (CanvasScaler* scaler = UIComponentsOf(c.transform()).scaler; scaler && scaler->isActiveAndEnabled())
    c.SetScaleFactor(scaler->ComputeScale(screen));
  const float s = c.scaleFactor();
  if (c.renderMode() == RenderMode::WorldSpace) return;  // placed by its own transform
  rt->SetRootSize({0, 0});
  rt->SetLayout({0, 0}, {0, 0}, {0, 0}, {screen.x / s, screen.y / s});
  Camera* cam = c.eventCamera();
  if (!cam) {
    Vector2 pv = rt->pivot();
    Place(*rt, {screen.x * pv.x, screen.y * pv.y, 0}, Quaternion::identity(), s);
    return;
  }
  // Facing the camera at planeDistance, filling its view there.
  Transform* ct = cam->transform();
  float d = c.planeDistance();
  float worldHeight = cam->orthographic() ? 2.0f * cam->orthographicSize()
                                          : 2.0f * d * std::tan(cam->fieldOfView() * 0.5f * Mathf::Deg2Rad);
  float k = screen.y > 0 ? worldHeight / screen.y * s : 1.0f;
  Vector2 pv = rt->pivot();
  Vector3 centre = ct->position() + ct->forward() * d;
  Vector3 offset = ct->rotation() * Vector3((pv.x - 0.5f) * screen.x / s * k, (pv.y - 0.5f) * screen.y / s * k, 0);
  Place(*rt, centre + offset, ct->rotation(), k);
}

struct WalkState {
  int stencilDepth = 0;
  bool clipped = false;
  Rect clip;
  float alpha = 1.0f;
};

Rect Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
  float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return Rect::MinMaxRect(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

Color32 Tinted(Color32 c, const Color& tint, float alpha) {
  auto ch = [](uint8_t v, float k) {
    float f = v * k;
    return static_cast<uint8_t>(f >= 255.0f ? 255 : f <= 0 ? 0 : f + 0.5f);
  };
  return {ch(c.r, tint.r), ch(c.g, tint.g), ch(c.b, tint.b), ch(c.a, tint.a * alpha)};
}

// The extra channels the canvas switched on; the others stay zero.
void WriteExtras(gfx::VertexExtras& e, const UIVertex& v, int ch) {
  e = {};
  auto put = [](float* out, const Vector4& in) { out[0] = in.x, out[1] = in.y, out[2] = in.z, out[3] = in.w; };
  if (ch & kChannelTexCoord1) put(e.uv1, v.uv1);
  if (ch & kChannelTexCoord2) put(e.uv2, v.uv2);
  if (ch & kChannelTexCoord3) put(e.uv3, v.uv3);
  if (ch & kChannelNormal) e.normal[0] = v.normal.x, e.normal[1] = v.normal.y, e.normal[2] = v.normal.z;
  if (ch & kChannelTangent) put(e.tangent, v.tangent);
}

// Adds one drawn item's mesh, placed in the world, to the canvas's batches
// (a new batch when its material, texture, state or clip differs).
void Append(CanvasDraw& d, const DrawItem& it, const Matrix4x4& w) {
  size_t& nv = d.vertexCount;
  size_t& ni = d.indexCount;
  {
    const Graphic::Quad* quad = d.channels ? nullptr : it.graphic->cachedQuad();
    if (!quad && (it.graphic->cachedVertices().empty() || it.graphic->cachedIndices().empty())) return;
    RenderState st = ui::StencilRenderState(it.material->renderState(), it.stencilDepth, it.pass, it.showGraphic);
    Batch* b = d.batches.empty() ? nullptr : &d.batches.back();
    if (!b || b->material != it.material || b->texture != it.texture || !(b->state == st) || b->clipped != it.clipped ||
        (it.clipped && !(b->clip == it.clip))) {
      d.batches.push_back({it.material, it.texture, st, it.clipped, it.clip, static_cast<uint32_t>(nv), 0,
                           static_cast<uint32_t>(ni), 0});
      b = &d.batches.back();
    }
    const size_t vcount = quad ? 4 : it.graphic->cachedVertices().size();
    const size_t icount = quad ? 6 : it.graphic->cachedIndices().size();
    if (d.vertices.size() < nv + vcount) d.vertices.resize(std::max<size_t>(1024, (nv + vcount) * 2));
    if (d.indices.size() < ni + icount) d.indices.resize(std::max<size_t>(1536, (ni + icount) * 2));
    const Color tint = it.graphic->tintColor();
    const bool plain = tint == Color::white() && it.alpha == 1.0f;
    const uint32_t base = static_cast<uint32_t>(nv) - b->firstVertex;
    if (quad) {
      // Straight from the quad's rectangles, in AddQuad's corner order.
      const Rect &p = quad->position, &uv = quad->uv;
      const Color32 c = plain ? quad->color : Tinted(quad->color, tint, it.alpha);
      const float xs[4] = {p.x, p.x, p.x + p.width, p.x + p.width};
      const float ys[4] = {p.y, p.y + p.height, p.y + p.height, p.y};
      const float us[4] = {uv.x, uv.x, uv.x + uv.width, uv.x + uv.width};
      const float vs[4] = {uv.y, uv.y + uv.height, uv.y + uv.height, uv.y};
      gfx::Vertex* out = d.vertices.data() + nv;
      for (int k = 0; k < 4; ++k) {
        const Vector3 q = w.MultiplyPoint3x4({xs[k], ys[k], 0});
        out[k] = {q.x, q.y, q.z, c.r, c.g, c.b, c.a, us[k], vs[k]};
      }
      uint32_t* io = d.indices.data() + ni;
      io[0] = base, io[1] = base + 1, io[2] = base + 2, io[3] = base + 2, io[4] = base + 3, io[5] = base;
      nv += 4, ni += 6;
      b->vertexCount += 4;
      b->indexCount += 6;
      return;
    }
    const auto& verts = it.graphic->cachedVertices();
    const auto& idx = it.graphic->cachedIndices();
    if (d.channels) {
      if (d.extras.size() < d.vertices.size()) d.extras.resize(d.vertices.size());
      for (size_t k = 0; k < verts.size(); ++k) WriteExtras(d.extras[nv + k], verts[k], d.channels);
    }
    gfx::Vertex* out = d.vertices.data() + nv;
    for (const UIVertex& v : verts) {
      Vector3 p = w.MultiplyPoint3x4(v.position);
      Color32 c = plain ? v.color : Tinted(v.color, tint, it.alpha);
      *out++ = {p.x, p.y, p.z, c.r, c.g, c.b, c.a, v.uv0.x, v.uv0.y};
    }
    uint32_t* io = d.indices.data() + ni;
    for (uint32_t i : idx) *io++ = i + base;
    nv += verts.size(), ni += idx.size();
    b->vertexCount += static_cast<uint32_t>(verts.size());
    b->indexCount += static_cast<uint32_t>(idx.size());
  }
}

// No rotation and unit scale: ChildWorld keeps the parent's axes.
bool OnlyTranslated(const Transform* t) {
  const Quaternion q = t->localRotation();
  const Vector3 s = t->localScale();
  return q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1 && s.x == 1 && s.y == 1 && s.z == 1;
}

// The world matrix of `t` from its parent's. UI elements are mostly only
// translated: then the product parent * TRS(local) keeps the parent's axes and
// moves its translation, computed term by term as the full product does (so
// the result is the same) without rebuilding the transform's own matrix.
Matrix4x4 ChildWorld(const Matrix4x4& parent, const Transform* t) {
  if (!OnlyTranslated(t)) return t->localToWorldMatrix();
  const Vector3 p = t->localPosition();
  Matrix4x4 w = parent;
  for (int r = 0; r < 4; ++r) {
    float acc = 0;
    acc += parent(r, 0) * p.x;
    acc += parent(r, 1) * p.y;
    acc += parent(r, 2) * p.z;
    acc += parent(r, 3);
    w(r, 3) = acc;
  }
  return w;
}

// std::fmin / std::fmax (a NaN operand loses), inline.
inline float Fmin(float a, float b) { return b < a || a != a ? b : a; }
inline float Fmax(float a, float b) { return b > a || a != a ? b : a; }

// RectTransformUtility::ScreenRect with the world matrix and the rect (`r`) at hand.
Rect ScreenRectOf(const RectTransform* rt, const Rect& r, const Matrix4x4& w, const Camera* cam) {
  if (!rt) return {};
  const Vector3 c[4] = {{r.x, r.y, 0}, {r.x, r.y + r.height, 0}, {r.x + r.width, r.y + r.height, 0}, {r.x + r.width, r.y, 0}};
  if (!cam) {  // overlay: screen points are the world x and y
    Vector3 p = w.MultiplyPoint3x4(c[0]);
    float x0 = p.x, y0 = p.y, x1 = p.x, y1 = p.y;
    for (int i = 1; i < 4; ++i) {
      p = w.MultiplyPoint3x4(c[i]);
      x0 = Fmin(x0, p.x), y0 = Fmin(y0, p.y), x1 = Fmax(x1, p.x), y1 = Fmax(y1, p.y);
    }
    return Rect::MinMaxRect(x0, y0, x1, y1);
  }
  Vector2 lo = RectTransformUtility::WorldToScreenPoint(cam, w.MultiplyPoint3x4(c[0])), hi = lo;
  for (int i = 1; i < 4; ++i) {
    Vector2 p = RectTransformUtility::WorldToScreenPoint(cam, w.MultiplyPoint3x4(c[i]));
    lo = Vector2::Min(lo, p), hi = Vector2::Max(hi, p);
  }
  return Rect::MinMaxRect(lo.x, lo.y, hi.x, hi.y);
}

void Walk(Transform* t, const Matrix4x4& world, Canvas& owner, CanvasDraw& out, const WalkState& parentState,
          const Camera* cam, bool isOwnerRoot) {
  GameObject* go = t->gameObject();
  if (!go->activeInHierarchy()) return;
  RectTransform* rt = RectTransform::Of(t);
  const UIComponents& ui = rt ? UIComponentsOf(rt) : UIComponentsOf(t);
  if (!isOwnerRoot) {
    if (Canvas* nested = ui.canvas; nested && nested->isActiveAndEnabled() && nested->overrideSorting())
      return;  // drawn on its own
  }
  Graphic* graphic = ui.graphic && ui.graphic->isActiveAndEnabled() ? ui.graphic : nullptr;
  Mask* mask = ui.mask && ui.mask->isActiveAndEnabled() ? ui.mask : nullptr;
  RectMask2D* rectMask = ui.rectMask && ui.rectMask->isActiveAndEnabled() ? ui.rectMask : nullptr;
  // States are copied only where they change (most elements pass theirs on).
  WalkState grouped;
  const WalkState* state = &parentState;
  if (CanvasGroup* cg = ui.group; cg && cg->isActiveAndEnabled()) {
    grouped = parentState;
    grouped.alpha = cg->ignoreParentGroups() ? cg->alpha() : parentState.alpha * cg->alpha();
    state = &grouped;
  }
  const WalkState& ws = *state;
  const bool masking = mask && mask->MaskEnabled() && graphic;
  if (graphic) {
    // A graphic that opts out of masking draws as if no mask or clip were above it.
    const WalkState own = !graphic->maskedWhenDrawn() && !masking ? WalkState{0, false, {}, ws.alpha} : ws;
    graphic->RebuildForCanvas(S().scratch, ui, rt, out.pixelPerfect);
    auto& entries = CanvasUpdate::Entries(owner);
    CanvasUpdate::SetDepth(*graphic, static_cast<int>(entries.size()));
    // Filled in place: a copy of an entry assembled on the stack stalls on its own stores.
    CanvasGraphicEntry& e = entries.emplace_back();
    e.graphic = graphic;
    e.screenRect = rt ? ScreenRectOf(rt, rt->rect(), world, cam) : Rect();
    e.clipped = own.clipped;
    e.clipRect = own.clip;
    e.stencilDepth = own.stencilDepth;
    e.alpha = ws.alpha;
    const bool culled = own.clipped && !e.screenRect.Overlaps(own.clip) && !masking;
    graphic->SetCull(culled);
    if (!culled) {
      // The modifiers on this object are `ui`'s; without any the material is the graphic's own.
      Material* m = ui.materialModifiers.empty() ? graphic->EffectiveMaterial() : graphic->materialForRendering();
      Append(out,
             {graphic, m, graphic->mainTexture(), own.stencilDepth,
              masking ? ui::StencilPass::Write : ui::StencilPass::Draw, masking ? mask->showMaskGraphic() : true,
              own.clipped, own.clip, ws.alpha},
             world);
    }
  }
  WalkState masked;
  const WalkState* inner = &ws;
  if (masking || rectMask) {
    masked = ws;
    inner = &masked;
  }
  if (masking) {
    masked.stencilDepth = ws.stencilDepth + 1;
    out.usesStencil = true;
  }
  if (rectMask) {
    Rect r = rectMask->ScreenClipRect(cam);
    masked.clip = ws.clipped ? Intersect(ws.clip, r) : r;
    masked.clipped = true;
  }
  for (int i = 0; i < t->childCount(); ++i) {
    Transform* c = t->GetChild(i);
    Walk(c, ChildWorld(world, c), owner, out, *inner, cam, false);
  }
  if (masking) {
    // Takes the mask's mark out of the stencil again once its children drew.
    Append(out,
           {graphic, graphic->materialForRendering(), graphic->mainTexture(), ws.stencilDepth, ui::StencilPass::Erase,
            false, ws.clipped, ws.clip, 1.0f},
           world);
  }
}

// --- the flat walk ---
// A canvas whose tree has no masks, clipping, canvas groups, nested canvases
// or mesh / material modifiers is walked from a flat list of its active rect
// transforms (parents first, in drawing order), which draws what Walk draws
// without asking each object for its components. The list is remade when
// something it can't follow changed (see LayoutPlan.h for the same checks).

struct DrawPlanNode {
  RectTransform* rt;
  Graphic* graphic;  // the object's first graphic, or null
  int parent;           // node index; -1 for the canvas's own transform
  uint32_t snapCount;   // its children, from DrawPlan::firstSnap[node] in the snapshot
  bool graphicActive;
  bool onlyTranslated;  // OnlyTranslated(rt), as of DrawPlan::localFrame
  // An exact sprite-less Image or an exact RawImage: its quad is its rect
  // with a uv and colour that change only with its content.
  bool plainType;
  // Kept from the last full walk (valid while DrawPlan::KeptValid): whether
  // the graphic drew as a quad of its rect, with these values.
  bool keeps;
  Color32 color;  // the tint applied
  Rect uv;
  Material* material;
  Texture* texture;
};

struct DrawPlan {
  ObjectRef<Canvas> canvas;
  Canvas* canvasPtr = nullptr;
  uint64_t epoch = ~0ull, version = ~0ull;
  uint64_t structure = ~0ull;  // SceneStructureVersion() when last found current
  bool usable = false;
  std::vector<DrawPlanNode> nodes;
  std::vector<uint32_t> firstSnap;  // per node
  std::vector<Transform*> snapshot;
  std::vector<GameObject*> watched;  // objects whose activity no graphic reports
  std::vector<uint8_t> watchedActive;
  std::vector<Matrix4x4> worlds;
  // The nodes' kept values and the graphics' depth and culling hold when the
  // last walk was the previous update's and since then no graphic's content
  // and nothing in the scene's structure changed. Then the graphics' quads
  // are made from their rects and the kept values, and the graphics are not
  // touched: their own caches stay dirty and are rebuilt when asked for.
  bool kept = false;
  uint64_t localFrame = ~0ull;  // LocalFrameVersion() the nodes' onlyTranslated hold for
  uint64_t keptContent = 0, keptStructure = 0;
  long keptRun = -1;
  size_t keptEntries = 0;  // entries the last walk made
  bool allQuads = false;   // the last walk drew every graphic as a quad it keeps
  uint64_t id = 0;         // unique among all plans made
};

long g_runs = 0;  // CanvasUpdate::Run calls

bool KeptValid(const DrawPlan& p) {
  return p.kept && p.keptContent == Graphic::ContentVersion() && p.keptStructure == SceneStructureVersion() &&
         p.keptRun + 1 == g_runs;
}

long g_plannedWalks = 0;

std::vector<DrawPlan>& DrawPlans() {
  static auto* v = new std::vector<DrawPlan>();
  return *v;
}

bool AddDrawNode(DrawPlan& p, Transform* t, int parent, bool isRoot) {
  GameObject* go = t->gameObject();
  if (!go->activeInHierarchy()) {
    p.watched.push_back(go), p.watchedActive.push_back(0);
    return true;
  }
  RectTransform* rt = RectTransform::Of(t);
  if (!rt) return false;
  const UIComponents& ui = UIComponentsOf(rt);
  if ((!isRoot && ui.canvas) || ui.mask || ui.rectMask || ui.group || !ui.meshModifiers.empty() ||
      !ui.materialModifiers.empty())
    return false;
  const int index = static_cast<int>(p.nodes.size());
  const bool active = ui.graphic && ui.graphic->isActiveAndEnabled();
  bool plainType = false;
  if (ui.graphic) {
    const std::type_info& type = typeid(*ui.graphic);
    plainType = (type == typeid(ui::Image) && !static_cast<ui::Image*>(ui.graphic)->sprite()) ||
                type == typeid(ui::RawImage);
  }
  DrawPlanNode& node = p.nodes.emplace_back();
  node.rt = rt, node.graphic = ui.graphic, node.parent = parent;
  p.firstSnap.push_back(static_cast<uint32_t>(p.snapshot.size()));
  node.snapCount = static_cast<uint32_t>(rt->childCount());
  node.graphicActive = active, node.plainType = plainType, node.keeps = false;
  if (!active) p.watched.push_back(go), p.watchedActive.push_back(1);
  for (int i = 0; i < rt->childCount(); ++i) p.snapshot.push_back(rt->GetChild(i));
  for (int i = 0; i < rt->childCount(); ++i)
    if (!AddDrawNode(p, rt->GetChild(i), index, false)) return false;
  return true;
}

bool DrawPlanCurrent(DrawPlan& p) {
  if (p.epoch != UIComponentEpoch() || p.version != UILayoutPlanVersion() || p.canvas.Get() != p.canvasPtr) return false;
  if (!p.usable || p.structure == SceneStructureVersion()) return true;
  for (const DrawPlanNode& n : p.nodes) {
    if (n.rt->childCount() != static_cast<int>(n.snapCount)) return false;
    const Transform* const* snap = p.snapshot.data() + p.firstSnap[static_cast<size_t>(&n - p.nodes.data())];
    for (uint32_t i = 0; i < n.snapCount; ++i)
      if (n.rt->GetChild(static_cast<int>(i)) != snap[i]) return false;
    if (n.graphic && n.graphic->isActiveAndEnabled() != n.graphicActive) return false;
  }
  for (size_t i = 0; i < p.watched.size(); ++i)
    if (p.watched[i]->activeInHierarchy() != (p.watchedActive[i] != 0)) return false;
  p.structure = SceneStructureVersion();
  return true;
}

DrawPlan& DrawPlanFor(Canvas& c) {
  auto& plans = DrawPlans();
  DrawPlan* found = nullptr;
  for (size_t i = 0; i < plans.size() && !found; ++i) {
    Canvas* k = plans[i].canvas.Get();
    if (k == &c) found = &plans[i];
    if (!k) {  // its canvas is gone
      plans[i] = std::move(plans.back());
      plans.pop_back();
      --i;
    }
  }
  if (!found) {
    static uint64_t lastId = 0;
    found = &plans.emplace_back();
    found->id = ++lastId;
    found->canvas = &c;
    found->canvasPtr = &c;
  }
  if (!DrawPlanCurrent(*found)) {
    DrawPlan& p = *found;
    p.nodes.clear(), p.firstSnap.clear(), p.snapshot.clear(), p.watched.clear(), p.watchedActive.clear();
    p.kept = false;
    p.localFrame = ~0ull;
    p.epoch = UIComponentEpoch();
    p.version = UILayoutPlanVersion();
    p.structure = SceneStructureVersion();
    p.usable = AddDrawNode(p, c.transform(), -1, true);
  }
  return *found;
}

// Append for a quad of rect `r` drawn with the default walk state (no
// stencil, no clip, full alpha) on an overlay canvas: uv, colour (the tint
// applied), material and texture given; the same batches and vertices. The
// corners (bottom-left, top-left, top-right, bottom-right) are placed with a
// world matrix given as its axes (columns 0 to 2) and its translation `t`,
// side by side in vector lanes, each lane with the very operations of
// MultiplyPoint3x4. `screenRect` gets their bounding rectangle, the smallest
// and largest values taken as std::fmin / std::fmax take them (a NaN loses).
void AppendOverlayQuad(CanvasDraw& d, const Matrix4x4& a, __m128 t, const Rect& r, const Rect& uv, Color32 col,
                       Material* m, Texture* tex, Rect* screenRect, bool writeIndices) {
  const float l = r.x, b = r.y, rt = r.x + r.width, tp = r.y + r.height;
  const __m128 xs = _mm_setr_ps(l, l, rt, rt), ys = _mm_setr_ps(b, tp, tp, b), zero = _mm_setzero_ps();
  auto row = [&](int k, __m128 tk) {
    const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a(k, 0)), xs), _mm_mul_ps(_mm_set1_ps(a(k, 1)), ys));
    return _mm_add_ps(_mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a(k, 2)), zero)), tk);
  };
  const __m128 vx = row(0, _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 0, 0, 0)));
  const __m128 vy = row(1, _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 1, 1, 1)));
  const __m128 vz = row(2, _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2)));
  // Lanes holding a NaN take another lane's value; all NaN stays NaN.
  auto dropNaN = [](__m128 v) {
    const __m128 nan = _mm_cmpunord_ps(v, v);
    const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    __m128 w = _mm_or_ps(_mm_and_ps(nan, swapped), _mm_andnot_ps(nan, v));
    const __m128 nan2 = _mm_cmpunord_ps(w, w);
    const __m128 swapped2 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_or_ps(_mm_and_ps(nan2, swapped2), _mm_andnot_ps(nan2, w));
  };
  const bool anyNaN = _mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(vx, vx), _mm_cmpunord_ps(vy, vy))) != 0;
  // Corners as (x, y) pairs: two per vector, also the vertices' first words.
  const __m128 bx = anyNaN ? dropNaN(vx) : vx, by = anyNaN ? dropNaN(vy) : vy;
  const __m128 pairs01 = _mm_unpacklo_ps(bx, by), pairs23 = _mm_unpackhi_ps(bx, by);
  __m128 lo = _mm_min_ps(pairs01, pairs23), hi = _mm_max_ps(pairs01, pairs23);
  lo = _mm_min_ps(lo, _mm_movehl_ps(lo, lo));
  hi = _mm_max_ps(hi, _mm_movehl_ps(hi, hi));
  // Rect::MinMaxRect: x, y, then width and height as the differences.
  static_assert(sizeof(Rect) == 16 && offsetof(Rect, y) == 4 && offsetof(Rect, width) == 8 && offsetof(Rect, height) == 12);
  _mm_storeu_ps(&screenRect->x, _mm_movelh_ps(lo, _mm_sub_ps(hi, lo)));

  size_t& nv = d.vertexCount;
  size_t& ni = d.indexCount;
  Batch* batch = d.batches.empty() ? nullptr : &d.batches.back();
  // The material's state is compared once per batch: the same material drew
  // the batch with that state.
  if (!batch || d.keptBatch != static_cast<long>(d.batches.size()) - 1 || batch->material != m || batch->texture != tex) {
    const RenderState& st = m->renderState();
    if (!batch || batch->material != m || batch->texture != tex || !(batch->state == st) || batch->clipped) {
      d.batches.push_back({m, tex, st, false, {}, static_cast<uint32_t>(nv), 0, static_cast<uint32_t>(ni), 0});
      batch = &d.batches.back();
    }
    d.keptBatch = static_cast<long>(d.batches.size()) - 1;
  }
  if (d.vertices.size() < nv + 4) d.vertices.resize(std::max<size_t>(1024, (nv + 4) * 2));
  if (d.indices.size() < ni + 6) d.indices.resize(std::max<size_t>(1536, (ni + 6) * 2));
  // The four vertices (x y z colour u v each) as six vectors of four words.
  static_assert(sizeof(gfx::Vertex) == 24 && offsetof(gfx::Vertex, r) == 12 && offsetof(gfx::Vertex, u) == 16);
  uint32_t colourBits;
  std::memcpy(&colourBits, &col, sizeof colourBits);
  const __m128 cs = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(colourBits)));
  const __m128 us = _mm_setr_ps(uv.x, uv.x, uv.x + uv.width, uv.x + uv.width);
  const __m128 vs = _mm_setr_ps(uv.y, uv.y + uv.height, uv.y + uv.height, uv.y);
  const __m128 xy01 = _mm_unpacklo_ps(vx, vy), xy23 = _mm_unpackhi_ps(vx, vy);
  const __m128 zc01 = _mm_unpacklo_ps(vz, cs), zc23 = _mm_unpackhi_ps(vz, cs);
  const __m128 uv01 = _mm_unpacklo_ps(us, vs), uv23 = _mm_unpackhi_ps(us, vs);
  float* out = reinterpret_cast<float*>(d.vertices.data() + nv);
  _mm_storeu_ps(out, _mm_movelh_ps(xy01, zc01));
  _mm_storeu_ps(out + 4, _mm_shuffle_ps(uv01, xy01, _MM_SHUFFLE(3, 2, 1, 0)));
  _mm_storeu_ps(out + 8, _mm_movehl_ps(uv01, zc01));
  _mm_storeu_ps(out + 12, _mm_movelh_ps(xy23, zc23));
  _mm_storeu_ps(out + 16, _mm_shuffle_ps(uv23, xy23, _MM_SHUFFLE(3, 2, 1, 0)));
  _mm_storeu_ps(out + 20, _mm_movehl_ps(uv23, zc23));
  if (writeIndices) {
    const uint32_t base = static_cast<uint32_t>(nv) - batch->firstVertex;
    uint32_t* io = d.indices.data() + ni;
    io[0] = base, io[1] = base + 1, io[2] = base + 2, io[3] = base + 2, io[4] = base + 3, io[5] = base;
  }
  nv += 4, ni += 6;
  batch->vertexCount += 4;
  batch->indexCount += 6;
}

// Walk for a planned canvas: no masks, clips or groups, so every graphic draws
// with the default walk state.
void WalkPlan(DrawPlan& p, Canvas& owner, CanvasDraw& out, const Camera* cam) {
  static const UIComponents kNoModifiers;  // planned objects have no mesh modifiers
  p.worlds.resize(p.nodes.size());
  auto& entries = CanvasUpdate::Entries(owner);
  // Quads from kept values need an overlay canvas without pixel snapping
  // (the rect is then the quad's position).
  const bool fromKept = KeptValid(p) && !cam && !out.pixelPerfect;
  if (p.localFrame != LocalFrameVersion()) {
    for (DrawPlanNode& n : p.nodes) n.onlyTranslated = OnlyTranslated(n.rt);
    p.localFrame = LocalFrameVersion();
  }
  const uint64_t contentBefore = Graphic::ContentVersion();
  // When the previous walk drew every graphic as a quad from its kept values
  // (or took them), this one makes the same batches of the same quads: the
  // indices it wrote into this canvas's buffer stand.
  const bool indicesStand = fromKept && p.allQuads && out.indicesPlan == p.id && out.indicesRun + 1 == g_runs;
  bool allQuads = true;
  // The graphics' entries come in the same order as the previous walk's:
  // those drawn from kept values only get their screen rectangle anew.
  const bool reuse = fromKept && entries.size() == p.keptEntries;
  if (!reuse) entries.clear();
  size_t slot = 0;
  auto entry = [&]() -> CanvasGraphicEntry& {
    if (!reuse) return entries.emplace_back();
    CanvasGraphicEntry& e = entries[slot++];
    e = CanvasGraphicEntry{};
    return e;
  };
  for (size_t i = 0; i < p.nodes.size(); ++i) {
    DrawPlanNode& n = p.nodes[i];
    if (fromKept && n.keeps && n.snapCount == 0 && n.parent >= 0 && n.onlyTranslated) {
      // A leaf that is only translated keeps its parent's axes; its
      // translation is computed as ChildWorld computes it, without the matrix.
      // The rows side by side in vector lanes (the matrix is kept by columns).
      const Matrix4x4& a = p.worlds[static_cast<size_t>(n.parent)];
      const Vector3 lp = n.rt->localPosition();
      __m128 t = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_loadu_ps(&a.m[0]), _mm_set1_ps(lp.x)));
      t = _mm_add_ps(t, _mm_mul_ps(_mm_loadu_ps(&a.m[4]), _mm_set1_ps(lp.y)));
      t = _mm_add_ps(t, _mm_mul_ps(_mm_loadu_ps(&a.m[8]), _mm_set1_ps(lp.z)));
      t = _mm_add_ps(t, _mm_loadu_ps(&a.m[12]));
      // Its depth and culling are as the previous walk set them.
      CanvasGraphicEntry& e = reuse ? entries[slot++] : entries.emplace_back();
      if (!reuse) e.graphic = n.graphic;  // a reused entry names it already
      AppendOverlayQuad(out, a, t, n.rt->rect(), n.uv, n.color, n.material, n.texture, &e.screenRect, !indicesStand);
      continue;
    }
    // Kept for parents only; a leaf's stays local.
    Matrix4x4 leafWorld;
    Matrix4x4& world = n.snapCount > 0 ? p.worlds[i] : leafWorld;
    world = n.parent < 0 ? n.rt->localToWorldMatrix() : ChildWorld(p.worlds[static_cast<size_t>(n.parent)], n.rt);
    if (!n.graphicActive) continue;
    Graphic* graphic = n.graphic;
    const __m128 wt = _mm_loadu_ps(&world.m[12]);
    if (fromKept && n.keeps) {
      CanvasGraphicEntry& e = reuse ? entries[slot++] : entries.emplace_back();
      if (!reuse) e.graphic = graphic;
      AppendOverlayQuad(out, world, wt, n.rt->rect(), n.uv, n.color, n.material, n.texture, &e.screenRect, !indicesStand);
      continue;
    }
    n.keeps = false;
    // The rect from where it is cached: a copy just stored to the stack in
    // halves stalls the rebuild's wider reads of it.
    Rect slowRect;
    const Rect* cached = n.rt->currentRect();
    if (!cached) slowRect = n.rt->rect(), cached = &slowRect;
    graphic->RebuildForCanvas(S().scratch, kNoModifiers, *cached, out.pixelPerfect);
    CanvasUpdate::SetDepth(*graphic, static_cast<int>(reuse ? slot : entries.size()));
    CanvasGraphicEntry& e = entry();
    e.graphic = graphic;
    const Rect r = n.rt->rect();  // as of after the rebuild, which may have run a graphic's own code
    graphic->SetCull(false);
    Material* m = graphic->EffectiveMaterial();
    Texture* tex = graphic->mainTexture();
    const Graphic::Quad* quad = graphic->cachedQuad();
    const Rect& qp = quad ? quad->position : r;
    if (quad && !cam && qp.x == r.x && qp.y == r.y && qp.width == r.width && qp.height == r.height) {
      // An overlay quad covering its rect: the screen rectangle bounds the very corners drawn.
      const Color tint = graphic->tintColor();
      const Color32 col = tint == Color::white() ? quad->color : Tinted(quad->color, tint, 1.0f);
      AppendOverlayQuad(out, world, wt, r, quad->uv, col, m, tex, &e.screenRect, true);
      if (n.plainType && !out.pixelPerfect)
        n.keeps = true, n.uv = quad->uv, n.color = col, n.material = m, n.texture = tex;
      allQuads = allQuads && n.keeps;
      continue;
    }
    allQuads = false;
    e.screenRect = ScreenRectOf(n.rt, r, world, cam);
    Append(out, {graphic, m, tex, 0, ui::StencilPass::Draw, true, false, {}, 1.0f}, world);
  }
  // A graphic's own code that ran in the walk may have changed content: keep nothing then.
  p.kept = Graphic::ContentVersion() == contentBefore;
  p.keptContent = contentBefore;
  p.keptStructure = SceneStructureVersion();
  p.keptRun = g_runs;
  p.keptEntries = entries.size();
  p.allQuads = allQuads;
  out.indicesPlan = p.id;
  out.indicesRun = g_runs;
}

void SortCanvases() {
  UpdateState& s = S();
  s.sorted.clear();
  for (Canvas* c : Canvas::all())
    if (c->isActiveAndEnabled() && c->drawsSeparately()) s.sorted.push_back(c);
  // Camera canvases draw with their camera, overlays last; within each by layer then order.
  auto before = [](Canvas* a, Canvas* b) {
    bool ao = a->eventCamera() == nullptr, bo = b->eventCamera() == nullptr;
    if (ao != bo) return !ao;
    int la = a->sortingLayerValue(), lb = b->sortingLayerValue();
    if (la != lb) return la < lb;
    return a->effectiveSortingOrder() < b->effectiveSortingOrder();
  };
  // A stable insertion sort: few canvases, and std::stable_sort takes a buffer each frame.
  for (size_t i = 1; i < s.sorted.size(); ++i)
    for (size_t j = i; j > 0 && before(s.sorted[j], s.sorted[j - 1]); --j) std::swap(s.sorted[j], s.sorted[j - 1]);
  s.draws.resize(std::max(s.draws.size(), s.sorted.size()));
}

void DrawCanvas(gfx::Device& dev, CanvasDraw& d, const Matrix4x4& viewProj) {
  if (d.usesStencil) {
    const float none[4] = {0, 0, 0, 0};
    dev.Clear(false, none, false, true);
  }
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int issued = 0;
  for (const Batch& b : d.batches) {
    const ShaderProgram* p = b.material->Bind(dev);
    if (!p) continue;
    dev.ApplyState(b.state);
    dev.SetMat4(p->viewProj, viewProj.m);
    dev.SetMat4(p->objectToWorld, identity);
    const float t = Time::time();
    const float time[4] = {t / 20.0f, t, t * 2.0f, t * 3.0f};
    dev.SetVec4(p->time, time);
    Texture* tex = b.texture ? b.texture : Texture2D::white().get();
    dev.BindTexture(0, tex->NativeHandle());
    const float texel[4] = {1.0f / tex->width(), 1.0f / tex->height(), static_cast<float>(tex->width()),
                            static_cast<float>(tex->height())};
    dev.SetVec4(p->mainTexelSize, texel);
    int clipIndex = ui::ClipRectProperty(b.material);
    if (clipIndex >= 0 && p->propertyLocations[static_cast<size_t>(clipIndex)] >= 0) {
      const float none[4] = {-1e9f, -1e9f, 1e9f, 1e9f};
      const float clip[4] = {b.clip.xMin(), b.clip.yMin(), b.clip.xMax(), b.clip.yMax()};
      dev.SetVec4(p->propertyLocations[static_cast<size_t>(clipIndex)], b.clipped ? clip : none);
    }
    if (d.channels)
      dev.DrawStreamedWithExtras(d.vertices.data() + b.firstVertex, d.extras.data() + b.firstVertex,
                                 static_cast<int>(b.vertexCount), d.indices.data() + b.firstIndex,
                                 static_cast<int>(b.indexCount));
    else
      dev.DrawStreamed(d.vertices.data() + b.firstVertex, static_cast<int>(b.vertexCount),
                       d.indices.data() + b.firstIndex, static_cast<int>(b.indexCount));
    ++issued;
  }
  CanvasUpdate::SetBatchCount(*d.canvas, issued);
}

}  // namespace

void CanvasUpdate::Run() {
  EnsureInstalled();
  ++g_runs;
  UpdateState& s = S();
  s.generation = UIDrawGeneration();
  Graphic::TickCrossFades(Time::deltaTime(), Time::unscaledDeltaTime());
  for (Canvas* c : Canvas::all())
    if (c->isActiveAndEnabled() && c->isRootCanvas()) PlaceRoot(*c);
  // A group under a root that is marked already gathers its children in the rebuild anyway.
  for (LayoutGroup* g : LayoutGroup::all())
    if (!LayoutRebuilder::RootPending(RectTransform::Of(g->transform()))) g->CheckChildrenChanged();
  LayoutRebuilder::RebuildDirty();
  SortCanvases();
  for (size_t i = 0; i < s.sorted.size(); ++i) {
    Canvas* c = s.sorted[i];
    CanvasDraw& d = s.draws[i];
    d.canvas = c;
    d.usesStencil = false;
    d.batches.clear();
    d.keptBatch = -1;
    d.vertexCount = d.indexCount = 0;
    d.channels = c->rootCanvas()->additionalShaderChannels();
    d.pixelPerfect = c->rootCanvas()->pixelPerfect();
    DrawPlan& plan = DrawPlanFor(*c);
    if (plan.usable && d.channels == 0) {
      WalkPlan(plan, *c, d, c->eventCamera()), ++g_plannedWalks;
    } else {
      Entries(*c).clear();
      Walk(c->transform(), c->transform()->localToWorldMatrix(), *c, d, WalkState{}, c->eventCamera(), true);
    }
  }
}

std::vector<CanvasGraphicEntry>& CanvasUpdate::Entries(Canvas& c) { return c.m_entries; }
void CanvasUpdate::SetDepth(Graphic& g, int depth) { g.m_depth = depth; }
void CanvasUpdate::SetBatchCount(Canvas& c, int n) { c.m_lastBatches = n; }

long CanvasUpdate::PlannedWalks() { return g_plannedWalks; }

const std::vector<Canvas*>& CanvasUpdate::Sorted() { return S().sorted; }

namespace {
// What a separately drawn canvas drew in the last update; null when it is not drawn.
const CanvasDraw* DrawOf(const Canvas* canvas) {
  UpdateState& s = S();
  for (size_t i = 0; i < s.sorted.size(); ++i)
    if (s.sorted[i] == canvas) return &s.draws[i];
  return nullptr;
}
}  // namespace

const gfx::Vertex* CanvasUpdate::BatchedVertices(const Canvas* canvas, size_t* count) {
  const CanvasDraw* d = DrawOf(canvas);
  *count = !d || d->batches.empty() ? 0 : d->batches.back().firstVertex + d->batches.back().vertexCount;
  return d ? d->vertices.data() : nullptr;
}

const uint32_t* CanvasUpdate::BatchedIndices(const Canvas* canvas, size_t* count) {
  const CanvasDraw* d = DrawOf(canvas);
  *count = !d || d->batches.empty() ? 0 : d->batches.back().firstIndex + d->batches.back().indexCount;
  return d ? d->indices.data() : nullptr;
}

void CanvasUpdate::Forget(Canvas* canvas) {
  UpdateState& s = S();
  for (size_t i = 0; i < s.sorted.size(); ++i) {
    if (s.sorted[i] != canvas) continue;
    s.sorted.erase(s.sorted.begin() + static_cast<long>(i));
    s.draws.erase(s.draws.begin() + static_cast<long>(i));
    return;
  }
}

void CanvasUpdate::Draw(const Canvas*, bool overlay, const void* camera, int width, int height) {
  gfx::Device* dev = gfx::Device::Get();
  if (!dev) return;
  UpdateState& s = S();
  // Something the batches point at may be gone (a graphic destroyed after the
  // update, in a later hook): bring them up to date before drawing.
  if (s.generation != UIDrawGeneration()) Run();
  for (size_t i = 0; i < s.sorted.size(); ++i) {
    Canvas* c = s.sorted[i];
    Camera* cam = c->eventCamera();
    if (overlay ? cam != nullptr : cam != camera) continue;
    Matrix4x4 vp = cam ? cam->viewProjectionMatrix()
                       : Matrix4x4::Ortho(0, static_cast<float>(width), 0, static_cast<float>(height), -10000.0f,
                                          10000.0f);
    if (!cam) dev->SetViewport(0, 0, width, height);
    DrawCanvas(*dev, s.draws[i], vp);
  }
}

void CanvasUpdate::EnsureInstalled() {
  UpdateState& s = S();
  if (!s.frameHook) s.frameHook = Engine::Instance().AddFrameHook(FramePhase::Web, [] { Run(); });
  // Passes are looked for each frame: a pipeline reset drops them.
  if (!RenderPipeline::HasPass(s.cameraPass))
    s.cameraPass = RenderPipeline::AddPass("UI camera canvases", RenderPassEvent::AfterCamera, 1000,
                                           [](RenderPassContext& ctx) { Draw(nullptr, false, ctx.camera, ctx.width, ctx.height); });
  if (!RenderPipeline::HasPass(s.overlayPass))
    s.overlayPass = RenderPipeline::AddPass("UI overlay canvases", RenderPassEvent::AfterAll, 1000,
                                            [](RenderPassContext& ctx) { Draw(nullptr, true, nullptr, ctx.width, ctx.height); });
}

}  // namespace engine
