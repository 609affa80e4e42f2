// The pipeline keeps each sprite's world corners and sort keys between frames
// and re-reads only renderers whose state changed. Every way a sprite's
// picture can change must reach that cache: one scene is changed step by step
// and each frame is checked where the change shows.
#include <gtest/gtest.h>

#include <functional>

#include "RenderFixture.h"
#include "engine/core/Object.h"
#include "engine/core/Transform.h"
#include "engine/render/Renderer.h"

using namespace engine;
using namespace rendertest;

namespace {

std::shared_ptr<Sprite> Solid(int w, int h, Color32 c, Vector2 pivot = {0.5f, 0.5f}) {
  auto t = std::make_shared<Texture2D>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, c);
  return Sprite::Create(t, Rect(0, 0, float(w), float(h)), pivot, 1.0f);
}

constexpr uint32_t kBack = 0x000000ffu, kRed = 0xff0000ffu, kGreen = 0x00ff00ffu, kBlue = 0x0000ffffu;


struct Probe {
  int x, y;
  uint32_t expected;
};

struct Step {
  const char* what;
  std::function<void()> change;
  std::vector<Probe> probes;
};

}  // namespace

using DrawCacheTest = RenderTest;

TEST_F(DrawCacheTest, EveryChangeReachesTheCachedSprites) {
  // 64 x 64 pixels, 1 unit = 1 pixel, origin at the centre (pixel 32, 32).
  Camera* cam = MakeCamera("cam", 64, 64, 32.0f);
  auto* parent = GameObject::Create("parent");
  auto* a = GameObject::Create("a");
  a->transform()->SetParent(parent->transform(), false);
  auto* ra = a->AddComponent<SpriteRenderer>();
  ra->SetSprite(Solid(8, 8, {255, 0, 0, 255}));
  auto* b = GameObject::Create("b");
  b->transform()->SetPosition({16, 0, 0});
  auto* rb = b->AddComponent<SpriteRenderer>();
  rb->SetSprite(Solid(8, 8, {0, 0, 255, 255}));
  SortingLayer::SetLayers({"Default", "Top"});

  GameObject* doomed = nullptr;
  const std::vector<Step> steps = {
      {"first frame", [] {}, {{32, 32, kRed}, {48, 32, kBlue}, {20, 32, kBack}}},
      {"move the sprite", [&] { a->transform()->SetLocalPosition({-12, 0, 0}); },
       {{20, 32, kRed}, {32, 32, kBack}}},
      {"move its parent", [&] { parent->transform()->SetPosition({0, 12, 0}); }, {{20, 44, kRed}, {20, 32, kBack}}},
      {"re-parent, keeping the world place",
       [&] { a->transform()->SetParent(nullptr, true); parent->transform()->SetPosition({0, -20, 0}); },
       {{20, 44, kRed}, {20, 12, kBack}}},
      {"colour", [&] { ra->SetColor({0.5f, 0.5f, 0.5f, 1}); }, {{20, 44, 0x800000ffu}}},
      {"sprite", [&] { ra->SetSprite(Solid(8, 8, {0, 0, 255, 255})); ra->SetColor(Color::white()); },
       {{20, 44, kBlue}}},
      {"flip with an off-centre pivot",
       [&] { ra->SetSprite(Solid(8, 8, {255, 0, 0, 255}, {0, 0.5f})); ra->SetFlipX(true); },
       {{16, 44, kRed}, {24, 44, kBack}}},
      {"overlap b: the one enabled later draws on top",
       [&] { a->transform()->SetPosition({16, 0, 0}); ra->SetFlipX(false); }, {{50, 32, kBlue}}},
      {"sorting order", [&] { ra->SetSortingOrder(5); }, {{50, 32, kRed}}},
      {"sorting layer of the other", [&] { rb->SetSortingLayerName("Top"); }, {{50, 32, kBlue}}},
      {"sorting layers reordered", [&] { SortingLayer::SetLayers({"Top", "Default"}); }, {{50, 32, kRed}}},
      {"apart again", [&] { b->transform()->SetPosition({16, -16, 0}); }, {{48, 16, kBlue}, {50, 32, kRed}}},
      {"object layer left out by the camera", [&] { b->SetLayer(3); cam->SetCullingMask(~(1 << 3)); },
       {{48, 16, kBack}, {50, 32, kRed}}},
      {"renderer disabled", [&] { ra->SetEnabled(false); }, {{50, 32, kBack}}},
      {"renderer enabled again, moved while disabled",
       [&] { a->transform()->SetPosition({-16, -16, 0}); ra->SetEnabled(true); }, {{16, 16, kRed}, {50, 32, kBack}}},
      {"object deactivated", [&] { a->SetActive(false); }, {{16, 16, kBack}}},
      {"a changed renderer destroyed in the same frame",
       [&] {
         a->SetActive(true);
         doomed = GameObject::Create("doomed");
         auto* r = doomed->AddComponent<SpriteRenderer>();
         r->SetSprite(Solid(8, 8, {0, 255, 0, 255}));
       },
       {{32, 32, kGreen}, {16, 16, kRed}}},
      {"", [&] {
         doomed->transform()->SetPosition({4, 4, 0});
         doomed->GetComponent<SpriteRenderer>()->SetColor({1, 0, 0, 1});
         Object::Destroy(doomed);
       },
       {{32, 32, kBack}, {36, 36, kBack}, {16, 16, kRed}}},
  };
  for (const Step& s : steps) {
    s.change();
    Image img = RenderFrame();
    for (const Probe& p : s.probes)
      EXPECT_TRUE(Near(Pixel(img, p.x, p.y), p.expected))
          << s.what << " at (" << p.x << ", " << p.y << "): " << std::hex << Pixel(img, p.x, p.y);
  }
  SortingLayer::SetLayers({"Default"});
}
