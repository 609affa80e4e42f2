#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectTransform.h"

using namespace engine;
using nlohmann::json;

namespace {

class UiTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Reset();
    Log::SetConsoleEnabled(false);
    Log::AddListener([this](std::string_view t, std::string_view, LogType) { logs.emplace_back(t); });
    Engine::Reset();
  }
  void TearDown() override {
    Engine::Reset();
    Log::Reset();
  }
  std::vector<std::string> logs;
};

TEST_F(UiTypesTest, CameraRigTemplateWithStackCanvasAndScaler) {
  json t = json::parse(R"({
    "name": "Rig",
    "children": [
      {"name": "Main Camera", "tag": "MainCamera",
       "components": [{"type": "Camera", "fields": {"depth": 0, "orthographic": true, "orthographicSize": 6.4,
                       "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "renderType": "Base",
                       "cameraStack": ["Main Camera/UICamera"]}}],
       "children": [{"name": "UICamera",
                     "components": [{"type": "Camera", "fields": {"renderType": 1, "cullingMask": 32}}]}]},
      {"name": "Canvas",
       "rectTransform": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
       "components": [
         {"type": "Canvas", "fields": {"renderMode": "ScreenSpaceCamera",
                                       "worldCamera": "Main Camera/UICamera", "sortingOrder": 3}},
         {"type": "CanvasScaler", "fields": {"uiScaleMode": "ScaleWithScreenSize",
                                             "referenceResolution": [1080, 1920], "matchWidthOrHeight": 1}}]}
    ]})");
  std::string error;
  GameObject* rig = Template::Instantiate(t, nullptr, &error);
  ASSERT_NE(rig, nullptr) << error;
  EXPECT_TRUE(logs.empty()) << logs.front();
  Camera* main = Camera::main();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->gameObject()->name(), "Main Camera");
  EXPECT_TRUE(main->orthographic());
  EXPECT_FLOAT_EQ(main->orthographicSize(), 6.4f);
  EXPECT_EQ(main->clearFlags(), CameraClearFlags::SolidColor);
  Camera* ui = rig->transform()->Find("Main Camera/UICamera")->gameObject()->GetComponent<Camera>();
  ASSERT_EQ(main->cameraStack().size(), 1u);
  EXPECT_EQ(main->cameraStack()[0].Get(), ui);
  EXPECT_EQ(ui->renderType(), CameraRenderType::Overlay);
  EXPECT_EQ(ui->cullingMask(), 32);
  EXPECT_EQ(Camera::allCamerasCount(), 2);

  GameObject* canvasGo = rig->transform()->Find("Canvas")->gameObject();
  auto* rt = dynamic_cast<RectTransform*>(canvasGo->transform());
  ASSERT_NE(rt, nullptr);
  EXPECT_TRUE(rt->anchorMax() == Vector2(1, 1));
  auto* canvas = canvasGo->GetComponent<Canvas>();
  EXPECT_EQ(canvas->renderMode(), RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->worldCamera(), ui);
  EXPECT_EQ(canvas->sortingOrder(), 3);
  auto* scaler = canvasGo->GetComponent<CanvasScaler>();
  EXPECT_FLOAT_EQ(scaler->ComputeScale({1080, 1920}), 1.0f);
  EXPECT_FLOAT_EQ(scaler->ComputeScale({2160, 3840}), 2.0f);

  // A copy keeps the stack and the canvas camera pointing into the copy.
  GameObject* copy = GameObject::Instantiate(rig);
  Camera* copyMain = copy->transform()->Find("Main Camera")->gameObject()->GetComponent<Camera>();
  Camera* copyUi = copy->transform()->Find("Main Camera/UICamera")->gameObject()->GetComponent<Camera>();
  EXPECT_EQ(copyMain->cameraStack()[0].Get(), copyUi);
  EXPECT_EQ(copy->transform()->Find("Canvas")->gameObject()->GetComponent<Canvas>()->worldCamera(), copyUi);
  EXPECT_NE(dynamic_cast<RectTransform*>(copy->transform()->Find("Canvas")), nullptr);

  main->SetEnabled(false);
  EXPECT_EQ(Camera::main(), copyMain);  // the next enabled camera tagged MainCamera
  Object::DestroyImmediate(copy);
  EXPECT_EQ(Camera::main(), nullptr);
  EXPECT_EQ(Camera::allCamerasCount(), 1);
}

TEST_F(UiTypesTest, RectTransformGeometry) {
  GameObject* root = GameObject::Create("Root");
  auto* parent = root->AddComponent<RectTransform>();
  EXPECT_EQ(root->transform(), parent);  // replaced the plain transform
  parent->SetRootSize({800, 600});
  parent->SetAnchorMin({0, 0});
  parent->SetAnchorMax({1, 1});
  parent->SetSizeDelta({0, 0});
  EXPECT_TRUE(parent->rect() == Rect(-400, -300, 800, 600));
  GameObject* child = GameObject::Create("Child", root);
  auto* rt = child->AddComponent<RectTransform>();
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetPivot({0, 0});
  rt->SetSizeDelta({100, 50});
  rt->SetAnchoredPosition({10, 20});
  // Bottom-left anchored: local position is the parent's corner plus the offset.
  EXPECT_TRUE(rt->localPosition() == Vector3(-390, -280, 0));
  EXPECT_TRUE(rt->offsetMin() == Vector2(10, 20));
  EXPECT_TRUE(rt->offsetMax() == Vector2(110, 70));
  rt->SetOffsetMax({210, 70});
  EXPECT_TRUE(rt->sizeDelta() == Vector2(200, 50));
  EXPECT_TRUE(rt->offsetMin() == Vector2(10, 20));
}

}  // namespace
