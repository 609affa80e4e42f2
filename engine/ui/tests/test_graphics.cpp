// Meshes of images, canvas drawing (golden images), masks, batching and raycast filters.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Template.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/Renderer.h"
#include "engine/render/Graphics.h"
#include "engine/render/tests/RenderFixture.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"

using namespace engine;
using UiImage = engine::ui::Image;
using engine::ui::RawImage;

namespace {

std::shared_ptr<Texture2D> MakeTexture(int w, int h, Color32 (*fn)(int x, int y, int w, int h)) {
  auto t = std::make_shared<Texture2D>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->SetPixel32(x, y, fn(x, y, w, h));
  t->SetFilterMode(FilterMode::Point);
  t->Apply();
  return t;
}

// 16x16: a 4-pixel dark blue frame around a yellow centre.
std::shared_ptr<Sprite> FrameSprite() {
  auto t = MakeTexture(16, 16, [](int x, int y, int w, int h) {
    bool edge = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
    return edge ? Color32(20, 40, 160) : Color32(250, 220, 40);
  });
  return Sprite::Create(t, {0, 0, 16, 16}, {0.5f, 0.5f}, 100.0f, {4, 4, 4, 4});
}

// 8x8 checker of green and white 4-pixel squares.
std::shared_ptr<Texture2D> Checker() {
  return MakeTexture(8, 8, [](int x, int y, int, int) {
    return ((x / 4) + (y / 4)) % 2 ? Color32(255, 255, 255) : Color32(30, 160, 60);
  });
}

// 32x32 opaque disc on transparency.
std::shared_ptr<Sprite> Disc() {
  auto t = MakeTexture(32, 32, [](int x, int y, int w, int) {
    float dx = x + 0.5f - w / 2.0f, dy = y + 0.5f - w / 2.0f;
    return dx * dx + dy * dy <= 15.5f * 15.5f ? Color32(255, 255, 255, 255) : Color32(0, 0, 0, 0);
  });
  return Sprite::Create(t, {0, 0, 32, 32});
}

class UiRenderTest : public rendertest::RenderTest {
 protected:
  // An overlay canvas on a w x h screen with no camera at all.
  Canvas* MakeCanvas(int w, int h) {
    gfx::Device::Get()->ResizeBackBuffer(w, h);
    Screen::SetResolution(w, h, false);
    GameObject* go = GameObject::Create("Canvas");
    go->AddComponent<RectTransform>();
    return go->AddComponent<Canvas>();
  }
  template <class T = UiImage>
  T* Add(Transform* parent, Vector2 amin, Vector2 amax, Vector2 pos, Vector2 size, Color c = Color::white()) {
    GameObject* go = GameObject::Create("G", parent->gameObject());
    auto* rt = go->AddComponent<RectTransform>();
    rt->SetAnchorMin(amin);
    rt->SetAnchorMax(amax);
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
    T* g = go->AddComponent<T>();
    g->SetColor(c);
    return g;
  }
  template <class T = UiImage>
  T* At(Transform* parent, float x, float y, float w, float h, Color c = Color::white()) {
    // Placed by its bottom-left corner in a bottom-left anchored canvas.
    T* g = Add<T>(parent, {0, 0}, {0, 0}, {x + w / 2, y + h / 2}, {w, h}, c);
    return g;
  }
};

// Area covered by a mesh's triangles.
float MeshArea(const Graphic& g) {
  const auto& v = g.cachedVertices();
  const auto& i = g.cachedIndices();
  float a = 0;
  for (size_t k = 0; k + 2 < i.size(); k += 3) {
    Vector3 p = v[i[k]].position, q = v[i[k + 1]].position, r = v[i[k + 2]].position;
    a += std::fabs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
  }
  return a;
}

TEST_F(UiRenderTest, FilledImagesCoverTheirShareOfTheRect) {
  Canvas* c = MakeCanvas(64, 64);
  UiImage* img = At(c->transform(), 0, 0, 40, 40);
  img->SetType(UiImage::Type::Filled);
  VertexHelper vh;
  struct Case {
    UiImage::FillMethod method;
    int origin;
    bool clockwise;
    float amount, share;
  } cases[] = {
      {UiImage::FillMethod::Radial360, 0, true, 0.125f, 0.125f}, {UiImage::FillMethod::Radial360, 0, true, 0.25f, 0.25f},
      {UiImage::FillMethod::Radial360, 2, false, 0.5f, 0.5f},    {UiImage::FillMethod::Radial360, 1, true, 0.75f, 0.75f},
      {UiImage::FillMethod::Radial360, 3, true, 1.0f, 1.0f},     {UiImage::FillMethod::Radial360, 0, true, 0.0f, 0.0f},
      {UiImage::FillMethod::Radial90, 0, true, 0.5f, 0.5f},      {UiImage::FillMethod::Radial90, 2, false, 1.0f, 1.0f},
      {UiImage::FillMethod::Radial180, 1, true, 0.5f, 0.5f},     {UiImage::FillMethod::Horizontal, 1, true, 0.3f, 0.3f},
      {UiImage::FillMethod::Vertical, 0, true, 0.7f, 0.7f},
  };
  for (const Case& k : cases) {
    img->SetFillMethod(k.method);
    img->SetFillOrigin(k.origin);
    img->SetFillClockwise(k.clockwise);
    img->SetFillAmount(k.amount);
    img->Rebuild(vh);
    EXPECT_NEAR(MeshArea(*img), 1600 * k.share, 0.5f) << static_cast<int>(k.method) << " " << k.amount;
  }
  // Horizontal from the right keeps the right-hand part, with matching texture coordinates.
  img->SetFillMethod(UiImage::FillMethod::Horizontal);
  img->SetFillOrigin(1);
  img->SetFillAmount(0.25f);
  img->Rebuild(vh);
  EXPECT_NEAR(img->cachedVertices()[0].position.x, 10, 1e-3);
  EXPECT_NEAR(img->cachedVertices()[0].uv0.x, 0.75f, 1e-4);
}

TEST_F(UiRenderTest, SlicedBordersKeepTheirSizeAndShrinkWhenCramped) {
  Canvas* c = MakeCanvas(64, 64);
  UiImage* img = At(c->transform(), 0, 0, 100, 60);
  img->SetSprite(FrameSprite());
  img->SetType(UiImage::Type::Sliced);
  VertexHelper vh;
  img->Rebuild(vh);
  EXPECT_EQ(img->cachedIndices().size(), 9u * 6);
  std::set<float> xs;
  for (const UIVertex& v : img->cachedVertices()) xs.insert(v.position.x);
  EXPECT_EQ(xs, (std::set<float>{-50, -46, 46, 50}));
  img->SetFillCenter(false);
  img->Rebuild(vh);
  EXPECT_EQ(img->cachedIndices().size(), 8u * 6);
  // Narrower than both borders: they shrink in proportion and meet in the middle.
  img->rectTransform()->SetSizeDelta({6, 60});
  img->Rebuild(vh);
  xs.clear();
  for (const UIVertex& v : img->cachedVertices()) xs.insert(v.position.x);
  EXPECT_EQ(xs, (std::set<float>{-3, 0, 3}));
  // Preferred size is the borders' size; a simple image prefers the sprite's.
  EXPECT_FLOAT_EQ(img->preferredWidth(), 8);
  img->SetType(UiImage::Type::Simple);
  EXPECT_FLOAT_EQ(img->preferredWidth(), 16);
  img->SetNativeSize();
  EXPECT_TRUE(img->rectTransform()->sizeDelta() == Vector2(16, 16));
}

TEST_F(UiRenderTest, ImageTypesGolden) {
  Canvas* c = MakeCanvas(160, 120);
  Transform* t = c->transform();
  At(t, 4, 4, 30, 20, {0.9f, 0.2f, 0.2f, 1});  // plain colour
  UiImage* sliced = At(t, 40, 4, 60, 30);
  sliced->SetSprite(FrameSprite());
  sliced->SetType(UiImage::Type::Sliced);
  UiImage* hollow = At(t, 104, 4, 50, 30);
  hollow->SetSprite(FrameSprite());
  hollow->SetType(UiImage::Type::Sliced);
  hollow->SetFillCenter(false);
  UiImage* tiled = At(t, 4, 40, 30, 22);
  tiled->SetSprite(Sprite::Create(Checker(), {0, 0, 8, 8}));
  tiled->SetType(UiImage::Type::Tiled);
  UiImage* radial = At(t, 40, 40, 30, 30, {0.3f, 0.6f, 1, 1});
  radial->SetType(UiImage::Type::Filled);
  radial->SetFillAmount(0.6f);
  UiImage* bar = At(t, 76, 40, 40, 10, {1, 0.5f, 0, 1});
  bar->SetType(UiImage::Type::Filled);
  bar->SetFillMethod(UiImage::FillMethod::Horizontal);
  bar->SetFillAmount(0.5f);
  UiImage* aspect = At(t, 120, 40, 36, 20);
  aspect->SetSprite(FrameSprite());
  aspect->SetPreserveAspect(true);
  RawImage* raw = At<RawImage>(t, 4, 76, 40, 40);
  raw->SetTexture(Checker());
  raw->SetUvRect({0, 0, 2, 2});
  Checker()->SetWrapMode(WrapMode::Repeat);
  raw->texture()->SetWrapMode(WrapMode::Repeat);
  UiImage* half = At(t, 50, 76, 40, 40, {1, 1, 1, 0.5f});
  half->SetSprite(Disc());
  EXPECT_TRUE(rendertest::MatchesGolden("ui_images", RenderFrame()));
  // One shared material: a draw per run of one texture (white, three frames, two checkers, the disc).
  EXPECT_EQ(c->lastBatchCount(), 8);
}

TEST_F(UiRenderTest, MasksGolden) {
  Canvas* c = MakeCanvas(128, 64);
  Transform* t = c->transform();
  // A stencil mask in a disc shape over stripes; the mask graphic itself hidden.
  UiImage* disc = At(t, 4, 4, 56, 56);
  disc->SetSprite(Disc());
  disc->gameObject()->AddComponent<Mask>()->SetShowMaskGraphic(false);
  for (int i = 0; i < 7; ++i)
    At(disc->transform(), i * 8, -10, 4, 80, i % 2 ? Color(1, 0.3f, 0.3f, 1) : Color(0.3f, 1, 0.3f, 1));
  // A drawing after the mask is not clipped by it.
  At(t, 40, 40, 30, 20, {0.2f, 0.4f, 1, 1});
  // A rectangle clip: a wide bar cut to the 40x40 area.
  UiImage* area = At(t, 80, 12, 40, 40, {0.2f, 0.2f, 0.2f, 1});
  area->gameObject()->AddComponent<RectMask2D>();
  At(area->transform(), -40, 0, 200, 10, {1, 1, 0, 1});
  EXPECT_TRUE(rendertest::MatchesGolden("ui_masks", RenderFrame()));
  // Clipped-away children are culled from drawing but stay listed for raycasts.
  UiImage* gone = At(area->transform(), 200, 200, 10, 10);
  RenderFrame();
  EXPECT_TRUE(gone->canvasRendererCull());
  bool listed = false;
  for (const CanvasGraphicEntry& e : c->graphicsInOrder()) listed = listed || (e.graphic == gone && e.clipped);
  EXPECT_TRUE(listed);
}

TEST_F(UiRenderTest, CanvasScalerGoldenAtPhoneAndTabletSizes) {
  struct Size {
    int w, h;
    float scale;
  } sizes[] = {{1080, 1920, 1.0f}, {1125, 2436, std::pow(2.0f, 0.5f * std::log2(1125 / 1080.0f) + 0.5f * std::log2(2436 / 1920.0f))},
               {2048, 1536, std::pow(2.0f, 0.5f * std::log2(2048 / 1080.0f) + 0.5f * std::log2(1536 / 1920.0f))}};
  for (const Size& s : sizes) {
    Canvas* c = MakeCanvas(s.w, s.h);
    auto* scaler = c->gameObject()->AddComponent<CanvasScaler>();
    scaler->SetUiScaleMode(ScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({1080, 1920});
    scaler->SetMatchWidthOrHeight(0.5f);
    Transform* t = c->transform();
    Add(t, {0, 1}, {1, 1}, {0, -60}, {0, 120}, {0.2f, 0.3f, 0.6f, 1});       // top bar, full width
    Add(t, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {600, 400}, {0.9f, 0.9f, 0.9f, 1});  // centred dialog
    Add(t, {0, 0}, {0, 0}, {110, 110}, {200, 200}, {0.9f, 0.3f, 0.2f, 1});  // corner button
    Add(t, {1, 0}, {1, 0}, {-110, 110}, {200, 200}, {0.2f, 0.8f, 0.3f, 1});
    rendertest::RenderTest::RenderFrame();
    EXPECT_NEAR(c->scaleFactor(), s.scale, 1e-4);
    auto* rt = dynamic_cast<RectTransform*>(c->transform());
    EXPECT_NEAR(rt->rect().width * s.scale, s.w, 0.01);
    EXPECT_TRUE(rendertest::MatchesGolden("ui_scaler_" + std::to_string(s.w) + "x" + std::to_string(s.h),
                                          Graphics::CaptureScreen()));
    Object::DestroyImmediate(c->gameObject());
  }
}

TEST_F(UiRenderTest, CameraCanvasDrawsWithItsCameraAndNestedCanvasesSort) {
  Camera* cam = MakeCamera("Cam", 64, 64, 5, {0, 0, 0, 1});
  GameObject* go = GameObject::Create("Canvas");
  go->AddComponent<RectTransform>();
  auto* c = go->AddComponent<Canvas>();
  c->SetRenderMode(RenderMode::ScreenSpaceCamera);
  c->SetWorldCamera(cam);
  c->SetPlaneDistance(5);
  UiImage* back = Add(c->transform(), {0, 0}, {1, 1}, {0, 0}, {-32, -32}, {1, 0, 0, 1});  // centre 32x32
  // A nested canvas overriding sorting draws over a later sibling.
  GameObject* nestedGo = GameObject::Create("Nested", go);
  auto* nrt = nestedGo->AddComponent<RectTransform>();
  nrt->SetSizeDelta({16, 16});
  auto* nested = nestedGo->AddComponent<Canvas>();
  nested->SetOverrideSorting(true);
  nested->SetSortingOrder(5);
  Add(nrt, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0, 1, 1});
  Add(c->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {24, 24}, {0, 1, 0, 1});
  engine::Image img = RenderFrame();
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(img, 18, 18), 0xff0000ff));  // red edge
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(img, 22, 32), 0x00ff00ff));  // green ring
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(img, 32, 32), 0x0000ffff));  // blue on top
  EXPECT_EQ(c->eventCamera(), cam);
  EXPECT_EQ(nested->rootCanvas(), c);
  ASSERT_EQ(Canvas::sortedCanvases().size(), 2u);
  EXPECT_EQ(Canvas::sortedCanvases()[1], nested);
  (void)back;
  // The screen point of the centre maps back into the canvas rect.
  Vector2 local;
  ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(back->rectTransform(), {32, 32}, cam, &local));
  EXPECT_NEAR(local.x, 0, 1e-2);
  EXPECT_NEAR(local.y, 0, 1e-2);
}

