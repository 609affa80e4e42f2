#include "engine/ui/Graphic.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"
#include "engine/ui/UIMaterials.h"

namespace engine {

namespace {
struct CrossFade {
  Graphic* graphic;
  Color from, to;
  float elapsed, duration;
  bool ignoreTimeScale;
};
std::vector<CrossFade>& Fades() {
  static auto* v = new std::vector<CrossFade>();
  return *v;
}
}  // namespace

// --- BaseMeshEffect ---

Graphic* BaseMeshEffect::graphic() const { return GetComponent<Graphic>(); }
void BaseMeshEffect::OnEnable() {
  if (Graphic* g = graphic()) g->SetVerticesDirty();
}
void BaseMeshEffect::OnDisable() {
  if (Graphic* g = graphic()) g->SetVerticesDirty();
}
void BaseMeshEffect::OnDestroy() {
  if (Graphic* g = graphic()) g->SetVerticesDirty();
}

// --- Graphic ---

Graphic::~Graphic() { StopCrossFade(); }

void Graphic::SetColor(Color c) {
  if (c == m_color) return;
  m_color = c;
  SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> m) {
  if (m == m_material) return;
  m_material = std::move(m);
  ++UIDrawGeneration();
  SetMaterialDirty();
}

const std::shared_ptr<Material>& Graphic::defaultMaterial() { return ui::DefaultMaterial(); }

Material* Graphic::EffectiveMaterial() const { return m_material ? m_material.get() : defaultMaterial().get(); }

Material* Graphic::materialForRendering() {
  Material* m = EffectiveMaterial();
  for (const auto& [mod, b] : UIComponentsOf(transform()).materialModifiers)
    if (UIActive(b)) m = mod->GetModifiedMaterial(m);
  return m;
}

Texture* Graphic::mainTexture() const { return Texture2D::white().get(); }

RectTransform* Graphic::rectTransform() const { return RectTransform::Of(transform()); }

Canvas* Graphic::canvas() const {
  if (!m_canvasKnown || !m_canvasRef.Get() || !m_canvasRef->isActiveAndEnabled()) {
    m_canvasRef = nullptr;
    for (Transform* t = transform(); t; t = t->parent()) {
      Canvas* c = UIComponentsOf(t).canvas;
      if (c && c->isActiveAndEnabled()) {
        m_canvasRef = c;
        break;
      }
    }
    m_canvasKnown = true;
  }
  return m_canvasRef.Get();
}

void Graphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}
uint64_t& Graphic::ContentVersion() {
  static uint64_t version = 0;
  return version;
}

uint64_t& Graphic::CleanVersion() {
  static uint64_t version = 0;
  return version;
}

void Graphic::SetVerticesDirty() {
  m_verticesDirty = true;
  ++ContentVersion();
}
void Graphic::SetMaterialDirty() {
  m_materialDirty = true;
  ++ContentVersion();
}

