#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIComponents.h"

namespace engine::ui {

namespace {
// One span along an axis: positions and texture coordinates of its ends.
struct Span {
  float p0, p1, t0, t1;
};
constexpr int kMaxSpans = 128;  // per axis; tiles grow rather than exceed it

// Spans across [p0, p1]: a start border, the middle (stretched or tiled) and an end border.
// [*mid0, *mid1) are the middle spans.
int AxisSpans(float p0, float p1, float b0, float b1, float t0, float ti0, float ti1, float t1, bool tile,
              float tileSize, Span* out, int* mid0, int* mid1) {
  int n = 0;
  float len = p1 - p0;
  if (b0 + b1 > len && b0 + b1 > 0) {  // borders wider than the rect shrink together
    float k = len / (b0 + b1);
    b0 *= k, b1 *= k;
  }
  if (b0 > 0) out[n++] = {p0, p0 + b0, t0, ti0};
  float m0 = p0 + b0, m1 = p1 - b1;
  *mid0 = n;
  if (m1 > m0) {
    if (!tile || tileSize <= 0) {
      out[n++] = {m0, m1, ti0, ti1};
    } else {
      float step = std::max(tileSize, (m1 - m0) / (kMaxSpans - 2));
      for (float x = m0; x < m1 - 1e-4f && n < kMaxSpans - 1; x += step) {
        float e = std::min(x + step, m1);
        out[n++] = {x, e, ti0, ti0 + (ti1 - ti0) * (e - x) / step};
      }
    }
  }
  *mid1 = n;
  if (b1 > 0) out[n++] = {p1 - b1, p1, ti1, t1};
  return n;
}

Vector2 Lerp2(Rect r, float u, float v) { return {r.x + r.width * u, r.y + r.height * v}; }
}  // namespace

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  if (s == m_sprite) return;
  m_sprite = std::move(s);
  m_ppuFrame = -1;
  ++UILayoutPlanVersion();
  ++UIDrawGeneration();
  SetAllDirty();
}

void Image::SetFillAmount(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  if (v == m_fillAmount) return;
  m_fillAmount = v;
  SetVerticesDirty();
}

float Image::pixelsPerUnit() const {
  if (m_ppuFrame == Time::frameCount() && m_ppuEpoch == UIComponentEpoch()) return m_ppuCache;
  float spritePpu = m_sprite ? m_sprite->pixelsPerUnit() : 100.0f;
  float reference = 100.0f;
  if (Canvas* c = canvas())
    if (CanvasScaler* scaler = UIComponentsOf(c->rootCanvas()->transform()).scaler)
      reference = scaler->referencePixelsPerUnit();
  m_ppuCache = reference > 0 ? spritePpu / reference : 1.0f;
  m_ppuFrame = Time::frameCount();
  m_ppuEpoch = UIComponentEpoch();
  return m_ppuCache;
}

void Image::OnTransformParentChanged() {
  m_ppuFrame = -1;  // maybe under another canvas now
  Graphic::OnTransformParentChanged();
}

bool Image::hasBorder() const {
  if (!m_sprite) return false;
  Vector4 b = m_sprite->border();
  return b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0;
}

Texture* Image::mainTexture() const {
  return m_sprite && m_sprite->texture() ? m_sprite->texture().get() : Texture2D::white().get();
}

Rect Image::AspectRect(Rect r) const {
  if (!m_preserveAspect || !m_sprite || m_sprite->rect().height <= 0 || r.height <= 0) return r;
  const float spriteRatio = m_sprite->rect().width / m_sprite->rect().height;
  const float rectRatio = r.width / r.height;
  Vector2 pv = rectTransform() ? rectTransform()->pivot() : Vector2(0.5f, 0.5f);
  if (spriteRatio > rectRatio) {
    float h = r.width / spriteRatio;
    r.y += (r.height - h) * pv.y;
    r.height = h;
  } else {
    float w = r.height * spriteRatio;
    r.x += (r.width - w) * pv.x;
    r.width = w;
  }
  return r;
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  const Color32 c(m_color);
  const Rect uv = m_sprite ? m_sprite->uvRect() : Rect(0, 0, 1, 1);
  switch (m_type) {
    case Type::Simple: SimpleMesh(vh, DrawingRect(), uv, c); break;
    case Type::Sliced:
      if (hasBorder()) SlicedMesh(vh, GetPixelAdjustedRect(), c);
      else SimpleMesh(vh, GetPixelAdjustedRect(), uv, c);
      break;
    case Type::Tiled: TiledMesh(vh, GetPixelAdjustedRect(), c); break;
    case Type::Filled: FilledMesh(vh, DrawingRect(), uv, c); break;
  }
}