TEST_F(UiRenderTest, RaycastsRespectGroupsMasksAndAlpha) {
  Canvas* c = MakeCanvas(100, 100);
  UiImage* outer = At(c->transform(), 0, 0, 100, 100);
  UiImage* button = At(outer->transform(), 10, 10, 30, 30);  // 10..40 on screen
  auto* group = outer->gameObject()->AddComponent<CanvasGroup>();
  Canvas::ForceUpdateCanvases();
  EXPECT_TRUE(button->Raycast({20, 20}, nullptr));
  EXPECT_FALSE(button->Raycast({50, 50}, nullptr));
  group->SetBlocksRaycasts(false);
  EXPECT_FALSE(button->Raycast({20, 20}, nullptr));
  // A group that ignores its parents restores hits below it.
  auto* inner = button->gameObject()->AddComponent<CanvasGroup>();
  inner->SetIgnoreParentGroups(true);
  EXPECT_TRUE(button->Raycast({20, 20}, nullptr));
  EXPECT_FALSE(CanvasGroup::AllowsRaycasts(outer->transform()));
  group->SetAlpha(0.5f);
  inner->SetAlpha(0.5f);
  EXPECT_FLOAT_EQ(CanvasGroup::GroupAlpha(button->transform()), 0.5f);
  // Outside a rect mask above: no hit.
  inner->SetIgnoreParentGroups(false);
  group->SetBlocksRaycasts(true);
  auto* clip = outer->gameObject()->AddComponent<RectMask2D>();
  clip->SetPadding({0, 0, 70, 70});  // keeps 0..30
  EXPECT_TRUE(button->Raycast({20, 20}, nullptr));
  EXPECT_FALSE(button->Raycast({35, 35}, nullptr));
  // Alpha hit testing on a disc: the corner is transparent.
  Object::DestroyImmediate(clip);
  button->SetSprite(Disc());
  button->SetAlphaHitTestMinimumThreshold(0.5f);
  EXPECT_TRUE(button->Raycast({25, 25}, nullptr));
  EXPECT_FALSE(button->Raycast({11, 11}, nullptr));
  // Drawing order lists the parent first.
  Canvas::ForceUpdateCanvases();
  ASSERT_EQ(c->graphicsInOrder().size(), 2u);
  EXPECT_EQ(c->graphicsInOrder()[0].graphic, outer);
  EXPECT_EQ(button->depth(), 1);
  EXPECT_NEAR(c->graphicsInOrder()[1].screenRect.x, 10, 1e-3);
}

