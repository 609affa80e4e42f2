/*
 * Creates rotations from angles, axes, directions or basis vectors, then combines, compares and
 * interpolates them. Most factories end in a unit quaternion, and rotating a vector relies on that
 * length. Since q and -q mean the same rotation, comparisons take the absolute dot product and
 * interpolation flips one operand when the dot is negative. RotateTowards measures with Angle and
 * then steps with SlerpUnclamped.
 */
#pragma once
// Unit quaternions for rotations. Euler angles are in degrees and applied in
// the order Z, then X, then Y (so a rotation reads as roll, pitch, yaw).
#include <cmath>

#include "engine/math/Vector3.h"

namespace engine {

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }

  // Multiplies out Y * X * Z in closed form, using half angles as quaternions require. A yaw of 90
  // alone gives y and w of about 0.7071.
  static Quaternion Euler(float ex, float ey, float ez) {
    float hx = ex * Mathf::Deg2Rad * 0.5f, hy = ey * Mathf::Deg2Rad * 0.5f, hz = ez * Mathf::Deg2Rad * 0.5f;
    float cx = std::cos(hx), sx = std::sin(hx), cy = std::cos(hy), sy = std::sin(hy);
    float cz = std::cos(hz), sz = std::sin(hz);
    return {cz * cy * sx + cx * sy * sz, cz * cx * sy - cy * sx * sz, cx * cy * sz - cz * sx * sy,
            cx * cy * cz + sx * sy * sz};
  }
  static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }

  // Euler angles in degrees, each in [0, 360).
  Vector3 eulerAngles() const {
    float sinX = 2.0f * (w * x - y * z);
    float ex, ey, ez;
    // Near a pitch of ±90 degrees, yaw and roll turn about the same axis and cannot be told apart.
    // Roll is set to zero and the whole turn goes into yaw, so the angles may differ from those
    // passed to Euler while the rotation agrees.
    if (std::fabs(sinX) > 0.99999f) {
      ex = std::copysign(Mathf::PI * 0.5f, sinX);
      ey = std::atan2(-2.0f * (x * z - w * y), 1.0f - 2.0f * (y * y + z * z));
      ez = 0.0f;
    } else {
      ex = std::asin(Mathf::Clamp(sinX, -1.0f, 1.0f));
      ey = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
      ez = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    }
    auto wrap = [](float rad) {
      float d = rad * Mathf::Rad2Deg;
      d = std::fmod(d, 360.0f);
      if (d < 0) d += 360.0f;
      // Values a hair under 360 come from rounding around zero, so they are reported as 0. A pitch
      // of -90 comes out as 270.
      return d >= 359.9999f ? 0.0f : d;
    };
    return {wrap(ex), wrap(ey), wrap(ez)};
  }

  static Quaternion AngleAxis(float angleDeg, Vector3 axis) {
    Vector3 n = axis.normalized();
    // An axis too short to normalise has no direction, so the result is no rotation.
    if (n.sqrMagnitude() == 0.0f) return identity();
    float h = angleDeg * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
  }

  // Rotation that turns Vector3::forward() to `forward` with `up` kept as upward as possible.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up()) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() == 0.0f) return identity();
    Vector3 r = Vector3::Cross(up, f);
    // The cross product vanishes when up is parallel to forward. Another reference is then chosen:
    // the world up, or right if forward itself is nearly vertical.
    if (r.sqrMagnitude() < 1e-12f) r = Vector3::Cross(std::fabs(f.y) < 0.9f ? Vector3::up() : Vector3::right(), f);
    r = r.normalized();
    // Recomputed from f and r, so the basis is orthonormal even when the given up was tilted. It
    // needs no normalising because f and r are perpendicular unit vectors.
    Vector3 u = Vector3::Cross(f, r);
    return FromBasis(r, u, f);
  }

  // The rotation whose matrix has the given orthonormal columns.
  static Quaternion FromBasis(Vector3 c0, Vector3 c1, Vector3 c2) {
    float m00 = c0.x, m11 = c1.y, m22 = c2.z, trace = m00 + m11 + m22;
    Quaternion q;
    // The four cases pick a component that is comfortably far from zero to divide by. With the
    // identity, trace 3 gives s = 4 and w = 1; a half turn about x has trace -1 and takes the next
    // case, giving x = 1.
    if (trace > 0) {
      float s = std::sqrt(trace + 1.0f) * 2.0f;
      q = {(c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
      float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
      q = {0.25f * s, (c1.x + c0.y) / s, (c2.x + c0.z) / s, (c1.z - c2.y) / s};
    } else if (m11 > m22) {
      float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
      q = {(c1.x + c0.y) / s, 0.25f * s, (c2.y + c1.z) / s, (c2.x - c0.z) / s};
    } else {
      float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
      q = {(c2.x + c0.z) / s, (c2.y + c1.z) / s, 0.25f * s, (c0.y - c1.x) / s};
    }
    return q.normalized();
  }

  static Quaternion FromToRotation(Vector3 from, Vector3 to) {
    Vector3 a = from.normalized(), b = to.normalized();
    float d = Vector3::Dot(a, b);
    if (d > 0.999999f) return identity();
    // For opposite directions the cross product vanishes and many axes would do. One perpendicular
    // to a is chosen, with up as the fallback when a lies along right.
    if (d < -0.999999f) {
      Vector3 axis = Vector3::Cross(Vector3::right(), a);
      if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
      return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // The cross product with 1 + cos as w points along the half-angle quaternion, so normalising
    // is enough. At 90 degrees both parts have length 1 and become 0.7071.
    return Quaternion{c.x, c.y, c.z, 1.0f + d}.normalized();
  }

  // The product applies b first and then this rotation, matching the matrix order.
  constexpr Quaternion operator*(Quaternion b) const {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
            w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
  }
  Quaternion& operator*=(Quaternion b) { return *this = *this * b; }
  constexpr Vector3 operator*(Vector3 v) const {
    Vector3 q{x, y, z};
    // A shorter form of q * v * inverse(q) that holds for unit quaternions only.
    Vector3 t = Vector3::Cross(q, v) * 2.0f;
    return v + t * w + Vector3::Cross(q, t);
  }
  // Same rotation (q and -q are equal), within a small tolerance.
  bool operator==(Quaternion o) const { return std::fabs(Dot(*this, o)) > 1.0f - 1e-6f; }
  bool operator!=(Quaternion o) const { return !(*this == o); }

  static constexpr float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Dividing by the squared length makes this correct for non-unit input too; a zero quaternion
  // gives identity.
  static constexpr Quaternion Inverse(Quaternion q) {
    float n = Dot(q, q);
    return n > 0 ? Quaternion{-q.x / n, -q.y / n, -q.z / n, q.w / n} : identity();
  }
  Quaternion normalized() const {
    float n = std::sqrt(Dot(*this, *this));
    return n > 1e-12f ? Quaternion{x / n, y / n, z / n, w / n} : identity();
  }
  // Angle between two rotations in degrees.
  static float Angle(Quaternion a, Quaternion b) {
    // Rounding can push the dot product above 1, where acos has no value.
    float d = std::fmin(std::fabs(Dot(a, b)), 1.0f);
    // The dot is the cosine of half the angle, hence the factor 2. Differences below roughly 0.16
    // degrees are reported as 0.
    return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * Mathf::Rad2Deg;
  }
  static Quaternion Slerp(Quaternion a, Quaternion b, float t) { return SlerpUnclamped(a, b, Mathf::Clamp01(t)); }
  static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t) {
    float d = Dot(a, b);
    // Negating b keeps its rotation but makes the blend follow the shorter arc.
    if (d < 0) {
      b = {-b.x, -b.y, -b.z, -b.w};
      d = -d;
    }
    // When the inputs nearly coincide, sin(theta) approaches zero and the weights below would lose
    // precision.
    if (d > 0.9995f) return Lerp(a, b, t);
    float theta = std::acos(d), s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.normalized();
  }
  // Normalised linear interpolation along the shorter arc.
  static Quaternion Lerp(Quaternion a, Quaternion b, float t) {
    t = Mathf::Clamp01(t);
    if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .normalized();
  }
  static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
    float angle = Angle(from, to);
    // Avoids dividing by zero and finishes exactly on the goal once Angle reports no difference.
    if (angle == 0.0f) return to;
    // The fraction of the arc to cover: 30 of 90 degrees gives a third, and the cap stops it from
    // passing the goal.
    return SlerpUnclamped(from, to, std::fmin(1.0f, maxDegrees / angle));
  }
};

}  // namespace engine