// Simple images (and sliced ones without borders) are one quad, as
// OnPopulateMesh draws them; a subclass may draw otherwise, so only Image itself.
bool Image::PopulateQuad(const Rect& adjusted, Rect* position, Rect* uv, Color32* color) {
  if (typeid(*this) != typeid(Image)) return false;
  if (m_type == Type::Simple) {
    // Copied straight through when no aspect applies (a by-value round trip
    // stores the rect in halves and stalls reading it back whole).
    if (m_preserveAspect && m_sprite)
      *position = AspectRect(adjusted);
    else
      *position = adjusted;
  } else if (m_type == Type::Sliced && !hasBorder()) {
    *position = adjusted;
  } else {
    return false;
  }
  *uv = m_sprite ? m_sprite->uvRect() : Rect(0, 0, 1, 1);
  *color = color32();
  return true;
}

void Image::SimpleMesh(VertexHelper& vh, Rect r, Rect uv, Color32 c) const { vh.AddQuad(r, uv, c); }

void Image::SlicedMesh(VertexHelper& vh, Rect r, Color32 c) const {
  const Rect uv = m_sprite->uvRect();
  const Vector4 b = m_sprite->border();  // left, bottom, right, top in pixels
  const float tw = static_cast<float>(std::max(1, m_sprite->texture()->width()));
  const float th = static_cast<float>(std::max(1, m_sprite->texture()->height()));
  const float ppu = pixelsPerUnit() * m_pixelsPerUnitMultiplier;
  Span xs[3], ys[3];
  int mx0, mx1, my0, my1;
  int nx = AxisSpans(r.xMin(), r.xMax(), b.x / ppu, b.z / ppu, uv.x, uv.x + b.x / tw, uv.x + uv.width - b.z / tw,
                     uv.x + uv.width, false, 0, xs, &mx0, &mx1);
  int ny = AxisSpans(r.yMin(), r.yMax(), b.y / ppu, b.w / ppu, uv.y, uv.y + b.y / th, uv.y + uv.height - b.w / th,
                     uv.y + uv.height, false, 0, ys, &my0, &my1);
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const bool centre = i >= mx0 && i < mx1 && j >= my0 && j < my1;
      if (centre && !m_fillCenter) continue;
      vh.AddQuad(Rect::MinMaxRect(xs[i].p0, ys[j].p0, xs[i].p1, ys[j].p1),
                 Rect::MinMaxRect(xs[i].t0, ys[j].t0, xs[i].t1, ys[j].t1), c);
    }
}

void Image::TiledMesh(VertexHelper& vh, Rect r, Color32 c) const {
  const Rect uv = m_sprite ? m_sprite->uvRect() : Rect(0, 0, 1, 1);
  const Vector4 b = m_sprite ? m_sprite->border() : Vector4();
  const float tw = m_sprite ? static_cast<float>(std::max(1, m_sprite->texture()->width())) : 1.0f;
  const float th = m_sprite ? static_cast<float>(std::max(1, m_sprite->texture()->height())) : 1.0f;
  const float ppu = pixelsPerUnit() * m_pixelsPerUnitMultiplier;
  // The centre of the sprite (inside its borders) is the tile.
  const float tileW = m_sprite ? (m_sprite->rect().width - b.x - b.z) / ppu : r.width;
  const float tileH = m_sprite ? (m_sprite->rect().height - b.y - b.w) / ppu : r.height;
  static thread_local Span xs[kMaxSpans], ys[kMaxSpans];
  int x0, x1, y0, y1;
  int nx = AxisSpans(r.xMin(), r.xMax(), b.x / ppu, b.z / ppu, uv.x, uv.x + b.x / tw, uv.x + uv.width - b.z / tw,
                     uv.x + uv.width, true, tileW, xs, &x0, &x1);
  int ny = AxisSpans(r.yMin(), r.yMax(), b.y / ppu, b.w / ppu, uv.y, uv.y + b.y / th, uv.y + uv.height - b.w / th,
                     uv.y + uv.height, true, tileH, ys, &y0, &y1);
  const bool bordered = b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const bool centre = i >= x0 && i < x1 && j >= y0 && j < y1;
      if (centre && !m_fillCenter && bordered) continue;
      vh.AddQuad(Rect::MinMaxRect(xs[i].p0, ys[j].p0, xs[i].p1, ys[j].p1),
                 Rect::MinMaxRect(xs[i].t0, ys[j].t0, xs[i].t1, ys[j].t1), c);
    }
}

