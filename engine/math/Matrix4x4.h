/*
 * Builds transform and projection matrices, combines them and applies them to points and
 * directions. Code that goes through operator() thinks in rows and columns, while GetColumn,
 * GetRow, GetPosition and Cofactors index the flat array and so depend on the storage layout.
 * Products apply the right-hand factor first, which is why a transform is composed as parent *
 * child. Inversion and the determinant share one routine, Cofactors.
 */
#pragma once
// 4x4 matrix, column-major storage (m[col * 4 + row]), column vectors:
// a point p is transformed as M * p.
#include <cmath>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector4.h"

namespace engine {

struct Matrix4x4 {
  float m[16] = {0};

  // Column-major lookup: row 1, column 3 is m[13], the y translation.
  float operator()(int row, int col) const { return m[col * 4 + row]; }
  float& operator()(int row, int col) { return m[col * 4 + row]; }

  static Matrix4x4 identity() {
    Matrix4x4 r;
    r(0, 0) = r(1, 1) = r(2, 2) = r(3, 3) = 1.0f;
    return r;
  }
  static Matrix4x4 Translate(Vector3 t) {
    Matrix4x4 r = identity();
    r(0, 3) = t.x, r(1, 3) = t.y, r(2, 3) = t.z;
    return r;
  }
  static Matrix4x4 Scale(Vector3 s) {
    // Starts from the zero matrix, so the bottom-right 1 must be set as well or points would lose
    // their w.
    Matrix4x4 r;
    r(0, 0) = s.x, r(1, 1) = s.y, r(2, 2) = s.z, r(3, 3) = 1.0f;
    return r;
  }
  static Matrix4x4 Rotate(Quaternion q) { return TRS(Vector3::zero(), q, Vector3::one()); }
  // Translation * rotation * scale.
  static Matrix4x4 TRS(Vector3 t, Quaternion q, Vector3 s) {
    // Expands the quaternion into a rotation matrix directly, without multiplying three matrices.
    // It does not normalise q, so a non-unit quaternion would add unwanted scale or skew.
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    Matrix4x4 r;
    // Scale multiplies whole columns, which is what makes it act before the rotation: s.x
    // stretches along the object's own x axis.
    r(0, 0) = (1 - 2 * (yy + zz)) * s.x, r(0, 1) = 2 * (xy - wz) * s.y, r(0, 2) = 2 * (xz + wy) * s.z;
    r(1, 0) = 2 * (xy + wz) * s.x, r(1, 1) = (1 - 2 * (xx + zz)) * s.y, r(1, 2) = 2 * (yz - wx) * s.z;
    r(2, 0) = 2 * (xz - wy) * s.x, r(2, 1) = 2 * (yz + wx) * s.y, r(2, 2) = (1 - 2 * (xx + yy)) * s.z;
    r(0, 3) = t.x, r(1, 3) = t.y, r(2, 3) = t.z, r(3, 3) = 1.0f;
    return r;
  }
  // Orthographic projection to clip space with depth in [-1, 1].
  static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4 r = identity();
    // The view looks down negative z. With near 1 and far 11 the z scale is -0.2 and the offset
    // -1.2, so z = -1 maps to -1 and z = -11 maps to 1. Opposite planes must differ, or these
    // divisions are by zero.
    r(0, 0) = 2.0f / (right - left), r(1, 1) = 2.0f / (top - bottom), r(2, 2) = -2.0f / (zFar - zNear);
    r(0, 3) = -(right + left) / (right - left), r(1, 3) = -(top + bottom) / (top - bottom);
    r(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return r;
  }
  // Perspective projection; fov is the vertical field of view in degrees.
  static Matrix4x4 Perspective(float fovDeg, float aspect, float zNear, float zFar) {
    // The cotangent of half the vertical angle: 90 degrees gives 1, and a narrower view gives a
    // larger scale.
    float f = 1.0f / std::tan(fovDeg * Mathf::Deg2Rad * 0.5f);
    Matrix4x4 r;
    // Only x is divided by aspect, so the vertical angle stays fixed when the window widens.
    r(0, 0) = f / aspect, r(1, 1) = f, r(2, 2) = (zFar + zNear) / (zNear - zFar);
    // The -1 in the bottom row copies -z into w, which makes the later divide shrink distant
    // points. With near 1 and far 3, z = -1 gives clip z -1 over w 1, and z = -3 gives 3 over 3,
    // so depth runs from -1 to 1.
    r(2, 3) = 2.0f * zFar * zNear / (zNear - zFar), r(3, 2) = -1.0f;
    return r;
  }