void Graphic::RebuildIfDirty() const {
  if (!m_verticesDirty) return;
  static VertexHelper scratch;
  const_cast<Graphic*>(this)->Rebuild(scratch);
}
void Graphic::SetLayoutDirty() {
  if (RectTransform* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

Rect Graphic::GetPixelAdjustedRect() const {
  RectTransform* rt = rectTransform();
  if (!rt) return {};
  Rect r = rt->rect();
  Canvas* c = canvas();
  if (!c || !c->rootCanvas()->pixelPerfect()) return r;
  // Snap the corners to whole screen pixels of an overlay canvas.
  float s = c->rootCanvas()->scaleFactor();
  Vector3 o = rt->position();
  auto snap = [&](float local, float origin) { return (std::round((origin + local * s)) - origin) / s; };
  float x0 = snap(r.xMin(), o.x), y0 = snap(r.yMin(), o.y), x1 = snap(r.xMax(), o.x), y1 = snap(r.yMax(), o.y);
  return Rect::MinMaxRect(x0, y0, x1, y1);
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  Rect r = GetPixelAdjustedRect();
  vh.AddQuad(r, Rect(0, 0, 1, 1), Color32(m_color));
}

void Graphic::Rebuild(VertexHelper& vh) {
  if (!m_verticesDirty) return;
  RebuildMesh(vh, UIComponentsOf(transform()), nullptr);
}

void Graphic::RebuildForCanvas(VertexHelper& vh, const UIComponents& ui, const RectTransform* rt, bool pixelPerfect) {
  if (!m_verticesDirty) return;
  // Without pixel snapping the pixel-adjusted rect is the rect itself.
  const Rect adjusted = rt && !pixelPerfect ? rt->rect() : GetPixelAdjustedRect();
  RebuildMesh(vh, ui, &adjusted);
}

// `ui` is this object's components; `adjusted` GetPixelAdjustedRect() when known.
void Graphic::RebuildMesh(VertexHelper& vh, const UIComponents& ui, const Rect* adjusted) {
  m_verticesDirty = false;
  ++CleanVersion();
  bool modified = false;
  for (const auto& [mod, b] : ui.meshModifiers) modified = modified || UIActive(b);
  if (!modified && PopulateQuad(adjusted ? *adjusted : GetPixelAdjustedRect(), &m_quad.position, &m_quad.uv, &m_quad.color)) {
    m_isQuad = true;
    m_meshFilled = false;
    return;
  }
  m_isQuad = false;
  m_meshFilled = true;
  vh.Clear();
  OnPopulateMesh(vh);
  // By index: a modifier may add components, which refreshes the list.
  for (size_t i = 0; i < UIComponentsOf(transform()).meshModifiers.size(); ++i) {
    const auto [mod, b] = UIComponentsOf(transform()).meshModifiers[i];
    if (UIActive(b)) mod->ModifyMesh(vh);
  }
  // Triangles naming missing vertices are dropped here, once, not per frame.
  const auto n = static_cast<uint32_t>(vh.currentVertCount());
  m_meshVertices.assign(vh.vertices().begin(), vh.vertices().end());
  m_meshIndices.clear();
  const auto& idx = vh.indices();
  for (size_t i = 0; i + 2 < idx.size(); i += 3)
    if (idx[i] < n && idx[i + 1] < n && idx[i + 2] < n) m_meshIndices.insert(m_meshIndices.end(), &idx[i], &idx[i] + 3);
}

void Graphic::FillQuadMesh() const {
  const Rect &p = m_quad.position, &uv = m_quad.uv;
  const Color32 c = m_quad.color;
  m_meshVertices.clear();
  m_meshVertices.push_back(UIVertex::Make({p.x, p.y, 0}, c, {uv.x, uv.y}));
  m_meshVertices.push_back(UIVertex::Make({p.x, p.y + p.height, 0}, c, {uv.x, uv.y + uv.height}));
  m_meshVertices.push_back(UIVertex::Make({p.x + p.width, p.y + p.height, 0}, c, {uv.x + uv.width, uv.y + uv.height}));
  m_meshVertices.push_back(UIVertex::Make({p.x + p.width, p.y, 0}, c, {uv.x + uv.width, uv.y}));
  m_meshIndices.assign({0, 1, 2, 2, 3, 0});
  m_meshFilled = true;
}

bool Graphic::Raycast(Vector2 sp, Camera* cam) {
  if (!isActiveAndEnabled()) return false;
  RectTransform* rt = rectTransform();
  if (!RectTransformUtility::RectangleContainsScreenPoint(rt, sp, cam, m_raycastPadding)) return false;
  // Filters on this object and above, up to and including the root canvas.
  bool ignoreGroups = false;
  for (Transform* t = transform(); t; t = t->parent()) {
    const UIComponents& ui = UIComponentsOf(t);
    for (const auto& [f, b] : ui.raycastFilters) {
      if (!UIActive(b)) continue;
      if (b == ui.group) {
        if (ignoreGroups) continue;
        if (!f->IsRaycastLocationValid(sp, cam)) return false;
        if (ui.group->ignoreParentGroups()) ignoreGroups = true;
        continue;
      }
      if (!f->IsRaycastLocationValid(sp, cam)) return false;
    }
    if (ui.canvas && ui.canvas->isActiveAndEnabled() && ui.canvas->isRootCanvas()) break;
  }
  return true;
}

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha) {
  Color to = target;
  if (!useAlpha) to.a = m_tint.a;
  StopCrossFade();
  ++ContentVersion();
  if (duration <= 0 || !isActiveAndEnabled()) {
    m_tint = to;
    return;
  }
  m_fadeSlot = static_cast<int>(Fades().size());
  Fades().push_back({this, m_tint, to, 0.0f, duration, ignoreTimeScale});
}

void Graphic::CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale) {
  Color to = m_tint;
  to.a = alpha;
  CrossFadeColor(to, duration, ignoreTimeScale, true);
}

