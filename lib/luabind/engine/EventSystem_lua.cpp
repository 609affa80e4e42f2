// CS.Engine.EventSystem, PointerEventData, RaycastResult, GraphicRaycaster,
// ExecuteEvents and the event kinds (EventTriggerType).
#include "engine/render/Camera.h"
#include "engine/ui/BaseRaycaster.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/GraphicRaycaster.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"
#include "lib/luabind/engine/UIEvent_lua.h"

namespace {
using namespace engine;
using luabind::engine_bind::Checked;

PointerEventData MakeData(EventSystem* es) { return PointerEventData(es ? es : EventSystem::current()); }
}  // namespace

LUABIND_REGISTER(EngineEventSystem) {
  using luabind::engine_bind::BindEnum;
  BindEnum<EventTriggerType>("Engine.UI.EventTriggerType",
                             {{"PointerEnter", EventTriggerType::PointerEnter}, {"PointerExit", EventTriggerType::PointerExit},
                              {"PointerDown", EventTriggerType::PointerDown}, {"PointerUp", EventTriggerType::PointerUp},
                              {"PointerClick", EventTriggerType::PointerClick}, {"Drag", EventTriggerType::Drag},
                              {"Drop", EventTriggerType::Drop}, {"Scroll", EventTriggerType::Scroll},
                              {"UpdateSelected", EventTriggerType::UpdateSelected}, {"Select", EventTriggerType::Select},
                              {"Deselect", EventTriggerType::Deselect}, {"Move", EventTriggerType::Move},
                              {"InitializePotentialDrag", EventTriggerType::InitializePotentialDrag},
                              {"BeginDrag", EventTriggerType::BeginDrag}, {"EndDrag", EventTriggerType::EndDrag},
                              {"Submit", EventTriggerType::Submit}, {"Cancel", EventTriggerType::Cancel}});

  luabind::Class<RaycastResult>("Engine.UI.RaycastResult")
      .Property("gameObject", [](const RaycastResult& r) { return r.gameObject(); })
      .Property("module", [](const RaycastResult& r) { return r.module.Get(); })
      .Property("isValid", [](const RaycastResult& r) { return r.isValid(); })
      .Field<&RaycastResult::distance>("distance")
      .Field<&RaycastResult::depth>("depth")
      .Field<&RaycastResult::sortingLayer>("sortingLayer")
      .Field<&RaycastResult::sortingOrder>("sortingOrder")
      .Field<&RaycastResult::worldPosition>("worldPosition")
      .Field<&RaycastResult::screenPosition>("screenPosition");

  luabind::Class<PointerEventData>("Engine.UI.PointerEventData")
      .Constructor(+[]() { return MakeData(nullptr); })
      .Field<&PointerEventData::pointerId>("pointerId")
      .Field<&PointerEventData::position>("position")
      .Field<&PointerEventData::delta>("delta")
      .Field<&PointerEventData::pressPosition>("pressPosition")
      .Field<&PointerEventData::scrollDelta>("scrollDelta")
      .Field<&PointerEventData::clickCount>("clickCount")
      .Field<&PointerEventData::clickTime>("clickTime")
      .Field<&PointerEventData::dragging>("dragging")
      .Field<&PointerEventData::eligibleForClick>("eligibleForClick")
      .Field<&PointerEventData::useDragThreshold>("useDragThreshold")
      .Property("button", [](const PointerEventData& e) { return static_cast<int>(e.button); })
      .Property("pointerEnter", [](const PointerEventData& e) { return e.pointerEnter(); })
      .Property("pointerPress", [](const PointerEventData& e) { return e.pointerPress(); })
      .Property("rawPointerPress", [](const PointerEventData& e) { return e.rawPointerPress(); })
      .Property("pointerDrag", [](const PointerEventData& e) { return e.pointerDrag(); })
      .Property("pointerCurrentRaycast", [](const PointerEventData& e) { return e.pointerCurrentRaycast; })
      .Property("pointerPressRaycast", [](const PointerEventData& e) { return e.pointerPressRaycast; })
      .Property("enterEventCamera", [](const PointerEventData& e) { return e.enterEventCamera(); })
      .Property("pressEventCamera", [](const PointerEventData& e) { return e.pressEventCamera(); })
      .Property("used", [](const PointerEventData& e) { return e.used(); })
      .Method("Use", +[](PointerEventData& e) { e.Use(); })
      .Method("IsPointerMoving", +[](const PointerEventData& e) { return e.IsPointerMoving(); })
      .Method("IsScrolling", +[](const PointerEventData& e) { return e.IsScrolling(); });

  luabind::Class<EventSystem>("Engine.UI.EventSystem")
      .Base<Behaviour>()
      .StaticProperty<&EventSystem::current>("current")
      .Property("currentSelectedGameObject", [](const EventSystem& es) { return es.currentSelectedGameObject(); })
      .Property("firstSelectedGameObject", [](const EventSystem& es) { return es.firstSelectedGameObject(); },
                [](EventSystem& es, GameObject* go) { es.SetFirstSelectedGameObject(go); })
      .Property("pixelDragThreshold", [](const EventSystem& es) { return es.pixelDragThreshold(); },
                [](EventSystem& es, int px) { es.SetPixelDragThreshold(px); })
      .Property("sendNavigationEvents", [](const EventSystem& es) { return es.sendNavigationEvents(); },
                [](EventSystem& es, bool v) { es.SetSendNavigationEvents(v); })
      .Property("alreadySelecting", [](const EventSystem& es) { return es.alreadySelecting(); })
      .Method("SetSelectedGameObject", +[](EventSystem& es, GameObject* go) { es.SetSelectedGameObject(go); })
      .Method("IsPointerOverGameObject", +[](const EventSystem& es) { return es.IsPointerOverGameObject(); })
      .Method("IsPointerOverGameObject", +[](const EventSystem& es, int id) { return es.IsPointerOverGameObject(id); })
      // A list of hits at a screen point, topmost first.
      .Method("RaycastAll", +[](EventSystem& es, Vector2 position) {
        PointerEventData d(&es);
        d.position = position;
        std::vector<RaycastResult> hits;
        es.RaycastAll(d, hits);
        return hits;
      })
      .Method("RaycastAll", +[](EventSystem& es, const PointerEventData& d) {
        std::vector<RaycastResult> hits;
        es.RaycastAll(d, hits);
        return hits;
      });

  luabind::Class<BaseRaycaster>("Engine.UI.BaseRaycaster")
      .Base<Behaviour>()
      .Property("eventCamera", [](const BaseRaycaster& r) { return r.eventCamera(); })
      .Property("sortOrderPriority", [](const BaseRaycaster& r) { return r.sortOrderPriority(); })
      .Property("renderOrderPriority", [](const BaseRaycaster& r) { return r.renderOrderPriority(); })
      .Method("Raycast", +[](BaseRaycaster& r, const PointerEventData& d) {
        std::vector<RaycastResult> hits;
        r.Raycast(d, hits);
        std::stable_sort(hits.begin(), hits.end(), &EventSystem::RaycastComparer);
        return hits;
      });

  luabind::Class<GraphicRaycaster>("Engine.UI.GraphicRaycaster")
      .Base<BaseRaycaster>()
      .Property("ignoreReversedGraphics", [](const GraphicRaycaster& r) { return r.ignoreReversedGraphics(); },
                [](GraphicRaycaster& r, bool v) { r.SetIgnoreReversedGraphics(v); });

  // ExecuteEvents.Execute(go, data, kind): runs the handlers of that kind on go (true when there were some).
  luabind::Class<ExecuteEvents>("Engine.UI.ExecuteEvents")
      .StaticMethod("Execute", +[](GameObject* go, PointerEventData& d, int64_t kind) {
        return ExecuteEvents::Execute(go, d, Checked<EventTriggerType>(kind));
      })
      .StaticMethod("ExecuteHierarchy", +[](GameObject* go, PointerEventData& d, int64_t kind) {
        return ExecuteEvents::ExecuteHierarchy(go, d, Checked<EventTriggerType>(kind));
      })
      .StaticMethod("GetEventHandler", +[](GameObject* go, int64_t kind) {
        return ExecuteEvents::GetEventHandler(go, Checked<EventTriggerType>(kind));
      });
}
