// IK, transform and path constraints: each adjusts its bones' world transforms
// after the bones they depend on were updated.
#include <algorithm>
#include <cmath>

#include "lib/skeleton/MathUtil.h"
#include "lib/skeleton/Skeleton.h"

namespace skeleton {
namespace {

// The world frame a bone's local transform is expressed in (its parent's, or
// the skeleton's for a root bone).
struct Frame {
  // Columns (a, c) and (b, d) are the frame's x and y axes, so local (x, y) lands at (a*x + b*y +
  // worldX, c*x + d*y + worldY).
  float a, b, c, d, worldX, worldY;
};
Frame ParentFrame(const Bone& bone) {
  if (bone.parent) return {bone.parent->a, bone.parent->b, bone.parent->c, bone.parent->d, bone.parent->worldX, bone.parent->worldY};
  const Skeleton& s = *bone.skeleton;
  return {s.scaleX, 0, 0, s.scaleY, s.x, s.y};
}

}  // namespace

// Does nothing for a zero mix, or for a bone count other than one or two. With two bones, the
// first must be the parent of the second.
void IkConstraint::Update() {
  if (mix == 0) return;
  if (bones.size() == 1)
    Apply(*bones[0], target->worldX, target->worldY, compress, stretch, data->uniform, mix);
  else if (bones.size() == 2)
    Apply(*bones[0], *bones[1], target->worldX, target->worldY, bendDirection, stretch, softness, mix);
}

// Finds the extra rotation that points the bone's x axis at the target, working in the parent's
// frame, then applies the alpha share of it. With arotation 30, no shear and a target direction of
// 90 degrees the extra turn is 60, so alpha 0.5 leaves the bone at 75 - 15 = 60.
void IkConstraint::Apply(Bone& bone, float targetX, float targetY, bool compress, bool stretch, bool uniform, float alpha) {
  // The maths below reads the applied local values, which go stale when a world-space constraint
  // has edited the bone's matrix directly.
  if (!bone.appliedValid) bone.UpdateAppliedTransform();
  Frame p = ParentFrame(bone);
  float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
  float rotationIK = -bone.ashearX - bone.arotation, tx, ty;
  switch (bone.data->transformMode) {
    // This mode takes no axes from the parent, so the plain world offset to the target is already
    // the direction needed.
    case TransformMode::OnlyTranslation:
      tx = targetX - bone.worldX;
      ty = targetY - bone.worldY;
      break;
    case TransformMode::NoRotationOrReflection: {
      const Skeleton& sk = *bone.skeleton;
      // Rebuilds the parent's y axis perpendicular to its x axis, with the same area but a
      // positive determinant, which removes reflection. The parent's own angle is then added to
      // the rotation, because the bone does not inherit it.
      const float s = std::fabs(pa * pd - pb * pc) / (pa * pa + pc * pc);
      const float sa = pa / sk.scaleX, sc = pc / sk.scaleY;
      pb = -sc * s * sk.scaleX;
      pd = sa * s * sk.scaleY;
      rotationIK += std::atan2(sc, sa) * kRadDeg;
      [[fallthrough]];
    }
    default: {
      const float x = targetX - p.worldX, y = targetY - p.worldY;
      const float det = pa * pd - pb * pc;
      // Multiplies by the inverse of the parent's matrix to bring the target into parent space,
      // then measures from the bone's local origin.
      tx = (x * pd - y * pb) / det - bone.ax;
      ty = (y * pa - x * pc) / det - bone.ay;
    }
  }
  rotationIK += std::atan2(ty, tx) * kRadDeg;
  // A negative x scale makes the bone point backwards along its axis, so it needs half a turn
  // more.
  if (bone.ascaleX < 0) rotationIK += 180;
  if (rotationIK > 180) rotationIK -= 360;
  else if (rotationIK < -180) rotationIK += 360;
  float sx = bone.ascaleX, sy = bone.ascaleY;
  if (compress || stretch) {
    // These modes keep the parent's scale out of the bone's length, so the distance compared with
    // that length has to be in world units.
    if (bone.data->transformMode == TransformMode::NoScale || bone.data->transformMode == TransformMode::NoScaleOrReflection) {
      tx = targetX - bone.worldX;
      ty = targetY - bone.worldY;
    }
    const float b = bone.data->length * sx, dd = std::sqrt(tx * tx + ty * ty);
    // Compress acts just on targets nearer than the tip, stretch just on farther ones. The minimum
    // length keeps the division below from blowing up. Length 100, distance 150 and alpha 0.5 give
    // a factor of 1.25.
    if (((compress && dd < b) || (stretch && dd > b)) && b > 0.0001f) {
      const float s = (dd / b - 1) * alpha + 1;
      sx *= s;
      if (uniform) sy *= s;
    }
  }
  bone.UpdateWorldTransformWith(bone.ax, bone.ay, bone.arotation + rotationIK * alpha, sx, sy, bone.ashearX, bone.ashearY);
}

// Solves a two-bone chain as a triangle in the space of the parent's own parent: l1 runs from the
// parent's origin to the child's, l2 is the child's length. The solution gives angles a1 and a2,
// which are turned into rotation changes and blended by alpha.
void IkConstraint::Apply(Bone& parent, Bone& child, float targetX, float targetY, int bendDir, bool stretch, float softness,
                         float alpha) {
  if (alpha == 0) {
    child.UpdateWorldTransform();
    return;
  }
  if (!parent.appliedValid) parent.UpdateAppliedTransform();
  if (!child.appliedValid) child.UpdateAppliedTransform();
  const float px = parent.ax, py = parent.ay;
  float psx = parent.ascaleX, sx = psx, psy = parent.ascaleY, csx = child.ascaleX;
  float os1, os2, s2;
  // The solver needs positive scales, so flips are moved into half-turn offsets (os1, os2) and a
  // mirror sign s2. A parent scale of (-1, 1) gives os1 = 180 and s2 = -1; (-1, -1) is a pure half
  // turn and gives s2 = 1.
  if (psx < 0) { psx = -psx; os1 = 180; s2 = -1; } else { os1 = 0; s2 = 1; }
  if (psy < 0) { psy = -psy; s2 = -s2; }
  if (csx < 0) { csx = -csx; os2 = 180; } else os2 = 0;
  float cx = child.ax, cy, cwx, cwy, a = parent.a, b = parent.b, c = parent.c, d = parent.d;
  const bool u = std::fabs(psx - psy) <= 0.0001f;
  if (!u) {
    // With unequal scales the solver needs the child's origin on the parent's x axis, so its local
    // y is dropped here and also in the transform written at the end.
    cy = 0;
    cwx = a * cx + parent.worldX;
    cwy = c * cx + parent.worldY;
  } else {
    cy = child.ay;
    cwx = a * cx + b * cy + parent.worldX;
    cwy = c * cx + d * cy + parent.worldY;
  }
  const Frame pp = ParentFrame(parent);
  a = pp.a; b = pp.b; c = pp.c; d = pp.d;
  const float id = 1 / (a * d - b * c);
  float x = cwx - pp.worldX, y = cwy - pp.worldY;
  const float dx = (x * d - y * b) * id - px, dy = (y * a - x * c) * id - py;
  const float l1 = std::sqrt(dx * dx + dy * dy);
  float l2 = child.data->length * csx, a1, a2;
  // With both origins at the same point there is no triangle to solve, so the parent alone is
  // aimed at the target and the child gets rotation 0.
  if (l1 < 0.0001f) {
    Apply(parent, targetX, targetY, false, stretch, false, alpha);
    child.UpdateWorldTransformWith(cx, cy, 0, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
    return;
  }
  x = targetX - pp.worldX;
  y = targetY - pp.worldY;
  float tx = (x * d - y * b) * id - px, ty = (y * a - x * c) * id - py;
  float dd = tx * tx + ty * ty;
  if (softness != 0) {
    softness *= psx * (csx + 1) / 2;
    // Here sd is how far the target lies inside the soft zone, which begins `softness` before full
    // reach. The target is pulled in so the chain straightens gradually: with reach 200 and scaled
    // softness 20, a target at 200 counts as 195, and one at 220 or beyond counts as 200.
    const float td = std::sqrt(dd), sd = td - l1 - l2 * psy + softness;
    if (sd > 0) {
      float p = std::min(1.f, sd / (softness * 2)) - 1;
      p = (sd - softness * (1 - p * p)) / td;
      tx -= p * tx;
      ty -= p * ty;
      dd = tx * tx + ty * ty;
    }
  }
  if (u) {
    l2 *= psy;
    // Law of cosines for the child's bend. With l1 = l2 = 100 and dd = 20000, cs is 0 and the bend
    // is 90 degrees, signed by bendDir. Clamping folds the chain for targets too near and
    // straightens it for those too far.
    float cs = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    if (cs < -1) cs = -1;
    else if (cs > 1) {
      cs = 1;
      if (stretch) sx *= (std::sqrt(dd) / (l1 + l2) - 1) * alpha + 1;
    }
    a2 = std::acos(cs) * bendDir;
    a = l1 + l2 * cs;
    b = l2 * std::sin(a2);
    // Subtracts the direction of the unrotated chain's tip (a, b) from the target's direction in
    // one atan2 call.
    a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
  } else {
    // Non-uniform parent scale: solve on the ellipse the child's tip can reach.
    a = psx * l2;
    b = psy * l2;
    const float aa = a * a, bb = b * b, ta = std::atan2(ty, tx);
    // Intersects the circle of radius sqrt(dd) around the parent with the tip's ellipse, centred
    // at (l1, 0) with half-axes a and b. Removing y leaves the quadratic c2*r*r + c1*r + c = 0 in
    // the x coordinate r.
    c = bb * l1 * l1 + aa * dd - aa * bb;
    const float c1 = -2 * bb * l1, c2 = bb - aa;
    d = c1 * c1 - 4 * c2 * c;
    bool solved = false;
    if (d >= 0) {
      float q = std::sqrt(d);
      // Giving q the sign of c1 makes the sum below add rather than cancel, which keeps precision.
      // The roots then follow as q / c2 and c / q.
      if (c1 < 0) q = -q;
      q = -(c1 + q) / 2;
      const float r0 = q / c2, r1 = c / q;
      const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
      if (r * r <= dd) {
        y = std::sqrt(dd - r * r) * bendDir;
        a1 = ta - std::atan2(y, r);
        // Dividing by the parent's scales turns the point on the ellipse back into the child's
        // unscaled angle.
        a2 = std::atan2(y / psy, (r - l1) / psx);
        solved = true;
      }
    }
    if (!solved) {
      // Without an intersection, the tip goes to the ellipse point nearest to or farthest from the
      // parent's origin. Candidates are the two x-axis ends and, where it exists, the angle at
      // which the distance's derivative is zero.
      float minAngle = kPi, minX = l1 - a, minDist = minX * minX, minY = 0;
      float maxAngle = 0, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0;
      c = -a * l1 / (aa - bb);
      if (c >= -1 && c <= 1) {
        c = std::acos(c);
        x = a * std::cos(c) + l1;
        y = b * std::sin(c);
        d = x * x + y * y;
        if (d < minDist) { minAngle = c; minDist = d; minX = x; minY = y; }
        if (d > maxDist) { maxAngle = c; maxDist = d; maxX = x; maxY = y; }
      }
      if (dd <= (minDist + maxDist) / 2) {
        a1 = ta - std::atan2(minY * bendDir, minX);
        a2 = minAngle * bendDir;
      } else {
        a1 = ta - std::atan2(maxY * bendDir, maxX);
        a2 = maxAngle * bendDir;
      }
    }
  }
  // The angles assume a child on the parent's x axis. This is the angle of its real origin, taken
  // off the parent's turn and added back to the child's.
  const float os = std::atan2(cy, cx) * s2;
  float rotation = parent.arotation;
  a1 = (a1 - os) * kRadDeg + os1 - rotation;
  if (a1 > 180) a1 -= 360;
  else if (a1 < -180) a1 += 360;
  // The parent goes first because the child's transform is expressed in its frame. Its shear is
  // written as zero whatever alpha is.
  parent.UpdateWorldTransformWith(px, py, rotation + a1 * alpha, sx, parent.ascaleY, 0, 0);
  rotation = child.arotation;
  a2 = ((a2 + os) * kRadDeg - child.ashearX) * s2 + os2 - rotation;
  if (a2 > 180) a2 -= 360;
  else if (a2 < -180) a2 += 360;
  child.UpdateWorldTransformWith(cx, cy, rotation + a2 * alpha, child.ascaleX, child.ascaleY, child.ashearX, child.ashearY);
}

void TransformConstraint::Update() {
  if (rotateMix == 0 && translateMix == 0 && scaleMix == 0 && shearMix == 0) return;
  if (data->local) {
    if (data->relative) ApplyRelativeLocal();
    else ApplyAbsoluteLocal();
  } else {
    if (data->relative) ApplyRelativeWorld();
    else ApplyAbsoluteWorld();
  }
}

namespace {
// Turns both axes about world directions and leaves the bone's position alone.
void RotateWorld(Bone& bone, float r) {
  const float cs = std::cos(r), sn = std::sin(r), a = bone.a, b = bone.b, c = bone.c, d = bone.d;
  bone.a = cs * a - sn * c;
  bone.b = cs * b - sn * d;
  bone.c = sn * a + cs * c;
  bone.d = sn * b + cs * d;
}
}  // namespace

// Moves each bone towards the target's world transform by the mixes, editing the matrix in place.
// Rotation comes before shear, which measures against the already turned x axis.
void TransformConstraint::ApplyAbsoluteWorld() {
  const Bone& t = *target;
  const float ta = t.a, tb = t.b, tc = t.c, td = t.d;
  // A mirrored target has a negative determinant, so its angle offsets change sign; the factor
  // also converts degrees to radians.
  const float reflect = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
  const float offsetRotation = data->offsetRotation * reflect, offsetShearY = data->offsetShearY * reflect;
  for (Bone* bp : bones) {
    Bone& bone = *bp;
    bool modified = false;
    if (rotateMix != 0) {
      float r = WrapRad(std::atan2(tc, ta) - std::atan2(bone.c, bone.a) + offsetRotation);
      RotateWorld(bone, r * rotateMix);
      modified = true;
    }
    if (translateMix != 0) {
      float wx, wy;
      t.LocalToWorld(data->offsetX, data->offsetY, wx, wy);
      bone.worldX += (wx - bone.worldX) * translateMix;
      bone.worldY += (wy - bone.worldY) * translateMix;
      modified = true;
    }
    if (scaleMix > 0) {
      float s = std::sqrt(bone.a * bone.a + bone.c * bone.c);
      // Turns the blended axis length into a multiplier: length 2, target 4, mix 0.5 and no offset
      // give 3 / 2 = 1.5. Near-zero lengths skip the division.
      if (s > 0.00001f) s = (s + (std::sqrt(ta * ta + tc * tc) - s + data->offsetScaleX) * scaleMix) / s;
      bone.a *= s;
      bone.c *= s;
      s = std::sqrt(bone.b * bone.b + bone.d * bone.d);
      if (s > 0.00001f) s = (s + (std::sqrt(tb * tb + td * td) - s + data->offsetScaleY) * scaleMix) / s;
      bone.b *= s;
      bone.d *= s;
      modified = true;
    }
    if (shearMix > 0) {
      const float b = bone.b, d = bone.d, by = std::atan2(d, b);
      // Compares the angle between the y and x axes in target and bone. Only the y axis is turned,
      // and its length s is kept.
      float r = WrapRad(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone.c, bone.a)));
      r = by + (r + offsetShearY) * shearMix;
      const float s = std::sqrt(b * b + d * d);
      bone.b = std::cos(r) * s;
      bone.d = std::sin(r) * s;
      modified = true;
    }
    // The local values no longer match the edited matrix, so later readers must recompute them
    // first.
    if (modified) bone.appliedValid = false;
  }
}

