#pragma once
// A screen-space overlay canvas of 800 x 600 with a raycaster and an event
// system, helpers to build images and controls on it, and scripted pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

namespace uitest {

using namespace engine;

// Logs every event it receives as "name:Kind".
class Recorder : public Behaviour,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IInitializePotentialDragHandler,
                 public IBeginDragHandler,
                 public IDragHandler,
                 public IEndDragHandler,
                 public IDropHandler,
                 public IScrollHandler,
                 public ISelectHandler,
                 public IDeselectHandler,
                 public ISubmitHandler {
 public:
  std::vector<std::string>* log = nullptr;
  bool drags = true;  // off: the recorder ignores drag kinds (still implements them)
  void Put(const char* kind) { log->push_back(gameObject()->name() + ":" + kind); }
  void OnPointerEnter(PointerEventData&) override { Put("Enter"); }
  void OnPointerExit(PointerEventData&) override { Put("Exit"); }
  void OnPointerDown(PointerEventData&) override { Put("Down"); }
  void OnPointerUp(PointerEventData&) override { Put("Up"); }
  void OnPointerClick(PointerEventData&) override { Put("Click"); }
  void OnInitializePotentialDrag(PointerEventData&) override { Put("PotentialDrag"); }
  void OnBeginDrag(PointerEventData&) override { Put("BeginDrag"); }
  void OnDrag(PointerEventData&) override { Put("Drag"); }
  void OnEndDrag(PointerEventData&) override { Put("EndDrag"); }
  void OnDrop(PointerEventData&) override { Put("Drop"); }
  void OnScroll(PointerEventData&) override { Put("Scroll"); }
  void OnSelect(BaseEventData&) override { Put("Select"); }
  void OnDeselect(BaseEventData&) override { Put("Deselect"); }
  void OnSubmit(BaseEventData&) override { Put("Submit"); }
};

// Only pointer press and click: no drag handler, so presses are never dragged.
class ClickOnly : public Behaviour, public IPointerClickHandler, public IPointerDownHandler {
 public:
  std::vector<std::string>* log = nullptr;
  void OnPointerDown(PointerEventData&) override { log->push_back(gameObject()->name() + ":Down"); }
  void OnPointerClick(PointerEventData& e) override {
    log->push_back(gameObject()->name() + ":Click" + std::to_string(e.clickCount));
  }
};

class InteractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Reset();
    Log::SetConsoleEnabled(false);
    Log::AddListener([this](std::string_view t, std::string_view, LogType) { logs.emplace_back(t); });
    Engine::Reset();
    Screen::SetResolution(800, 600, false);
    GameObject* go = GameObject::Create("Canvas");
    go->AddComponent<RectTransform>();
    canvas = go->AddComponent<Canvas>();
    raycaster = go->AddComponent<GraphicRaycaster>();
    eventSystem = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  }
  void TearDown() override {
    Engine::Reset();
    Log::Reset();
  }
  void Step(int frames = 1, float dt = 1.0f / 60) {
    for (int i = 0; i < frames; ++i) Engine::Instance().Step(dt);
  }
  // An image rect centred at `center` (screen pixels when the parent is the canvas).
  GameObject* Box(const std::string& name, Vector2 center, Vector2 size, GameObject* parent = nullptr) {
    GameObject* go = GameObject::Create(name, parent ? parent : canvas->gameObject());
    auto* rt = go->AddComponent<RectTransform>();
    bool atCanvas = !parent;
    rt->SetAnchorMin(atCanvas ? Vector2(0, 0) : Vector2(0.5f, 0.5f));
    rt->SetAnchorMax(atCanvas ? Vector2(0, 0) : Vector2(0.5f, 0.5f));
    rt->SetAnchoredPosition(center);
    rt->SetSizeDelta(size);
    go->AddComponent<ui::Image>();
    return go;
  }
  Recorder* Record(GameObject* go) {
    auto* r = go->AddComponent<Recorder>();
    r->log = &events;
    return r;
  }
  // Mouse: moves and presses take effect on the next Step.
  void MouseTo(Vector2 p) { Input::SetMousePosition({p.x, p.y, 0}); }
  void Click(Vector2 p) {
    MouseTo(p);
    Step();
    Input::SetMouseButton(0, true);
    Step();
    Input::SetMouseButton(0, false);
    Step();
  }
  std::vector<std::string> Take() {
    auto out = std::move(events);
    events.clear();
    return out;
  }

  Canvas* canvas = nullptr;
  GraphicRaycaster* raycaster = nullptr;
  EventSystem* eventSystem = nullptr;
  std::vector<std::string> events;
  std::vector<std::string> logs;
};

using Events = std::vector<std::string>;

}  // namespace uitest
