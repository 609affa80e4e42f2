// Scenes rendered headless and compared with stored images, plus the pixel
// facts each image is about, so a wrong golden image cannot hide a fault.
#include <gtest/gtest.h>

#include "RenderFixture.h"
#include "engine/core/Transform.h"
#include "engine/render/GfxDevice.h"
#include "engine/render/Light2D.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/Renderer.h"

using namespace engine;
using namespace rendertest;

namespace {

std::shared_ptr<SpriteAtlas> LoadAtlas() {
  std::string err;
  auto a = SpriteAtlas::LoadFile("tests/data/atlas.json", &err);
  EXPECT_TRUE(a) << err;
  return a;
}

// A w x h texture of one colour, as a sprite of ppu 1 (1 pixel = 1 unit).
std::shared_ptr<Sprite> SolidSprite(int w, int h, Color32 c, Vector2 pivot = {0.5f, 0.5f}) {
  auto t = std::make_shared<Texture2D>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, c);
  return Sprite::Create(t, Rect(0, 0, float(w), float(h)), pivot, 1.0f);
}

SpriteRenderer* AddSprite(const std::string& name, std::shared_ptr<Sprite> s, Vector3 pos, int order = 0,
                          Color tint = Color::white()) {
  auto* go = GameObject::Create(name);
  go->transform()->SetPosition(pos);
  auto* r = go->AddComponent<SpriteRenderer>();
  r->SetSprite(std::move(s));
  r->SetSortingOrder(order);
  r->SetColor(tint);
  return r;
}

}  // namespace

using GoldenTest = RenderTest;

// Four atlas sprites placed at the same world point show their pivots: each
// sprite's pivot sits on the centre of the screen.
TEST_F(GoldenTest, AtlasSpritesHonourTheirPivots) {
  MakeCamera("cam", 64, 64, 2.0f);  // 4 world units = 64 px: 1 unit = 16 px
  auto atlas = LoadAtlas();
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->spriteCount(), 4);
  AddSprite("red", atlas->GetSprite("red"), {0, 0, 0});       // pivot bottom-left: up-right of centre
  AddSprite("green", atlas->GetSprite("green"), {0, 0, 0});   // pivot top-right: down-left of centre
  AddSprite("yellow", atlas->GetSprite("yellow"), {-1.5f, -2, 0});
  AddSprite("blue", atlas->GetSprite("blue"), {1.5f, -1.5f, 0});
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 40, 40), 0xff0000ffu);  // red quadrant up-right of centre
  EXPECT_EQ(Pixel(img, 24, 24), 0x00ff00ffu);  // green down-left
  EXPECT_EQ(Pixel(img, 8, 40), 0x000000ffu);   // nothing up-left
  EXPECT_TRUE(MatchesGolden("atlas_pivot", img));
}

TEST_F(GoldenTest, NineSliceKeepsCornersAndStretchesTheMiddle) {
  MakeCamera("cam", 64, 64, 32.0f);  // 1 unit = 1 px
  std::string err;
  auto tex = Texture2D::LoadFile("tests/data/panel.png", &err);
  ASSERT_TRUE(tex) << err;
  tex->SetFilterMode(FilterMode::Point);
  auto sprite = Sprite::Create(tex, Rect(0, 0, 12, 12), {0.5f, 0.5f}, 1.0f, {4, 4, 4, 4});
  auto* r = AddSprite("panel", sprite, {0, 0, 0});
  r->SetDrawMode(SpriteDrawMode::Sliced);
  r->SetSize({48, 32});
  Image img = RenderFrame();
  // Panel spans x 8..56, y 16..48. The red 2x2 corner dot stays 2x2 at the top-left.
  EXPECT_EQ(Pixel(img, 8, 47), 0xff0000ffu);
  EXPECT_EQ(Pixel(img, 9, 46), 0xff0000ffu);
  EXPECT_EQ(Pixel(img, 10, 47), 0x28285affu);  // border colour right after the dot
  EXPECT_EQ(Pixel(img, 11, 20), 0x28285affu);  // left border is 4 px wide at any height
  EXPECT_EQ(Pixel(img, 12, 20), 0xdcdcf0ffu);  // centre begins
  EXPECT_EQ(Pixel(img, 51, 20), 0xdcdcf0ffu);
  EXPECT_EQ(Pixel(img, 52, 20), 0x28285affu);
  EXPECT_EQ(Pixel(img, 7, 30), 0x000000ffu);   // outside
  EXPECT_TRUE(MatchesGolden("nine_slice", img));
}