// Adds the target's transform on top of each bone's own instead of blending towards it, so the
// target's whole world position is a shift here.
void TransformConstraint::ApplyRelativeWorld() {
  const Bone& t = *target;
  const float ta = t.a, tb = t.b, tc = t.c, td = t.d;
  const float reflect = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
  const float offsetRotation = data->offsetRotation * reflect, offsetShearY = data->offsetShearY * reflect;
  for (Bone* bp : bones) {
    Bone& bone = *bp;
    bool modified = false;
    if (rotateMix != 0) {
      RotateWorld(bone, WrapRad(std::atan2(tc, ta) + offsetRotation) * rotateMix);
      modified = true;
    }
    if (translateMix != 0) {
      float wx, wy;
      t.LocalToWorld(data->offsetX, data->offsetY, wx, wy);
      bone.worldX += wx * translateMix;
      bone.worldY += wy * translateMix;
      modified = true;
    }
    if (scaleMix > 0) {
      // A target scale of 1 with no offset changes nothing; 1.5 at mix 0.5 multiplies the axis by
      // 1.25.
      float s = (std::sqrt(ta * ta + tc * tc) - 1 + data->offsetScaleX) * scaleMix + 1;
      bone.a *= s;
      bone.c *= s;
      s = (std::sqrt(tb * tb + td * td) - 1 + data->offsetScaleY) * scaleMix + 1;
      bone.b *= s;
      bone.d *= s;
      modified = true;
    }
    if (shearMix > 0) {
      float r = WrapRad(std::atan2(td, tb) - std::atan2(tc, ta));
      const float b = bone.b, d = bone.d;
      // Unsheared axes are a quarter turn apart, so just the deviation from that is added.
      r = std::atan2(d, b) + (r - kPi / 2 + offsetShearY) * shearMix;
      const float s = std::sqrt(b * b + d * d);
      bone.b = std::cos(r) * s;
      bone.d = std::sin(r) * s;
      modified = true;
    }
    if (modified) bone.appliedValid = false;
  }
}

