// Skeletons drawn through engine/render headless: golden images of the demo
// character at two animation times, the pixel facts those images are about,
// blend modes against their formulas, batching and page-path safety.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/tests/RenderFixture.h"
#include "lib/skeleton/SkeletonAnimation.h"
#include "lib/skeleton/SkeletonRenderer.h"

using namespace rendertest;

namespace {

const std::string kSkeletons = "../../content/builtin/Skeletons/";
const engine::Color kBackground{0.5f, 0.5f, 0.5f, 1};

class SkeletonRenderTest : public RenderTest {
 protected:
  // 64x64 screen, 1 world unit = 1 pixel, origin in the centre.
  skeleton::SkeletonAnimation* Spawn(const std::string& json, engine::Vector3 pos) {
    MakeCamera("cam", 64, 64, 32.0f, kBackground);
    auto* go = engine::GameObject::Create("skeleton");
    go->transform()->SetPosition(pos);
    auto* anim = go->AddComponent<skeleton::SkeletonAnimation>();
    EXPECT_TRUE(anim->Load(json, kSkeletons + "sprout.atlas")) << anim->LastError();
    return anim;
  }
};

uint8_t Channel(uint32_t px, int c) { return uint8_t(px >> (24 - 8 * c)); }

// Expected 8-bit channel from a 0..1 value.
int Byte(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

::testing::AssertionResult NearRgb(uint32_t px, float r, float g, float b, int tol = 3) {
  const int want[3] = {Byte(r), Byte(g), Byte(b)};
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(Channel(px, c)) - want[c]) > tol)
      return ::testing::AssertionFailure() << std::hex << "pixel 0x" << px << std::dec << " wants " << want[0]
                                           << "," << want[1] << "," << want[2];
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(SkeletonRenderTest, WalkingCharacterAtTwoTimes) {
  auto* anim = Spawn(kSkeletons + "sprout.json", {0, -28, 0});
  skeleton::TrackEntry* walk = anim->SetAnimation(0, "walk", true);
  ASSERT_TRUE(walk);
  walk->timeScale = 0;  // posed by setting the track time, not by the frames' time
  anim->Advance(0);
  engine::Image start = RenderFrame();
  // Three batches: the multiplied shadow, the normal body parts, the additive glow.
  EXPECT_EQ(engine::RenderPipeline::lastFrame().batches, 3);
  EXPECT_EQ(anim->renderer().drawnBatches(), 3);
  // Body outline is texture black: tint black draws it in the slot's dark colour 602a10.
  EXPECT_TRUE(NearRgb(Pixel(start, 24, 28), 0x60 / 255.f, 0x2a / 255.f, 0x10 / 255.f));
  // Body fill (texture 240,150,60) lies between the dark colour and white by its value.
  auto tint = [](float dark, float tex) { return dark + (1 - dark) * tex / 255.f; };
  EXPECT_TRUE(NearRgb(Pixel(start, 26, 26), tint(0x60 / 255.f, 240), tint(0x2a / 255.f, 150), tint(0x10 / 255.f, 60)));
  // The shadow multiplies the grey background by its colour (110,110,130).
  EXPECT_TRUE(NearRgb(Pixel(start, 32, 4), 0.5f * 110 / 255.f, 0.5f * 110 / 255.f, 0.5f * 130 / 255.f));
  EXPECT_TRUE(NearRgb(Pixel(start, 2, 60), 0.5f, 0.5f, 0.5f));  // background untouched
  EXPECT_TRUE(MatchesGolden("sprout_walk_0", start));

  walk->trackTime = 0.25f;
  anim->Advance(0);
  engine::Image quarter = RenderFrame();
  EXPECT_TRUE(MatchesGolden("sprout_walk_025", quarter));
  int changed = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) changed += Pixel(start, x, y) != Pixel(quarter, x, y);
  EXPECT_GT(changed, 40);  // limbs swung and the body rose
}