// Sorting order decides what is on top, whatever the creation order; alpha
// blends over what was drawn before it.
TEST_F(GoldenTest, AlphaBlendingFollowsSortingOrder) {
  MakeCamera("cam", 64, 64, 32.0f, {1, 1, 1, 1});
  AddSprite("top", SolidSprite(24, 24, {0, 0, 255, 128}), {6, 6, 0}, 2);
  AddSprite("bottom", SolidSprite(24, 24, {255, 0, 0, 255}), {-6, -6, 0}, 0);
  AddSprite("middle", SolidSprite(24, 24, {0, 255, 0, 128}), {0, 0, 0}, 1);
  Image img = RenderFrame();
  // Centre: red, then green at 50%, then blue at 50% on top.
  uint32_t c = Pixel(img, 32, 32);
  EXPECT_TRUE(Near(c, 0x3f4080ffu, 3)) << std::hex << c;
  EXPECT_TRUE(Near(Pixel(img, 22, 22), 0x7f8000ffu, 3)) << std::hex << Pixel(img, 22, 22);  // red + green
  EXPECT_EQ(Pixel(img, 14, 14), 0xff0000ffu);                                               // red alone
  EXPECT_TRUE(MatchesGolden("alpha_order", img));
}

// Overlay cameras draw after their base camera on the same target, without
// clearing its colour, and only what their culling mask admits.
TEST_F(GoldenTest, CameraStackDrawsOverlayOverBase) {
  Camera* base = MakeCamera("base", 64, 64, 32.0f, {0.2f, 0.2f, 0.2f, 1});
  base->SetCullingMask(1 << 0);
  auto* ovGo = GameObject::Create("overlay");
  ovGo->transform()->SetPosition({0, 0, -10});
  auto* ov = ovGo->AddComponent<Camera>();
  ov->SetOrthographic(true);
  ov->SetOrthographicSize(8.0f);  // 16 units over its 32 px: zoomed in 2x
  ov->SetRenderType(CameraRenderType::Overlay);
  ov->SetCullingMask(1 << 5);
  ov->SetClearFlags(CameraClearFlags::Depth);
  ov->SetRect(Rect(0.5f, 0.5f, 0.5f, 0.5f));  // top-right quarter
  base->cameraStack().push_back(ov);
  AddSprite("world", SolidSprite(16, 16, {255, 128, 0, 255}), {0, 0, 0});
  auto* ui = AddSprite("ui", SolidSprite(8, 8, {0, 200, 255, 255}), {0, 0, 0});
  ui->gameObject()->SetLayer(5);
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 28, 28), 0xff8000ffu);  // base draws the world sprite at the centre
  EXPECT_EQ(Pixel(img, 48, 48), 0x00c8ffffu);  // overlay draws the UI sprite, 2x, in its quarter
  EXPECT_EQ(Pixel(img, 41, 48), 0x00c8ffffu);  // 8 units * 2 = 16 px wide around x = 48
  EXPECT_EQ(Pixel(img, 38, 48), 0x333333ffu);
  EXPECT_EQ(Pixel(img, 10, 50), 0x333333ffu);  // base background stays (overlay clears depth only)
  EXPECT_TRUE(MatchesGolden("camera_stack", img));
}