TEST_F(UiRenderTest, CrossFadesAndGroupAlphaTintWithoutTouchingColor) {
  Canvas* c = MakeCanvas(32, 32);
  UiImage* img = At(c->transform(), 0, 0, 32, 32, {1, 1, 1, 1});
  rendertest::RenderTest::RenderFrame();
  img->CrossFadeColor({0, 0, 0, 1}, 0.5f, true, true);
  // Stepped at 1/60 s: 15 frames is half way, 30 reach the target and stop.
  for (int i = 0; i < 15; ++i) Engine::Instance().Step(1.0f / 60.0f);
  EXPECT_NEAR(img->tintColor().r, 0.5f, 0.04f);
  for (int i = 0; i < 16; ++i) Engine::Instance().Step(1.0f / 60.0f);
  EXPECT_FLOAT_EQ(img->tintColor().r, 0.0f);
  EXPECT_TRUE(img->color() == Color::white());
  img->CrossFadeColor({1, 1, 1, 1}, 0, true, true);
  auto* group = img->gameObject()->AddComponent<CanvasGroup>();
  group->SetAlpha(0.5f);
  engine::Image shot = RenderFrame();
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(shot, 16, 16), 0x808080ff, 2)) << std::hex << rendertest::Pixel(shot, 16, 16);
}