void Image::FilledMesh(VertexHelper& vh, Rect r, Rect uv, Color32 c) const {
  const float amount = m_fillAmount;
  if (amount <= 0.0f) return;
  if (m_fillMethod == FillMethod::Horizontal || m_fillMethod == FillMethod::Vertical) {
    const int axis = m_fillMethod == FillMethod::Horizontal ? 0 : 1;
    Rect pr = r, ur = uv;
    float* ps = axis == 0 ? &pr.width : &pr.height;
    float* pp = axis == 0 ? &pr.x : &pr.y;
    float* us = axis == 0 ? &ur.width : &ur.height;
    float* up = axis == 0 ? &ur.x : &ur.y;
    if ((m_fillOrigin & 1) == 1) {  // from the right / top
      *pp += *ps * (1.0f - amount);
      *up += *us * (1.0f - amount);
    }
    *ps *= amount;
    *us *= amount;
    vh.AddQuad(pr, ur, c);
    return;
  }
  // Radial: the rect cut by a sector around a corner, an edge's middle or the centre.
  float range, base;
  Vector2 centreUv;
  const int o = m_fillOrigin & 3;
  if (m_fillMethod == FillMethod::Radial90) {
    static const float kBase[4] = {0, -90, 180, 90};
    static const Vector2 kCorner[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    range = 90, base = kBase[o], centreUv = kCorner[o];
  } else if (m_fillMethod == FillMethod::Radial180) {
    static const float kBase[4] = {0, -90, 180, 90};
    static const Vector2 kEdge[4] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
    range = 180, base = kBase[o], centreUv = kEdge[o];
  } else {
    static const float kStart[4] = {-90, 0, 90, 180};
    range = 360, base = kStart[o] - (m_fillClockwise ? 360.0f : 0.0f), centreUv = {0.5f, 0.5f};
  }
  float a0, a1;
  if (m_fillClockwise) {
    a1 = base + range, a0 = a1 - amount * range;
  } else {
    a0 = base, a1 = base + amount * range;
  }
  const Vector2 ctr = Lerp2(r, centreUv.x, centreUv.y);
  float angles[8];
  int n = 0;
  angles[n++] = a0;
  const Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMax(), r.yMin()}, {r.xMax(), r.yMax()}, {r.xMin(), r.yMax()}};
  for (const Vector2& k : corners) {
    Vector2 d = k - ctr;
    if (std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f) continue;
    float a = std::atan2(d.y, d.x) * Mathf::Rad2Deg;
    while (a < a0) a += 360.0f;
    while (a >= a0 + 360.0f) a -= 360.0f;
    if (a > a0 && a < a1) angles[n++] = a;
  }
  angles[n++] = a1;
  std::sort(angles + 1, angles + n - 1);
  auto boundary = [&](float deg) {
    const float rad = deg * Mathf::Deg2Rad;
    const float dx = std::cos(rad), dy = std::sin(rad);
    float t = 1e30f;
    if (dx > 1e-6f) t = std::min(t, (r.xMax() - ctr.x) / dx);
    if (dx < -1e-6f) t = std::min(t, (r.xMin() - ctr.x) / dx);
    if (dy > 1e-6f) t = std::min(t, (r.yMax() - ctr.y) / dy);
    if (dy < -1e-6f) t = std::min(t, (r.yMin() - ctr.y) / dy);
    if (t > 1e29f) t = 0;
    return Vector2(ctr.x + dx * t, ctr.y + dy * t);
  };
  auto uvOf = [&](Vector2 p) {
    float u = r.width != 0 ? (p.x - r.x) / r.width : 0, v = r.height != 0 ? (p.y - r.y) / r.height : 0;
    return Vector2(uv.x + uv.width * u, uv.y + uv.height * v);
  };
  const int start = vh.currentVertCount();
  vh.AddVert({ctr.x, ctr.y, 0}, c, uvOf(ctr));
  for (int i = 0; i < n; ++i) {
    Vector2 p = boundary(angles[i]);
    vh.AddVert({p.x, p.y, 0}, c, uvOf(p));
  }
  for (int i = 0; i + 1 < n; ++i) vh.AddTriangle(start, start + 1 + i, start + 2 + i);
}