TEST_F(GoldenTest, RenderTextureAsTargetThenSampled) {
  Camera* main = MakeCamera("main", 64, 64, 32.0f, {0, 0, 0, 1});
  main->SetCullingMask(1 << 0);
  auto rt = std::make_shared<RenderTexture>(16, 16, 24);
  rt->SetFilterMode(FilterMode::Point);
  auto* offGo = GameObject::Create("offscreen");
  offGo->transform()->SetPosition({100, 0, -10});
  auto* off = offGo->AddComponent<Camera>();
  off->SetOrthographic(true);
  off->SetOrthographicSize(8.0f);
  off->SetClearFlags(CameraClearFlags::SolidColor);
  off->SetBackgroundColor({0, 0, 1, 1});
  off->SetCullingMask(1 << 3);
  off->SetTargetTexture(rt);
  off->SetDepth(10);  // a target-texture camera still draws before the screen
  auto* inner = AddSprite("inner", SolidSprite(8, 8, {255, 255, 0, 255}, {0, 0}), {100, 0, 0});
  inner->gameObject()->SetLayer(3);
  // The screen shows the render texture scaled 2x at the centre.
  auto shown = Sprite::Create(rt, Rect(0, 0, 16, 16), {0.5f, 0.5f}, 0.5f);
  AddSprite("shown", shown, {0, 0, 0});
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 20, 20), 0x0000ffffu);  // render texture background
  EXPECT_EQ(Pixel(img, 40, 40), 0xffff00ffu);  // yellow quarter, top-right of the texture
  EXPECT_EQ(Pixel(img, 4, 4), 0x000000ffu);
  Image back = rt->ReadBack();
  EXPECT_EQ(Pixel(back, 12, 12), 0xffff00ffu);
  EXPECT_EQ(Pixel(back, 3, 3), 0x0000ffffu);
  EXPECT_TRUE(MatchesGolden("render_texture", img));
}

TEST_F(GoldenTest, CustomShaderWithPropertiesAndKeyword) {
  MakeCamera("cam", 64, 64, 32.0f);
  ShaderDesc d;
  d.name = "Test/Stripes";
  d.vertexSource = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
uniform mat4 _ViewProj;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = _ViewProj * vec4(a_position, 1.0); }
)";
  d.fragmentSource = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
uniform vec4 _Tint;
uniform vec4 _Other;
uniform float _Count;
uniform sampler2D _Mask;
out vec4 fragColor;
void main() {
  float s = step(0.5, fract(v_uv.x * _Count));
  vec4 c = mix(_Tint, _Other, s) * texture(_Mask, v_uv);
#ifdef INVERT
  c.rgb = 1.0 - c.rgb;
#endif
  fragColor = c;
}
)";
  d.properties = {{"_Tint", ShaderPropertyType::Color, {1, 0, 0, 1}},
                  {"_Other", ShaderPropertyType::Color, {0, 0, 1, 1}},
                  {"_Count", ShaderPropertyType::Float, {2, 0, 0, 0}},
                  {"_Mask", ShaderPropertyType::Texture, {}}};
  Shader* sh = Shader::Register(d);
  ASSERT_TRUE(sh);
  auto plain = std::make_shared<Material>(sh);
  plain->SetFloat("_Count", 4);
  plain->SetColor("_Other", {0, 1, 0, 1});
  EXPECT_FLOAT_EQ(plain->GetFloat("_Count"), 4.0f);
  auto inverted = std::make_shared<Material>(sh);
  inverted->EnableKeyword("INVERT");
  auto* a = AddSprite("a", SolidSprite(64, 32, {255, 255, 255, 255}), {0, 16, 0});
  a->SetSharedMaterial(plain);
  auto* b = AddSprite("b", SolidSprite(64, 32, {255, 255, 255, 255}), {0, -16, 0});
  b->SetSharedMaterial(inverted);
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 4, 48), 0xff0000ffu);   // first of 4 stripes: _Tint
  EXPECT_EQ(Pixel(img, 12, 48), 0x00ff00ffu);  // second: the _Other set on the material
  EXPECT_EQ(Pixel(img, 8, 16), 0x00ffffffu);   // inverted red, 2 stripes (the default count)
  EXPECT_EQ(Pixel(img, 24, 16), 0xffff00ffu);  // inverted blue
  EXPECT_TRUE(MatchesGolden("custom_shader", img));
}

