// Camera projections and conversions between world, viewport and screen.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"

using namespace engine;

namespace {
struct CameraConversions : ::testing::Test {
  void SetUp() override { Screen::SetResolution(200, 100, false); }
  void TearDown() override { Engine::Reset(); }
  Camera* Make(bool ortho, Vector3 pos) {
    auto* go = GameObject::Create("cam");
    go->transform()->SetPosition(pos);
    auto* c = go->AddComponent<Camera>();
    c->SetOrthographic(ortho);
    c->SetOrthographicSize(5);
    return c;
  }
};

void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST_F(CameraConversions, OrthographicMapsSizeToScreenHeight) {
  Camera* c = Make(true, {1, 2, -10});
  ExpectNear(c->WorldToScreenPoint({1, 2, 0}), {100, 50, 10});
  ExpectNear(c->WorldToScreenPoint({1, 7, 0}), {100, 100, 10});      // orthographicSize up = top edge
  ExpectNear(c->WorldToScreenPoint({1 + 10, 2, 0}), {200, 50, 10});  // aspect 2: 10 units to the right edge
  ExpectNear(c->ScreenToWorldPoint({0, 0, 10}), {-9, -3, 0});
}

TEST_F(CameraConversions, PerspectiveRoundTripsAtAnyDepth) {
  Camera* c = Make(false, {0, 0, -10});
  c->SetFieldOfView(90);
  ExpectNear(c->WorldToScreenPoint({0, 10, 0}), {100, 100, 10});  // tan(45) * 10 = 10 up reaches the top
  for (Vector3 s : {Vector3{10, 20, 5}, Vector3{150, 90, 30}, Vector3{0, 0, 1}})
    ExpectNear(c->WorldToScreenPoint(c->ScreenToWorldPoint(s)), s, 1e-2f);
}

TEST_F(CameraConversions, ViewportRectOffsetsScreenPoints) {
  Camera* c = Make(true, {0, 0, -10});
  c->SetRect(Rect(0.5f, 0, 0.5f, 1));
  EXPECT_EQ(c->pixelRect().x, 100.0f);
  EXPECT_FLOAT_EQ(c->aspect(), 1.0f);
  ExpectNear(c->WorldToScreenPoint({0, 0, 0}), {150, 50, 10});
  // Out-of-range rectangles are clipped to the target.
  c->SetRect(Rect(-1, -1, 5, 5));
  EXPECT_EQ(c->pixelRect().width, 200.0f);
  EXPECT_EQ(c->pixelRect().height, 100.0f);
}

TEST_F(CameraConversions, RotatedCameraLooksAlongItsForward) {
  Camera* c = Make(true, {0, 0, 0});
  c->transform()->SetEulerAngles({0, 90, 0});  // forward becomes +x
  Vector3 s = c->WorldToScreenPoint({5, 0, 0});
  EXPECT_NEAR(s.z, 5.0f, 1e-3f);
  EXPECT_NEAR(s.x, 100.0f, 1e-3f);
}