void Image::SetNativeSize() {
  RectTransform* rt = rectTransform();
  if (!m_sprite || !rt) return;
  const float ppu = pixelsPerUnit();
  rt->SetSizeWithCurrentAnchors(0, m_sprite->rect().width / ppu);
  rt->SetSizeWithCurrentAnchors(1, m_sprite->rect().height / ppu);
  SetAllDirty();
}

float Image::preferredWidth() const {
  if (!m_sprite) return 0;
  if (m_type == Type::Sliced || m_type == Type::Tiled) return (m_sprite->border().x + m_sprite->border().z) / pixelsPerUnit();
  return m_sprite->rect().width / pixelsPerUnit();
}

float Image::preferredHeight() const {
  if (!m_sprite) return 0;
  if (m_type == Type::Sliced || m_type == Type::Tiled) return (m_sprite->border().y + m_sprite->border().w) / pixelsPerUnit();
  return m_sprite->rect().height / pixelsPerUnit();
}

bool Image::Raycast(Vector2 sp, Camera* cam) {
  if (!Graphic::Raycast(sp, cam)) return false;
  if (m_alphaHitTest <= 0 || !m_sprite) return true;
  auto* tex = dynamic_cast<Texture2D*>(m_sprite->texture().get());
  if (!tex || tex->image().empty()) return true;
  Vector2 local;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(rectTransform(), sp, cam, &local)) return false;
  Rect r = DrawingRect();
  if (r.width <= 0 || r.height <= 0) return false;
  Rect srect = m_sprite->rect();
  const int px = std::clamp(static_cast<int>(srect.x + (local.x - r.x) / r.width * srect.width), 0, tex->width() - 1);
  const int py = std::clamp(static_cast<int>(srect.y + (local.y - r.y) / r.height * srect.height), 0, tex->height() - 1);
  return tex->GetPixel32(px, py).a / 255.0f >= m_alphaHitTest;
}

// --- RawImage ---

void RawImage::SetTexture(std::shared_ptr<Texture> t) {
  if (t == m_texture) return;
  m_texture = std::move(t);
  ++UIDrawGeneration();
  SetMaterialDirty();
}

Texture* RawImage::mainTexture() const { return m_texture ? m_texture.get() : Texture2D::white().get(); }

bool RawImage::PopulateQuad(const Rect& adjusted, Rect* position, Rect* uv, Color32* color) {
  if (typeid(*this) != typeid(RawImage)) return false;
  *position = adjusted;
  *uv = m_uvRect;
  *color = color32();
  return true;
}

void RawImage::OnPopulateMesh(VertexHelper& vh) { vh.AddQuad(GetPixelAdjustedRect(), m_uvRect, Color32(m_color)); }

void RawImage::SetNativeSize() {
  RectTransform* rt = rectTransform();
  if (!m_texture || !rt) return;
  rt->SetSizeWithCurrentAnchors(0, m_texture->width() * m_uvRect.width);
  rt->SetSizeWithCurrentAnchors(1, m_texture->height() * m_uvRect.height);
  SetVerticesDirty();
}

}  // namespace engine::ui