TEST_F(GoldenTest, Lights2DByLayer) {
  SortingLayer::SetLayers({"Default", "Background", "Characters"});
  MakeCamera("cam", 64, 64, 32.0f);
  auto white = SolidSprite(64, 32, {255, 255, 255, 255});
  auto* bg = AddSprite("bg", white, {0, 16, 0});
  bg->SetSortingLayerName("Background");
  bg->SetSharedMaterial(Material::defaultLit());
  auto* ch = AddSprite("ch", white, {0, -16, 0});
  ch->SetSortingLayerName("Characters");
  ch->SetSharedMaterial(Material::defaultLit());
  auto light = [](const std::string& n, Light2DType t, Vector3 p, Color c, float intensity) {
    auto* go = GameObject::Create(n);
    go->transform()->SetPosition(p);
    auto* l = go->AddComponent<Light2D>();
    l->SetLightType(t);
    l->SetColor(c);
    l->SetIntensity(intensity);
    return l;
  };
  light("ambient", Light2DType::Global, {}, {1, 1, 1, 1}, 0.2f);
  auto* point = light("point", Light2DType::Point, {-16, 16, 0}, {1, 0.5f, 0, 1}, 1.0f);
  point->SetPointLightInnerRadius(4);
  point->SetPointLightOuterRadius(12);
  point->SetTargetSortingLayers({"Background"});
  auto* spot = light("spot", Light2DType::Spot, {0, -32, 0}, {0, 0.8f, 1, 1}, 1.0f);
  spot->SetPointLightOuterRadius(30);
  spot->SetPointLightInnerAngle(20);
  spot->SetPointLightOuterAngle(60);
  spot->SetTargetSortingLayers({"Characters"});
  Image img = RenderFrame();
  EXPECT_TRUE(Near(Pixel(img, 16, 48), 0xffb333ffu, 3)) << std::hex << Pixel(img, 16, 48);  // point centre: ambient + light
  EXPECT_TRUE(Near(Pixel(img, 50, 48), 0x333333ffu, 1)) << std::hex << Pixel(img, 50, 48);  // ambient only
  EXPECT_TRUE(Near(Pixel(img, 16, 30), 0x333333ffu, 1)) << std::hex << Pixel(img, 16, 30);  // point does not reach Characters
  uint32_t inCone = Pixel(img, 32, 10), outCone = Pixel(img, 4, 4);
  EXPECT_GT((inCone >> 8) & 0xff, 0xc0u) << std::hex << inCone;  // blue from the spot along its up axis
  EXPECT_TRUE(Near(outCone, 0x333333ffu, 1)) << std::hex << outCone;
  EXPECT_TRUE(MatchesGolden("lights_2d", img));
  SortingLayer::SetLayers({"Default"});
}

// A mask writes the stencil without colour; a sprite testing the stencil shows only inside it.
TEST_F(GoldenTest, StencilMasksASprite) {
  MakeCamera("cam", 64, 64, 32.0f, {0, 0, 0, 1});
  auto circleTex = std::make_shared<Texture2D>(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      float dx = x - 15.5f, dy = y - 15.5f;
      circleTex->SetPixel32(x, y, {255, 255, 255, uint8_t(dx * dx + dy * dy < 14 * 14 ? 255 : 0)});
    }
  auto mask = std::make_shared<Material>(Shader::Find("Sprites/Mask"));
  auto* m = AddSprite("mask", Sprite::Create(circleTex, Rect(0, 0, 32, 32), {0.5f, 0.5f}, 0.5f), {0, 0, 0}, 0);
  m->SetSharedMaterial(mask);
  auto masked = std::make_shared<Material>(Shader::Find("Sprites/Default"));
  masked->renderState().stencil = {true, 1, 0xff, 0, CompareFunc::Equal, StencilOp::Keep, StencilOp::Keep, StencilOp::Keep};
  auto* s = AddSprite("content", SolidSprite(64, 64, {0, 255, 128, 255}), {0, 0, 0}, 1);
  s->SetSharedMaterial(masked);
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 32, 32), 0x00ff80ffu);  // inside the circle
  EXPECT_EQ(Pixel(img, 2, 2), 0x000000ffu);    // outside: the mask wrote no colour
  EXPECT_EQ(Pixel(img, 32, 60), 0x000000ffu);
  EXPECT_TRUE(MatchesGolden("stencil", img));
}

