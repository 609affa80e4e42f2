// Scene objects with 2D colliders receive pointer events through a camera's
// Physics2DRaycaster; UI on an overlay canvas is hit before them.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/physics2d/Physics2DRaycaster.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

#include <cmath>

using namespace engine;

namespace {

class Tap : public Behaviour, public IPointerClickHandler {
 public:
  std::vector<std::string>* log = nullptr;
  void OnPointerClick(PointerEventData& e) override {
    log->push_back(gameObject()->name() + "@" + std::to_string(static_cast<int>(std::round(e.pointerCurrentRaycast.worldPosition.x))));
  }
};

class ScenePointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Reset();
    Log::SetConsoleEnabled(false);
    Engine::Reset();
    Physics2D::Reset();
    Screen::SetResolution(800, 600, false);
    GameObject* camGo = GameObject::Create("Main Camera");
    camGo->SetTag("MainCamera");
    camGo->transform()->SetPosition({0, 0, -10});
    cam = camGo->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(3);  // 6 units tall: 100 px per unit
    raycaster = camGo->AddComponent<Physics2DRaycaster>();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  }
  void TearDown() override {
    Engine::Reset();
    Log::Reset();
  }
  GameObject* Thing(const std::string& name, Vector2 at, int order) {
    GameObject* go = GameObject::Create(name);
    go->transform()->SetPosition({at.x, at.y, 0});
    go->AddComponent<BoxCollider2D>()->SetSize({2, 2});
    go->AddComponent<SpriteRenderer>()->SetSortingOrder(order);
    go->AddComponent<Tap>()->log = &taps;
    return go;
  }
  void TapAt(Vector2 screen) {
    Input::TouchDown(0, screen);
    Engine::Instance().Step(1.0f / 60);
    Input::TouchUp(0, screen);
    Engine::Instance().Step(1.0f / 60);
  }
  Camera* cam = nullptr;
  Physics2DRaycaster* raycaster = nullptr;
  std::vector<std::string> taps;
};

TEST_F(ScenePointerTest, TapsReachTheTopmostColliderUnlessUiCoversIt) {
  Thing("sofa", {1, 0}, 0);
  Thing("cat", {2, 0}, 5);  // overlaps the sofa from x 1 to 2, drawn above it
  Engine::Instance().Step(1.0f / 60);
  TapAt({400 + 50, 300});   // world x 0.5: the sofa only
  TapAt({400 + 150, 300});  // world x 1.5: both, the cat is on top
  TapAt({400 + 350, 300});  // world x 3.5: nothing
  EXPECT_EQ(taps, (std::vector<std::string>{"sofa@1", "cat@2"}));

  // Layers outside the event mask are not hit.
  taps.clear();
  raycaster->SetEventMask(~1);
  TapAt({400 + 50, 300});
  EXPECT_TRUE(taps.empty());
  raycaster->SetEventMask(-1);

  // An overlay canvas image over the same spot takes the tap.
  GameObject* ui = GameObject::Create("Canvas");
  ui->AddComponent<RectTransform>();
  ui->AddComponent<Canvas>();
  ui->AddComponent<GraphicRaycaster>();
  GameObject* panel = GameObject::Create("panel", ui);
  auto* rt = panel->AddComponent<RectTransform>();
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  rt->SetAnchoredPosition({450, 300});
  rt->SetSizeDelta({40, 40});
  panel->AddComponent<ui::Image>();
  panel->AddComponent<Tap>()->log = &taps;
  Engine::Instance().Step(1.0f / 60);
  TapAt({450, 300});
  TapAt({550, 300});
  EXPECT_EQ(taps, (std::vector<std::string>{"panel@450", "cat@2"}));
  EXPECT_EQ(EventSystem::current()->IsPointerOverGameObject(0), false);  // the finger has lifted
}

}  // namespace
