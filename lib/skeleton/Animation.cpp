// Timeline evaluation. Each timeline type blends its keyed value into the pose
// according to MixBlend: Setup starts from the setup pose, First/Replace from
// the current pose, Add adds the keyed change to the current pose.
#include "lib/skeleton/Animation.h"

#include <algorithm>
#include <cmath>

#include "lib/skeleton/MathUtil.h"
#include "lib/skeleton/Skeleton.h"

namespace skeleton {

float WrapDegrees(float r) { return WrapDeg(r); }

void Timeline::AddFrame(std::initializer_list<float> values) {
  frames.insert(frames.end(), values.begin(), values.end());
  curveKind.push_back(0);
  curveSamples.resize(curveKind.size() * 18, 0.f);
}

void Timeline::SetStepped(int frame) { curveKind[frame] = 1; }

void Timeline::SetCurve(int frame, float cx1, float cy1, float cx2, float cy2) {
  curveKind[frame] = 2;
  float* s = &curveSamples[frame * 18];
  for (int i = 1; i <= 9; ++i) {
    const float t = i / 10.f, u = 1 - t;
    s[(i - 1) * 2] = 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t * t * t;
    s[(i - 1) * 2 + 1] = 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t * t * t;
  }
}

float Timeline::CurvePercent(int frame, float percent) const {
  percent = std::clamp(percent, 0.f, 1.f);
  switch (curveKind[frame]) {
    case 0: return percent;
    case 1: return 0;
    default: break;
  }
  const float* s = &curveSamples[frame * 18];
  float px = 0, py = 0;
  for (int i = 0; i < 9; ++i) {
    const float x = s[i * 2], y = s[i * 2 + 1];
    if (x >= percent) return x > px ? py + (y - py) * (percent - px) / (x - px) : y;
    px = x;
    py = y;
  }
  return px < 1 ? py + (1 - py) * (percent - px) / (1 - px) : 1;
}

int Timeline::KeyBefore(float time) const {
  const int n = FrameCount();
  int lo = 0, hi = n - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (frames[mid * entries] <= time) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

uint64_t Timeline::PropertyId() const {
  const uint64_t t = static_cast<uint64_t>(type) << 40;
  if (type == TimelineType::Deform) return t | (static_cast<uint64_t>(deformAttachment ? deformAttachment->id : 0) << 20) | index;
  if (type == TimelineType::Event || type == TimelineType::DrawOrder) return t;
  return t | static_cast<uint64_t>(index);
}

namespace {

// Interpolated values of keys around `time` into out[entries - 1];
// returns false before the first key.
bool Sample(const Timeline& tl, int frameIndexBefore, float time, float* out) {
  const int e = tl.entries, n = tl.FrameCount();
  const float* f = tl.frames.data();
  if (frameIndexBefore >= n - 1) {
    for (int i = 1; i < e; ++i) out[i - 1] = f[(n - 1) * e + i];
    return true;
  }
  const int k = frameIndexBefore;
  const float t0 = f[k * e], t1 = f[(k + 1) * e];
  const float p = tl.CurvePercent(k, t1 > t0 ? (time - t0) / (t1 - t0) : 1);
  for (int i = 1; i < e; ++i) out[i - 1] = f[k * e + i] + (f[(k + 1) * e + i] - f[k * e + i]) * p;
  return true;
}

}  // namespace

void Timeline::Apply(Skeleton& sk, float lastTime, float time, std::vector<const Event*>* firedEvents, float alpha,
                     MixBlend blend, MixDirection direction) const {
  if (frames.empty()) return;
  const bool before = time < frames[0];
  float v[8] = {};
  if (!before) Sample(*this, KeyBefore(time), time, v);
  switch (type) {
    case TimelineType::Rotate: {
      Bone& bone = sk.bones[index];
      if (!bone.active) return;
      const float setup = bone.data->rotation;
      if (before) {
        if (blend == MixBlend::Setup) bone.rotation = setup;
        else if (blend == MixBlend::First) bone.rotation += WrapDeg(setup - bone.rotation) * alpha;
        return;
      }
      // Interpolate keyed angles the short way round.
      float r;
      const int k = KeyBefore(time), n = FrameCount();
      if (k >= n - 1) {
        r = frames[(n - 1) * 2 + 1];
      } else {
        const float r0 = frames[k * 2 + 1], r1 = frames[(k + 1) * 2 + 1];
        const float t0 = frames[k * 2], t1 = frames[(k + 1) * 2];
        const float p = CurvePercent(k, t1 > t0 ? (time - t0) / (t1 - t0) : 1);
        r = r0 + WrapDeg(r1 - r0) * p;
      }
      switch (blend) {
        case MixBlend::Setup: bone.rotation = setup + WrapDeg(r) * alpha; break;
        case MixBlend::First:
        case MixBlend::Replace: bone.rotation += WrapDeg(r + setup - bone.rotation) * alpha; break;
        case MixBlend::Add: bone.rotation += WrapDeg(r) * alpha; break;
      }
      return;
    }
    case TimelineType::Translate:
    case TimelineType::Shear: {
      Bone& bone = sk.bones[index];
      if (!bone.active) return;
      const bool tr = type == TimelineType::Translate;
      float& bx = tr ? bone.x : bone.shearX;
      float& by = tr ? bone.y : bone.shearY;
      const float sx = tr ? bone.data->x : bone.data->shearX, sy = tr ? bone.data->y : bone.data->shearY;
      if (before) {
        if (blend == MixBlend::Setup) { bx = sx; by = sy; }
        else if (blend == MixBlend::First) { bx += (sx - bx) * alpha; by += (sy - by) * alpha; }
        return;
      }
      switch (blend) {
        case MixBlend::Setup: bx = sx + v[0] * alpha; by = sy + v[1] * alpha; break;
        case MixBlend::First:
        case MixBlend::Replace: bx += (sx + v[0] - bx) * alpha; by += (sy + v[1] - by) * alpha; break;
        case MixBlend::Add: bx += v[0] * alpha; by += v[1] * alpha; break;
      }
      return;
    }
    case TimelineType::Scale: {
      Bone& bone = sk.bones[index];
      if (!bone.active) return;
      const float dsx = bone.data->scaleX, dsy = bone.data->scaleY;
      if (before) {
        if (blend == MixBlend::Setup) { bone.scaleX = dsx; bone.scaleY = dsy; }
        else if (blend == MixBlend::First) { bone.scaleX += (dsx - bone.scaleX) * alpha; bone.scaleY += (dsy - bone.scaleY) * alpha; }
        return;
      }
      const float x = v[0] * dsx, y = v[1] * dsy;
      if (alpha == 1) {
        if (blend == MixBlend::Add) { bone.scaleX += x - dsx; bone.scaleY += y - dsy; }
        else { bone.scaleX = x; bone.scaleY = y; }
        return;
      }
      // Mixing keeps the sign of the pose mixed from (out) or to (in), so a
      // flip happens at once instead of shrinking through zero.
      float bx, by;
      if (direction == MixDirection::Out) {
        switch (blend) {
          case MixBlend::Setup:
            bx = dsx; by = dsy;
            bone.scaleX = bx + (std::fabs(x) * Sign(bx) - bx) * alpha;
            bone.scaleY = by + (std::fabs(y) * Sign(by) - by) * alpha;
            break;
          case MixBlend::First:
          case MixBlend::Replace:
            bx = bone.scaleX; by = bone.scaleY;
            bone.scaleX = bx + (std::fabs(x) * Sign(bx) - bx) * alpha;
            bone.scaleY = by + (std::fabs(y) * Sign(by) - by) * alpha;
            break;
          case MixBlend::Add:
            bx = bone.scaleX; by = bone.scaleY;
            bone.scaleX = bx + (std::fabs(x) * Sign(bx) - dsx) * alpha;
            bone.scaleY = by + (std::fabs(y) * Sign(by) - dsy) * alpha;
            break;
        }
      } else {
        switch (blend) {
          case MixBlend::Setup:
            bx = std::fabs(dsx) * Sign(x); by = std::fabs(dsy) * Sign(y);
            bone.scaleX = bx + (x - bx) * alpha;
            bone.scaleY = by + (y - by) * alpha;
            break;
          case MixBlend::First:
          case MixBlend::Replace:
            bx = std::fabs(bone.scaleX) * Sign(x); by = std::fabs(bone.scaleY) * Sign(y);
            bone.scaleX = bx + (x - bx) * alpha;
            bone.scaleY = by + (y - by) * alpha;
            break;
          case MixBlend::Add:
            bx = Sign(x); by = Sign(y);
            bone.scaleX = std::fabs(bone.scaleX) * bx + (x - std::fabs(dsx) * bx) * alpha;
            bone.scaleY = std::fabs(bone.scaleY) * by + (y - std::fabs(dsy) * by) * alpha;
            break;
        }
      }
      return;
    }
    case TimelineType::Color:
    case TimelineType::TwoColor: {
      Slot& slot = sk.slots[index];
      if (!slot.bone->active) return;
      const bool two = type == TimelineType::TwoColor;
      if (before) {
        if (blend == MixBlend::Setup) {
          slot.color = slot.data->color;
          if (two) slot.darkColor = slot.data->darkColor;
        } else if (blend == MixBlend::First) {
          const Color& s = slot.data->color;
          Color& c = slot.color;
          c.r += (s.r - c.r) * alpha; c.g += (s.g - c.g) * alpha; c.b += (s.b - c.b) * alpha; c.a += (s.a - c.a) * alpha;
          if (two) {
            const Color& sd = slot.data->darkColor;
            Color& d = slot.darkColor;
            d.r += (sd.r - d.r) * alpha; d.g += (sd.g - d.g) * alpha; d.b += (sd.b - d.b) * alpha;
          }
        }
        return;
      }
      if (alpha == 1) {
        slot.color = {v[0], v[1], v[2], v[3]};
        if (two) slot.darkColor = {v[4], v[5], v[6], 1};
        return;
      }
      if (blend == MixBlend::Setup) {
        slot.color = slot.data->color;
        if (two) slot.darkColor = slot.data->darkColor;
      }
      Color& c = slot.color;
      c.r += (v[0] - c.r) * alpha; c.g += (v[1] - c.g) * alpha; c.b += (v[2] - c.b) * alpha; c.a += (v[3] - c.a) * alpha;
      if (two) {
        Color& d = slot.darkColor;
        d.r += (v[4] - d.r) * alpha; d.g += (v[5] - d.g) * alpha; d.b += (v[6] - d.b) * alpha;
      }
      return;
    }
    case TimelineType::Attachment: {
      Slot& slot = sk.slots[index];
      if (!slot.bone->active) return;
      auto setup = [&] {
        slot.SetAttachment(slot.data->attachmentName.empty() ? nullptr : sk.GetAttachment(index, slot.data->attachmentName));
      };
      if (direction == MixDirection::Out) {
        if (blend == MixBlend::Setup) setup();
        return;
      }
      if (before) {
        if (blend == MixBlend::Setup || blend == MixBlend::First) setup();
        return;
      }
      const int k = KeyBefore(time);
      slot.SetAttachment(hasName[k] ? sk.GetAttachment(index, attachmentNames[k]) : nullptr);
      return;
    }
    case TimelineType::Deform:
      ApplyDeform(sk, time, alpha, blend);
      return;
    case TimelineType::Event:
      ApplyEvents(lastTime, time, firedEvents);
      return;
    case TimelineType::DrawOrder: {
      auto setupOrder = [&] {
        for (size_t i = 0; i < sk.slots.size(); ++i) sk.drawOrder[i] = &sk.slots[i];
      };
      if (direction == MixDirection::Out) {
        if (blend == MixBlend::Setup) setupOrder();
        return;
      }
      if (before) {
        if (blend == MixBlend::Setup || blend == MixBlend::First) setupOrder();
        return;
      }
      const auto& order = drawOrders[KeyBefore(time)];
      if (order.empty()) setupOrder();
      else
        for (size_t i = 0; i < order.size(); ++i) sk.drawOrder[i] = &sk.slots[order[i]];
      return;
    }
    case TimelineType::IkConstraint: {
      IkConstraint& c = sk.ikConstraints[index];
      if (!c.active) return;
      const IkConstraintData& d = *c.data;
      if (before) {
        if (blend == MixBlend::Setup) {
          c.mix = d.mix; c.softness = d.softness; c.bendDirection = d.bendDirection; c.compress = d.compress; c.stretch = d.stretch;
        } else if (blend == MixBlend::First) {
          c.mix += (d.mix - c.mix) * alpha; c.softness += (d.softness - c.softness) * alpha;
          c.bendDirection = d.bendDirection; c.compress = d.compress; c.stretch = d.stretch;
        }
        return;
      }
      // Mix and softness interpolate; bend, compress and stretch step with the key before.
      const int k = KeyBefore(time);
      const float* key = &frames[k * entries];
      if (blend == MixBlend::Setup) {
        c.mix = d.mix + (v[0] - d.mix) * alpha;
        c.softness = d.softness + (v[1] - d.softness) * alpha;
        if (direction == MixDirection::Out) {
          c.bendDirection = d.bendDirection; c.compress = d.compress; c.stretch = d.stretch;
          return;
        }
      } else {
        c.mix += (v[0] - c.mix) * alpha;
        c.softness += (v[1] - c.softness) * alpha;
        if (direction == MixDirection::Out) return;
      }
      c.bendDirection = static_cast<int>(key[3]);
      c.compress = key[4] != 0;
      c.stretch = key[5] != 0;
      return;
    }
    case TimelineType::TransformConstraint: {
      TransformConstraint& c = sk.transformConstraints[index];
      if (!c.active) return;
      const TransformConstraintData& d = *c.data;
      float* m[4] = {&c.rotateMix, &c.translateMix, &c.scaleMix, &c.shearMix};
      const float s[4] = {d.rotateMix, d.translateMix, d.scaleMix, d.shearMix};
      for (int i = 0; i < 4; ++i) {
        if (before) {
          if (blend == MixBlend::Setup) *m[i] = s[i];
          else if (blend == MixBlend::First) *m[i] += (s[i] - *m[i]) * alpha;
        } else if (blend == MixBlend::Setup) {
          *m[i] = s[i] + (v[i] - s[i]) * alpha;
        } else {
          *m[i] += (v[i] - *m[i]) * alpha;
        }
      }
      return;
    }
    case TimelineType::PathPosition:
    case TimelineType::PathSpacing:
    case TimelineType::PathMix: {
      PathConstraint& c = sk.pathConstraints[index];
      if (!c.active) return;
      const PathConstraintData& d = *c.data;
      float* m[2];
      float s[2];
      int count = 1;
      if (type == TimelineType::PathPosition) { m[0] = &c.position; s[0] = d.position; }
      else if (type == TimelineType::PathSpacing) { m[0] = &c.spacing; s[0] = d.spacing; }
      else { m[0] = &c.rotateMix; m[1] = &c.translateMix; s[0] = d.rotateMix; s[1] = d.translateMix; count = 2; }
      for (int i = 0; i < count; ++i) {
        if (before) {
          if (blend == MixBlend::Setup) *m[i] = s[i];
          else if (blend == MixBlend::First) *m[i] += (s[i] - *m[i]) * alpha;
        } else if (blend == MixBlend::Setup) {
          *m[i] = s[i] + (v[i] - s[i]) * alpha;
        } else {
          *m[i] += (v[i] - *m[i]) * alpha;
        }
      }
      return;
    }
  }
}

void Timeline::ApplyDeform(Skeleton& sk, float time, float alpha, MixBlend blend) const {
  Slot& slot = sk.slots[index];
  if (!slot.bone->active) return;
  auto* va = dynamic_cast<VertexAttachment*>(slot.attachment);
  if (!va || va->deformAttachment != deformAttachment) return;
  std::vector<float>& deform = slot.deform;
  if (deform.empty()) blend = MixBlend::Setup;
  const size_t count = deformVertices[0].size();
  const bool weighted = !va->bones.empty();
  const float* setup = va->vertices.data();
  if (time < frames[0]) {
    if (blend == MixBlend::Setup) {
      deform.clear();
    } else if (blend == MixBlend::First) {
      if (alpha == 1) {
        deform.clear();
        return;
      }
      deform.resize(count, 0.f);
      for (size_t i = 0; i < count; ++i) deform[i] += ((weighted ? 0 : setup[i]) - deform[i]) * alpha;
    }
    return;
  }
  const bool fresh = deform.size() != count;
  deform.resize(count, 0.f);
  if (fresh && !weighted && blend != MixBlend::Setup)
    for (size_t i = 0; i < count; ++i) deform[i] = setup[i];
  const int n = FrameCount(), k = KeyBefore(time);
  const float* v0 = deformVertices[k].data();
  const float* v1 = v0;
  float p = 0;
  if (k < n - 1) {
    v1 = deformVertices[k + 1].data();
    const float t0 = frames[k], t1 = frames[k + 1];
    p = CurvePercent(k, t1 > t0 ? (time - t0) / (t1 - t0) : 1);
  }
  for (size_t i = 0; i < count; ++i) {
    const float val = v0[i] + (v1[i] - v0[i]) * p;
    const float base = weighted ? 0 : setup[i];
    if (alpha == 1) {
      if (blend == MixBlend::Add) deform[i] += val - base;
      else deform[i] = val;
      continue;
    }
    switch (blend) {
      case MixBlend::Setup: deform[i] = base + (val - base) * alpha; break;
      case MixBlend::First:
      case MixBlend::Replace: deform[i] += (val - deform[i]) * alpha; break;
      case MixBlend::Add: deform[i] += (val - base) * alpha; break;
    }
  }
}

void Timeline::ApplyEvents(float lastTime, float time, std::vector<const Event*>* fired) const {
  if (!fired) return;
  const int n = FrameCount();
  if (lastTime > time) {
    // Looped: fire what is left up to the end, then from the start.
    ApplyEvents(lastTime, 3.4e38f, fired);
    lastTime = -1;
  } else if (lastTime >= frames[n - 1]) {
    return;
  }
  if (time < frames[0]) return;
  int frame = 0;
  if (lastTime >= frames[0]) {
    frame = static_cast<int>(std::upper_bound(frames.begin(), frames.end(), lastTime) - frames.begin());
  }
  for (; frame < n && time >= frames[frame]; ++frame) fired->push_back(&events[frame]);
}

bool Animation::HasTimeline(uint64_t id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }

void Animation::AddTimeline(Timeline t) {
  if (t.frames.empty()) return;  // a timeline without keys changes nothing
  const uint64_t id = t.PropertyId();
  m_ids.insert(std::upper_bound(m_ids.begin(), m_ids.end(), id), id);
  timelines.push_back(std::move(t));
}

void Animation::Apply(Skeleton& sk, float lastTime, float time, bool loop, std::vector<const Event*>* events, float alpha,
                      MixBlend blend, MixDirection direction) const {
  if (loop && duration != 0) {
    time = std::fmod(time, duration);
    if (lastTime > 0) lastTime = std::fmod(lastTime, duration);
  }
  for (const Timeline& t : timelines) t.Apply(sk, lastTime, time, events, alpha, blend, direction);
}

}  // namespace skeleton