// A pass added to the pipeline runs after the stack on the full frame.
TEST_F(GoldenTest, AfterStackPassInvertsTheFrame) {
  MakeCamera("cam", 64, 64, 32.0f, {0, 0, 0, 1});
  AddSprite("s", SolidSprite(32, 32, {255, 0, 0, 255}), {0, 0, 0});
  ShaderDesc d;
  d.name = "Test/Invert";
  d.vertexSource = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_position.xy, 0.0, 1.0); }
)";
  d.fragmentSource = R"(#version 300 es
precision mediump float;
in vec2 v_uv;
uniform sampler2D _MainTex;
out vec4 fragColor;
void main() { vec4 c = texture(_MainTex, v_uv); fragColor = vec4(1.0 - c.rgb, 1.0); }
)";
  d.properties = {{"_MainTex", ShaderPropertyType::Texture, {}}};
  d.state.blend = BlendMode::Opaque;
  auto invert = std::make_shared<Material>(Shader::Register(d));
  int runs = 0;
  RenderPipeline::AddPass("invert", RenderPassEvent::AfterStack, 0, [&](RenderPassContext& ctx) {
    ++runs;
    ctx.Blit(ctx.CopyColor(), nullptr, invert.get());
  });
  Image img = RenderFrame();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Pixel(img, 32, 32), 0x00ffffffu);
  EXPECT_EQ(Pixel(img, 2, 2), 0xffffffffu);
}

// Consecutive sprites sharing material and texture make one draw call; each
// change of texture in sorted order starts another.
TEST_F(GoldenTest, BatchesFollowTextureChangesInSortedOrder) {
  MakeCamera("cam", 64, 64, 32.0f);
  auto atlas = LoadAtlas();
  auto other = SolidSprite(4, 4, {255, 255, 255, 255});
  for (int i = 0; i < 50; ++i) AddSprite("a" + std::to_string(i), atlas->GetSprite("red"), {float(i % 10), 0, 0}, 0);
  RenderFrame();
  EXPECT_EQ(RenderPipeline::lastFrame().batches, 1);
  EXPECT_EQ(RenderPipeline::lastFrame().renderers, 50);
  // Orders 1, 2, 3 alternate atlas / other / atlas: three batches.
  AddSprite("b", other, {0, 0, 0}, 2);
  AddSprite("c", atlas->GetSprite("green"), {0, 0, 0}, 3);
  RenderFrame();
  EXPECT_EQ(RenderPipeline::lastFrame().batches, 3);
}

TEST_F(GoldenTest, NoCameraClearsToBlackAndEmptySceneDrawsNothing) {
  gfx::Device::Get()->ResizeBackBuffer(8, 8);
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 4, 4), 0x000000ffu);
  EXPECT_EQ(RenderPipeline::lastFrame().cameras, 0);
}

// A mesh renderer draws its mesh with its transform; a dynamic mesh shows
// each change on the next frame; indices past the vertices are refused.
TEST_F(GoldenTest, MeshRendererDrawsAndUpdatesADynamicMesh) {
  MakeCamera("cam", 64, 64, 32.0f);
  auto mesh = std::make_shared<Mesh>();
  mesh->MarkDynamic();
  mesh->SetVertices({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}});
  mesh->SetColors({{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}});
  EXPECT_FALSE(mesh->SetTriangles({0, 1, 7}));
  ASSERT_TRUE(mesh->SetTriangles({0, 1, 2, 0, 2, 3}));
  auto* go = GameObject::Create("mesh");
  go->transform()->SetPosition({16, 0, 0});
  auto* mr = go->AddComponent<MeshRenderer>();
  mr->SetMesh(mesh);
  Image img = RenderFrame();
  EXPECT_EQ(Pixel(img, 48, 32), 0xff0000ffu);  // centred 16 units right
  EXPECT_EQ(Pixel(img, 32, 32), 0x000000ffu);
  mesh->SetColors({{0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255}});
  img = RenderFrame();
  EXPECT_EQ(Pixel(img, 48, 32), 0x0000ffffu);
  // Vertices removed under existing triangles: nothing is drawn rather than reading past the buffer.
  mesh->SetVertices({{0, 0, 0}});
  img = RenderFrame();
  EXPECT_EQ(Pixel(img, 48, 32), 0x000000ffu);
}