TEST_F(UiRenderTest, DemoScreenTemplateBuildsLaysOutAndDraws) {
  std::vector<std::string> errors;
  Log::AddListener([&](std::string_view t, std::string_view, LogType type) {
    if (type == LogType::Error || type == LogType::Exception) errors.emplace_back(t);
  });
  RenderAssets::SetRoot(std::string(HEARTH_SOURCE_DIR) + "/content/builtin");
  gfx::Device::Get()->ResizeBackBuffer(1080, 1920);
  Screen::SetResolution(1080, 1920, false);
  std::string error;
  GameObject* root =
      Template::LoadFile(std::string(HEARTH_SOURCE_DIR) + "/content/builtin/Scenes/UIDemo.json", nullptr, &error);
  ASSERT_NE(root, nullptr) << error;
  engine::Image shot = RenderFrame();
  EXPECT_TRUE(errors.empty()) << errors.front();
  auto* content = RectTransform::Of(root->transform()->Find("Canvas/Scroll/Viewport/Content"));
  ASSERT_NE(content, nullptr);
  // 30 cells in 4 columns: 8 rows of 180 with 20 between, 30 padding at each end.
  EXPECT_NEAR(content->rect().height, 8 * 180 + 7 * 20 + 60, 1e-3);
  EXPECT_TRUE(rendertest::MatchesGolden("ui_demo", shot));
  RenderAssets::ClearCache();
  Log::Reset();  // drops the listener holding `errors`
  Log::SetConsoleEnabled(false);
}