void TransformConstraint::ApplyAbsoluteLocal() {
  Bone& t = *target;
  if (!t.appliedValid) t.UpdateAppliedTransform();
  for (Bone* bp : bones) {
    Bone& bone = *bp;
    if (!bone.appliedValid) bone.UpdateAppliedTransform();
    float rotation = bone.arotation;
    // Wrapping takes the short way round: from 170 to -170 the difference -340 becomes 20, and mix
    // 0.5 gives 180.
    if (rotateMix != 0) rotation += WrapDeg(t.arotation - rotation + data->offsetRotation) * rotateMix;
    float x = bone.ax, y = bone.ay;
    if (translateMix != 0) {
      x += (t.ax - x + data->offsetX) * translateMix;
      y += (t.ay - y + data->offsetY) * translateMix;
    }
    float sx = bone.ascaleX, sy = bone.ascaleY;
    if (scaleMix != 0) {
      sx += (t.ascaleX - sx + data->offsetScaleX) * scaleMix;
      sy += (t.ascaleY - sy + data->offsetScaleY) * scaleMix;
    }
    float shearY = bone.ashearY;
    if (shearMix != 0) shearY += WrapDeg(t.ashearY - shearY + data->offsetShearY) * shearMix;
    bone.UpdateWorldTransformWith(x, y, rotation, sx, sy, bone.ashearX, shearY);
  }
}

// Needs no tests for zero mixes: each added term becomes 0 and each scale factor 1. A target scale
// of 2 at mix 0.5 multiplies the bone's scale by 1.5.
void TransformConstraint::ApplyRelativeLocal() {
  Bone& t = *target;
  if (!t.appliedValid) t.UpdateAppliedTransform();
  for (Bone* bp : bones) {
    Bone& bone = *bp;
    if (!bone.appliedValid) bone.UpdateAppliedTransform();
    const float rotation = bone.arotation + (t.arotation + data->offsetRotation) * rotateMix;
    const float x = bone.ax + (t.ax + data->offsetX) * translateMix;
    const float y = bone.ay + (t.ay + data->offsetY) * translateMix;
    const float sx = bone.ascaleX * ((t.ascaleX - 1 + data->offsetScaleX) * scaleMix + 1);
    const float sy = bone.ascaleY * ((t.ascaleY - 1 + data->offsetScaleY) * scaleMix + 1);
    const float shearY = bone.ashearY + (t.ashearY + data->offsetShearY) * shearMix;
    bone.UpdateWorldTransformWith(x, y, rotation, sx, sy, bone.ashearX, shearY);
  }
}

}  // namespace skeleton
