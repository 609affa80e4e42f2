#include <gtest/gtest.h>

#include "engine/math/Math.h"

using namespace engine;

namespace {

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Quaternion, EulerConventionAndRoundTrip) {
  // Y then X then Z applied to a vector: yaw 90 turns forward to right.
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up());
  // Euler(x, y, z) == Ry * Rx * Rz.
  Quaternion composed = Quaternion::AngleAxis(40, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                        Quaternion::AngleAxis(20, Vector3::forward());
  EXPECT_TRUE(Quaternion::Euler(30, 40, 20) == composed);
  const Vector3 cases[] = {{0, 0, 0}, {10, 20, 30}, {80, 170, 350}, {300, 45, 10}, {90, 30, 0}, {270, 10, 0}};
  for (Vector3 e : cases) {
    Quaternion q = Quaternion::Euler(e);
    EXPECT_TRUE(Quaternion::Euler(q.eulerAngles()) == q) << e.x << "," << e.y << "," << e.z;
  }
  ExpectNear(Quaternion::Euler(10, 20, 30).eulerAngles(), {10, 20, 30}, 1e-3f);
}

TEST(Quaternion, InverseSlerpLookRotation) {
  Quaternion q = Quaternion::Euler(12, 34, 56);
  ExpectNear(Quaternion::Inverse(q) * (q * Vector3(1, 2, 3)), {1, 2, 3});
  Quaternion a = Quaternion::identity(), b = Quaternion::AngleAxis(90, Vector3::up());
  EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Slerp(a, b, 0.5f)), 45.0f, 1e-3f);
  EXPECT_TRUE(Quaternion::Slerp(a, b, 2.0f) == b);  // clamped
  Quaternion nb{-b.x, -b.y, -b.z, -b.w};             // same rotation, other sign: still the short way
  EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Slerp(a, nb, 0.5f)), 45.0f, 1e-3f);
  ExpectNear(Quaternion::LookRotation({1, 0, 0}) * Vector3::forward(), {1, 0, 0});
  ExpectNear(Quaternion::LookRotation({0, 1, 0}) * Vector3::forward(), {0, 1, 0});  // parallel to up
  EXPECT_TRUE(Quaternion::LookRotation(Vector3::zero()) == Quaternion::identity());
  ExpectNear(Quaternion::FromToRotation({1, 0, 0}, {-1, 0, 0}) * Vector3(1, 0, 0), {-1, 0, 0});
  EXPECT_TRUE(Quaternion::AngleAxis(30, Vector3::zero()) == Quaternion::identity());
}

TEST(Matrix4x4, TRSInverseAndPoints) {
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(0, 90, 0), {2, 2, 2});
  ExpectNear(m.MultiplyPoint({1, 0, 0}), {1, 2, 1});
  ExpectNear(m.MultiplyVector({1, 0, 0}), {0, 0, -2});
  EXPECT_TRUE(m * m.inverse() == Matrix4x4::identity());
  EXPECT_NEAR(m.determinant(), 8.0f, 1e-4f);
  Matrix4x4 singular = Matrix4x4::Scale({1, 0, 1});
  EXPECT_TRUE(singular.inverse() == Matrix4x4{});
  Matrix4x4 p = Matrix4x4::Perspective(90, 1, 1, 100);
  ExpectNear(p.MultiplyPoint({0, 0, -1}), {0, 0, -1});  // near plane maps to -1
  ExpectNear(Matrix4x4::Ortho(0, 10, 0, 10, -1, 1).MultiplyPoint({10, 10, 0}), {1, 1, 0});
}

TEST(Mathf, Helpers) {
  EXPECT_EQ(Mathf::Lerp(0, 10, 1.5f), 10);
  EXPECT_EQ(Mathf::LerpUnclamped(0, 10, 1.5f), 15);
  EXPECT_EQ(Mathf::InverseLerp(5, 5, 3), 0);  // no division by zero
  EXPECT_EQ(Mathf::MoveTowards(0, 10, 3), 3);
  EXPECT_EQ(Mathf::MoveTowards(9, 10, 3), 10);
  EXPECT_EQ(Mathf::DeltaAngle(350, 10), 20);
  EXPECT_EQ(Mathf::DeltaAngle(10, 350), -20);
  EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
  EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
  EXPECT_FALSE(Mathf::Approximately(1.0f, 1.001f));
  EXPECT_EQ(Mathf::Repeat(-1, 3), 2);
  EXPECT_EQ(Mathf::PingPong(4, 3), 2);
  EXPECT_EQ(Mathf::NextPowerOfTwo(33), 64);
  float v = 0, x = 0;
  for (int i = 0; i < 200; ++i) x = Mathf::SmoothDamp(x, 10, v, 0.3f, 1 / 60.0f);
  EXPECT_NEAR(x, 10, 1e-3f);
  float v2 = 0;
  EXPECT_LE(Mathf::SmoothDamp(0, 10, v2, 0.3f, 10.0f), 10.0f);  // a large step never overshoots
}

TEST(Vectors, BasicsAndEdgeCases) {
  EXPECT_TRUE(Vector3::zero().normalized() == Vector3::zero());
  EXPECT_FLOAT_EQ(Vector3(3, 4, 0).magnitude(), 5);
  ExpectNear(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward());
  EXPECT_FLOAT_EQ(Vector3::Angle({1, 0, 0}, {0, 1, 0}), 90);
  EXPECT_FLOAT_EQ(Vector3::Angle({0, 0, 0}, {0, 1, 0}), 0);
  EXPECT_TRUE(Vector2::MoveTowards({0, 0}, {3, 4}, 1) == Vector2(0.6f, 0.8f));
  EXPECT_EQ(Vector2Int::FloorToInt({-0.5f, 1.5f}), Vector2Int(-1, 1));
  Vector3 from2 = Vector2(1, 2);
  EXPECT_TRUE(from2 == Vector3(1, 2, 0));
}

TEST(Shapes, RectsBoundsColours) {
  Rect r(0, 0, 10, 5);
  EXPECT_TRUE(r.Contains({0, 0}));
  EXPECT_FALSE(r.Contains({10, 5}));  // max edges exclusive
  EXPECT_TRUE(r.Overlaps(Rect(9, 4, 5, 5)));
  EXPECT_FALSE(r.Overlaps(Rect(10, 0, 5, 5)));
  EXPECT_EQ(Rect(10, 10, -4, -4).xMin(), 6);  // negative size
  EXPECT_TRUE(RectInt(0, 0, 2, 2).Contains({1, 1}));
  Bounds b({0, 0, 0}, {2, 2, 2});
  b.Encapsulate(Vector3(3, 0, 0));
  ExpectNear(b.max(), {3, 1, 1});
  ExpectNear(b.min(), {-1, -1, -1});
  EXPECT_TRUE(b.Contains({3, 1, 1}));
  EXPECT_TRUE(BoundsInt(0, 0, 0, 2, 2, 2).Contains({1, 1, 1}));
  EXPECT_FALSE(BoundsInt(0, 0, 0, 2, 2, 2).Contains({2, 0, 0}));
  Color32 c = Color(1.2f, 0.5f, -1, 1);  // clamped and rounded
  EXPECT_EQ(c, Color32(255, 128, 0, 255));
  Color back = Color32(255, 0, 0, 51);
  EXPECT_NEAR(back.a, 0.2f, 1e-6f);
}

}  // namespace
