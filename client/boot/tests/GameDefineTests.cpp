#include "client/boot/GameEntry.h"

#include "BootTestFixture.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"

namespace hearth::testing {
namespace {

using GameDefineTest = BootTest;

TEST_F(GameDefineTest, MatchWeightFollowsTheScreenShape) {
  struct Case {
    int w, h;
    float weight;
  } cases[] = {{57, 100, 1.0f}, {1080, 1920, 0.0f}, {1920, 1080, 1.0f}, {56, 100, 0.0f}, {1170, 2532, 0.0f}};
  engine::GameObject* canvas = GameDefine::UICanvas();
  ASSERT_NE(canvas, nullptr);
  auto* scaler = canvas->GetComponent<engine::CanvasScaler>();
  ASSERT_NE(scaler, nullptr);
  for (const auto& c : cases) {
    engine::Screen::SetResolution(c.w, c.h, false);
    scaler->SetMatchWidthOrHeight(0.5f);
    GameEntry::AdjustMatchWidthOrHeight(canvas);
    EXPECT_EQ(scaler->matchWidthOrHeight(), c.weight) << c.w << "x" << c.h;
  }
}

TEST_F(GameDefineTest, CanvasWithoutScalerIsReportedNotCrashed) {
  engine::GameObject* plain = engine::GameObject::Create("Plain");
  GameEntry::AdjustMatchWidthOrHeight(plain);
  GameEntry::AdjustMatchWidthOrHeight(nullptr);
  EXPECT_EQ(CountLogs("has no CanvasScaler"), 1);
}

TEST_F(GameDefineTest, UICanvasFromTemplateIsWiredToTheStackedCamera) {
  GameDefine::Init();
  engine::GameObject* rig = engine::GameObject::Find("Cameras");
  ASSERT_NE(rig, nullptr);
  engine::Camera* main = engine::Camera::main();
  ASSERT_NE(main, nullptr);
  ASSERT_FALSE(main->cameraStack().empty());

  engine::GameObject* canvasGo = GameDefine::UICanvas();
  ASSERT_NE(canvasGo, nullptr);
  EXPECT_EQ(canvasGo->name(), "UICanvas");
  auto* canvas = canvasGo->GetComponent<engine::Canvas>();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->worldCamera(), main->cameraStack().front().Get());
  EXPECT_EQ(canvas->sortingLayerName(), "UI");
  EXPECT_NE(canvasGo->transform()->Find("UIContent/NotchFit"), nullptr);
  EXPECT_EQ(GameDefine::UICanvas(), canvasGo);  // cached

  // Both live across scene loads.
  engine::SceneManager::LoadScene("Next");
  EXPECT_EQ(engine::GameObject::Find("Cameras"), rig);
  EXPECT_EQ(GameDefine::UICanvas(), canvasGo);
}

TEST_F(GameDefineTest, ExistingSceneCanvasIsUsedUntouched) {
  engine::GameObject* existing = engine::GameObject::Create("UICanvas");
  auto* canvas = existing->AddComponent<engine::Canvas>();
  canvas->SetSortingLayerName("Default");
  EXPECT_EQ(GameDefine::UICanvas(), existing);
  EXPECT_EQ(canvas->sortingLayerName(), "Default");
  EXPECT_EQ(engine::SceneManager::GetActiveScene()->rootCount(), 1);
}

TEST_F(GameDefineTest, LanguageLookupMatchesFullNamesBySubstring) {
  struct Case {
    const char* system;
    const char* simple;
    const char* full;
  } cases[] = {{"ChineseSimplified", "cn", "ChineseSimplified"},
               {"Chinese", "cn", "ChineseSimplified"},
               {"English", "cn", "ChineseSimplified"},
               {"Unknown", "cn", "ChineseSimplified"}};
  for (const auto& c : cases) {
    engine::ApplicationOptions o;
    o.dataPath = (m_root / "data").string();
    o.persistentDataPath = (m_root / "writable").string();
    o.systemLanguage = c.system;
    engine::Application::Configure(o);
    EXPECT_EQ(GameDefine::SimpleLanguage(), c.simple) << c.system;
    EXPECT_EQ(GameDefine::FullLanguage(), c.full) << c.system;
  }
}

TEST_F(GameDefineTest, CdnListFollowsDebugMode) {
  EXPECT_EQ(&GameDefine::CDN(), &GameDefine::arrPubCDN());
  ASSERT_EQ(GameDefine::arrDevCDN().size(), 1u);
  ASSERT_EQ(GameDefine::arrPubCDN().size(), 1u);
  EXPECT_EQ(GameDefine::GATEWAY_URL_DEV.back(), '/');
}

}  // namespace
}  // namespace hearth::testing