TEST_F(UiRenderTest, GraphicDestroyedAfterTheUpdateIsNotDrawn) {
  Canvas* c = MakeCanvas(16, 16);
  UiImage* a = At(c->transform(), 0, 0, 16, 16, {1, 0, 0, 1});
  // Its own material goes with it: the batches must not keep pointing at it.
  a->SetMaterial(std::make_shared<Material>(Graphic::defaultMaterial()->shader()));
  Canvas::ForceUpdateCanvases();
  Object::DestroyImmediate(a->gameObject());
  RenderPipeline::RenderAll();
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(Graphics::CaptureScreen(), 8, 8), 0x000000ff));
}

// Writes a colour into uv1 of every vertex, as colour-blend effects do.
class Uv1Effect : public BaseMeshEffect {
 public:
  void ModifyMesh(VertexHelper& vh) override {
    for (UIVertex& v : vh.vertices()) v.uv1 = {0, 1, 0, 1};
  }
};

TEST_F(UiRenderTest, ExtraShaderChannelsReachTheShaderWhenSwitchedOn) {
  ShaderDesc d;
  d.name = "Test/Uv1AsColor";
  d.vertexSource = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 a_uv1;
uniform mat4 _ViewProj;
uniform mat4 _ObjectToWorld;
out vec4 v_c;
void main() { v_c = a_uv1; gl_Position = _ViewProj * (_ObjectToWorld * vec4(a_position, 1.0)); })";
  d.fragmentSource = R"(#version 300 es