  // The result is built in a separate matrix, so either operand may be the one being assigned to.
  // In A * B, B acts on the vector first.
  Matrix4x4 operator*(const Matrix4x4& b) const {
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += (*this)(row, k) * b(k, c);
        r(row, c) = s;
      }
    return r;
  }
  Vector4 operator*(Vector4 v) const {
    const Matrix4x4& a = *this;
    return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z + a(0, 3) * v.w,
            a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z + a(1, 3) * v.w,
            a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z + a(2, 3) * v.w,
            a(3, 0) * v.x + a(3, 1) * v.y + a(3, 2) * v.z + a(3, 3) * v.w};
  }
  // The tolerance is absolute per entry, so it is strict for large translations and loose for
  // matrices with tiny scales.
  bool operator==(const Matrix4x4& o) const {
    for (int i = 0; i < 16; ++i)
      if (std::fabs(m[i] - o.m[i]) > 1e-5f) return false;
    return true;
  }

  Vector4 GetColumn(int c) const { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]}; }
  // A row is spread through the array in steps of four, unlike a column, which is contiguous.
  Vector4 GetRow(int r) const { return {m[r], m[4 + r], m[8 + r], m[12 + r]}; }
  Vector3 GetPosition() const { return {m[12], m[13], m[14]}; }

  // Full transform with the projective divide.
  Vector3 MultiplyPoint(Vector3 p) const {
    Vector4 r = *this * Vector4(p, 1.0f);
    // A zero w has no finite point, so the coordinates are returned undivided.
    float w = r.w != 0.0f ? r.w : 1.0f;
    return {r.x / w, r.y / w, r.z / w};
  }
  // Affine transform (bottom row assumed 0 0 0 1).
  Vector3 MultiplyPoint3x4(Vector3 p) const {
    const Matrix4x4& a = *this;
    return {a(0, 0) * p.x + a(0, 1) * p.y + a(0, 2) * p.z + a(0, 3),
            a(1, 0) * p.x + a(1, 1) * p.y + a(1, 2) * p.z + a(1, 3),
            a(2, 0) * p.x + a(2, 1) * p.y + a(2, 2) * p.z + a(2, 3)};
  }
  // Leaves out the translation column, so directions are rotated and scaled but not moved.
  Vector3 MultiplyVector(Vector3 v) const {
    const Matrix4x4& a = *this;
    return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z, a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z,
            a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z};
  }

  Matrix4x4 transpose() const {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r(i, j) = (*this)(j, i);
    return r;
  }
  // Cofactors has to fill an adjugate to reach the determinant, so this costs nearly as much as a
  // full inverse.
  float determinant() const {
    Matrix4x4 adj;
    return Cofactors(adj);
  }
  // Inverse; a singular matrix gives the zero matrix.
  Matrix4x4 inverse() const {
    Matrix4x4 adj;
    float det = Cofactors(adj);
    // The cut-off is absolute and depends on scale: a uniform scale of 1e-7 has determinant 1e-21
    // and is treated as singular, though it could be inverted in theory.
    if (std::fabs(det) < 1e-20f) return Matrix4x4{};
    // The inverse is the adjugate divided by the determinant.
    for (float& v : adj.m) v /= det;
    return adj;
  }
  static Matrix4x4 Inverse(const Matrix4x4& a) { return a.inverse(); }

 private:
  // Fills `adj` with the adjugate and returns the determinant.
  float Cofactors(Matrix4x4& adj) const {
    const float* a = m;
    float* inv = adj.m;
    // Each output entry is a signed 3x3 minor written as six triple products. Entry (r, c) leaves
    // out row c and column r of the source, so the transpose that the adjugate needs is already
    // built in. The same index pattern would serve row-major storage, since transposing and
    // inverting can be swapped.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    // This is row 1, column 0 of the result, built without row 0 and column 1 of the source; the
    // leading minus is the checkerboard sign.
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Multiplies the first row of the adjugate by the first column of m, which gives the
    // determinant. For diagonal 2, 3, 4, 1, inv[0] is 12 and the sum is 24.
    return a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  }
};

}  // namespace engine