TEST_F(SkeletonRenderTest, BlendModesFollowTheirFormulas) {
  auto* anim = Spawn("tests/data/blends.json", {0, 0, 0});
  anim->Advance(0);
  engine::Image img = RenderFrame();
  EXPECT_EQ(engine::RenderPipeline::lastFrame().batches, 4);  // a blend change breaks the batch
  const float c[3] = {70 / 255.f, 110 / 255.f, 220 / 255.f};  // the limb's inner colour
  const float a = 128 / 255.f, bg = 0.5f;
  struct Case {
    const char* name;
    int x;
    float (*mix)(float src, float a, float dst, float maxPremul);
  } cases[] = {
      {"normal", 32 - 24, [](float s, float a, float d, float) { return s * a + d * (1 - a); }},
      {"additive", 32 - 8, [](float s, float a, float d, float) { return d + s * a; }},
      {"multiply", 32 + 8, [](float s, float a, float d, float) { return d * (1 - a + s * a); }},
      {"screen", 32 + 24, [](float s, float a, float d, float m) { return s * a + d * (1 - m); }},
  };
  const float maxPremul = c[2] * a;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(NearRgb(Pixel(img, k.x, 32), k.mix(c[0], a, bg, maxPremul), k.mix(c[1], a, bg, maxPremul),
                        k.mix(c[2], a, bg, maxPremul)));
  }
}

TEST_F(SkeletonRenderTest, PremultipliedPagesDrawLikeStraightOnes) {
  auto* anim = Spawn("tests/data/blends.json", {0, 0, 0});
  anim->Advance(0);
  engine::Image straight = RenderFrame();
  // The same page premultiplied on the CPU, drawn with the premultiplied materials.
  const skeleton::AtlasPage* page = anim->mesh().batches[0].page;
  engine::Texture2D* src = anim->renderer().TextureOf(page);
  ASSERT_TRUE(src);
  auto pma = std::make_shared<engine::Texture2D>(src->width(), src->height());
  for (int y = 0; y < src->height(); ++y)
    for (int x = 0; x < src->width(); ++x) {
      engine::Color32 p = src->GetPixel32(x, y);
      auto m = [&](uint8_t v) { return uint8_t((v * p.a + 127) / 255); };
      pma->SetPixel32(x, y, {m(p.r), m(p.g), m(p.b), p.a});
    }
  pma->SetFilterMode(src->filterMode());
  anim->renderer().SetTexture(page, pma);
  anim->premultipliedAlpha = true;
  anim->Advance(0);
  engine::Image premul = RenderFrame();
  for (int x : {8, 24, 40, 56}) EXPECT_TRUE(Near(Pixel(straight, x, 32), Pixel(premul, x, 32), 2)) << x;
}

TEST_F(SkeletonRenderTest, WarmFramesReuseMeshArraysAndDisabledComponentsDrawNothing) {
  auto* anim = Spawn(kSkeletons + "sprout.json", {0, -28, 0});
  anim->SetAnimation(0, "walk", true);
  anim->Advance(0.1f);
  RenderFrame();
  ASSERT_EQ(anim->renderer().renderers().size(), 3u);
  const engine::Mesh* body = anim->renderer().renderers()[1]->mesh().get();
  ASSERT_TRUE(body);
  const void* data = body->vertices().data();
  const int vertices = body->vertexCount();
  for (int i = 0; i < 10; ++i) {
    anim->Advance(0.05f);
    RenderFrame();
  }
  EXPECT_EQ(body->vertices().data(), data);  // refilled in place
  EXPECT_EQ(body->vertexCount(), vertices);
  anim->SetEnabled(false);
  RenderFrame();
  EXPECT_EQ(engine::RenderPipeline::lastFrame().batches, 0);
}

TEST(SkeletonPages, PageNamesStayInTheAtlasFolder) {
  struct Case {
    const char* page;
    const char* expected;  // "" when refused
  } cases[] = {
      {"sprout.png", "dir/sprout.png"},
      {"pages/a.png", "dir/pages/a.png"},
      {"pages/../a.png", "dir/a.png"},
      {"../a.png", ""},
      {"pages/../../a.png", ""},
      {"/etc/passwd", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(skeleton::ResolvePagePath("dir/x.atlas", c.page), c.expected) << c.page;
}

TEST(SkeletonPages, MissingOrEscapingPagesAreNamedInTheError) {
  std::string err;
  auto atlas = skeleton::Atlas::Parse("\n../outside.png\nsize: 4,4\nr\n  xy: 0, 0\n  size: 4, 4\n", &err);
  ASSERT_TRUE(atlas) << err;
  skeleton::SkeletonRenderer r;
  EXPECT_FALSE(r.LoadPages(*atlas, "tests/data/x.atlas", &err));
  EXPECT_NE(err.find("../outside.png"), std::string::npos) << err;
  atlas = skeleton::Atlas::Parse("\nmissing.png\nsize: 4,4\nr\n  xy: 0, 0\n  size: 4, 4\n", &err);
  ASSERT_TRUE(atlas) << err;
  EXPECT_FALSE(r.LoadPages(*atlas, "tests/data/x.atlas", &err));
  EXPECT_NE(err.find("missing.png"), std::string::npos) << err;
}