precision mediump float;
in vec4 v_c;
out vec4 fragColor;
void main() { fragColor = vec4(v_c.rgb, 1.0); })";
  ASSERT_NE(Shader::Register(d), nullptr);
  Canvas* c = MakeCanvas(16, 16);
  UiImage* img = At(c->transform(), 0, 0, 16, 16);
  img->SetMaterial(std::make_shared<Material>(Shader::Find("Test/Uv1AsColor")));
  img->gameObject()->AddComponent<Uv1Effect>();
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(RenderFrame(), 8, 8), 0x000000ff));  // channel off: the default 0
  c->SetAdditionalShaderChannels(kChannelTexCoord1);
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(RenderFrame(), 8, 8), 0x00ff00ff));
  // A triangle stream round trip keeps the effect's channel and drops a trailing partial triangle.
  VertexHelper vh;
  img->OnPopulateMesh(vh);
  std::vector<UIVertex> stream;
  vh.GetUIVertexStream(stream);
  ASSERT_EQ(stream.size(), 6u);
  stream.push_back(stream[0]);
  vh.AddUIVertexTriangleStream(stream);
  EXPECT_EQ(vh.currentVertCount(), 7);
  EXPECT_EQ(vh.currentIndexCount(), 6);
}

TEST_F(UiRenderTest, WorldSpaceCanvasKeepsItsTransformAndDrawsWithTheMainCamera) {
  Camera* cam = MakeCamera("Cam", 64, 64, 5, {0, 0, 0, 1});  // 10 world units across 64 pixels
  cam->gameObject()->SetTag("MainCamera");
  GameObject* go = GameObject::Create("WorldCanvas");
  auto* rt = go->AddComponent<RectTransform>();
  rt->SetSizeDelta({100, 100});
  rt->SetLocalScale({0.02f, 0.02f, 0.02f});  // 2 world units square at the origin
  auto* c = go->AddComponent<Canvas>();
  c->SetRenderMode(RenderMode::WorldSpace);
  Add(rt, {0, 0}, {1, 1}, {0, 0}, {0, 0}, {1, 1, 0, 1});
  engine::Image shot = RenderFrame();
  EXPECT_EQ(c->eventCamera(), cam);
  EXPECT_TRUE(rt->sizeDelta() == Vector2(100, 100));  // not resized to the screen
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(shot, 32, 32), 0xffff00ff));
  EXPECT_TRUE(rendertest::Near(rendertest::Pixel(shot, 32, 40), 0x000000ff));  // 1.25 units up: outside
}

}  // namespace