void Graphic::StopCrossFade() {
  if (m_fadeSlot < 0) return;
  auto& f = Fades();
  const size_t i = static_cast<size_t>(m_fadeSlot);
  f[i] = f.back();
  f[i].graphic->m_fadeSlot = static_cast<int>(i);
  f.pop_back();
  m_fadeSlot = -1;
}

void Graphic::TickCrossFades(float dt, float unscaledDt) {
  auto& f = Fades();
  for (size_t i = 0; i < f.size();) {
    CrossFade& c = f[i];
    c.elapsed += c.ignoreTimeScale ? unscaledDt : dt;
    float t = std::fmin(c.elapsed / c.duration, 1.0f);
    c.graphic->m_tint = Color::Lerp(c.from, c.to, t);
    ++ContentVersion();
    if (t >= 1.0f) {
      c.graphic->StopCrossFade();  // swaps the last fade into slot i
      continue;
    }
    ++i;
  }
}

void Graphic::OnEnable() {
  ++UILayoutPlanVersion();
  m_canvasKnown = false;
  SetAllDirty();
}

void Graphic::OnDisable() {
  ++UILayoutPlanVersion();
  StopCrossFade();
  m_canvasKnown = false;
  m_depth = -1;
  SetLayoutDirty();
}

void Graphic::OnTransformParentChanged() {
  m_canvasKnown = false;
  SetAllDirty();
}

void Graphic::RegisterType() {
  ComponentRegistry::Register<Graphic>("Graphic")
      .Base("Behaviour")
      .Property<Color>("color", [](const Graphic& g) { return g.color(); }, [](Graphic& g, Color c) { g.SetColor(c); })
      .Field("raycastTarget", &Graphic::m_raycastTarget)
      .Field("raycastPadding", &Graphic::m_raycastPadding)
      .Custom(
          "material",
          [](Graphic& g, const nlohmann::json& j, const FieldContext&) {
            if (j.is_null()) return g.SetMaterial(nullptr), true;
            auto m = ui::MaterialFromName(j.is_string() ? j.get<std::string>() : std::string());
            if (!m) return false;
            g.SetMaterial(std::move(m));
            return true;
          },
          [](const Graphic& g, const FieldContext&) -> nlohmann::json {
            if (!g.material()) return nullptr;
            return g.material()->shader()->name();
          });
}

void MaskableGraphic::RegisterType() {
  ComponentRegistry::Register<MaskableGraphic>("MaskableGraphic")
      .Base("Graphic")
      .Property<bool>("maskable", [](const MaskableGraphic& g) { return g.maskable(); },
                      [](MaskableGraphic& g, bool v) { g.SetMaskable(v); });
}

namespace {
const bool kRegistered = (Graphic::RegisterType(), MaskableGraphic::RegisterType(), true);
}

}  // namespace engine
