// CS.Engine.Selectable, Button, Toggle, ToggleGroup, Slider, Scrollbar and
// ScrollRect, their enums and their events (onClick, onValueChanged).
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/engine/Enums.h"
#include "lib/luabind/engine/UIEvent_lua.h"

namespace {
using namespace engine;
using luabind::engine_bind::BindEnum;
using luabind::engine_bind::BindUIEvent;
using luabind::engine_bind::Checked;
using luabind::engine_bind::EventRef;
}  // namespace

LUABIND_REGISTER(EngineSelectable) {
  BindUIEvent<>("Engine.UI.UIEvent");
  BindUIEvent<bool>("Engine.UI.UIEventBool");
  BindUIEvent<float>("Engine.UI.UIEventFloat");
  BindUIEvent<Vector2>("Engine.UI.UIEventVector2");

  BindEnum<Selectable::Transition>("Engine.UI.Selectable.Transition",
                                   {{"None", Selectable::Transition::None},
                                    {"ColorTint", Selectable::Transition::ColorTint},
                                    {"SpriteSwap", Selectable::Transition::SpriteSwap},
                                    {"Animation", Selectable::Transition::Animation}});
  BindEnum<Selectable::SelectionState>("Engine.UI.Selectable.SelectionState",
                                       {{"Normal", Selectable::SelectionState::Normal},
                                        {"Highlighted", Selectable::SelectionState::Highlighted},
                                        {"Pressed", Selectable::SelectionState::Pressed},
                                        {"Selected", Selectable::SelectionState::Selected},
                                        {"Disabled", Selectable::SelectionState::Disabled}});

  luabind::Class<ColorBlock>("Engine.UI.ColorBlock")
      .Constructor<>()
      .Field<&ColorBlock::normalColor>("normalColor")
      .Field<&ColorBlock::highlightedColor>("highlightedColor")
      .Field<&ColorBlock::pressedColor>("pressedColor")
      .Field<&ColorBlock::selectedColor>("selectedColor")
      .Field<&ColorBlock::disabledColor>("disabledColor")
      .Field<&ColorBlock::colorMultiplier>("colorMultiplier")
      .Field<&ColorBlock::fadeDuration>("fadeDuration");

  luabind::Class<Selectable>("Engine.UI.Selectable")
      .Base<Behaviour>()
      .Property<&Selectable::interactable, &Selectable::SetInteractable>("interactable")
      .Property("transition", [](const Selectable& s) { return s.transition(); },
                [](Selectable& s, int64_t v) { s.SetTransition(Checked<Selectable::Transition>(v)); })
      .Property("colors", [](const Selectable& s) { return s.colors(); },
                [](Selectable& s, const ColorBlock& c) { s.SetColors(c); })
      .Property<&Selectable::targetGraphic, &Selectable::SetTargetGraphic>("targetGraphic")
      .Property("image", [](const Selectable& s) { return s.image(); })
      .Property("currentSelectionState", [](const Selectable& s) { return s.currentSelectionState(); })
      .Method<&Selectable::IsInteractable>("IsInteractable")
      .Method("Select", +[](Selectable& s) { s.Select(); })
      .Method<&Selectable::FindSelectableOnLeft>("FindSelectableOnLeft")
      .Method<&Selectable::FindSelectableOnRight>("FindSelectableOnRight")
      .Method<&Selectable::FindSelectableOnUp>("FindSelectableOnUp")
      .Method<&Selectable::FindSelectableOnDown>("FindSelectableOnDown");

  luabind::Class<Button>("Engine.UI.Button")
      .Base<Selectable>()
      .Property("onClick", [](const Button& b) { return EventRef<&Button::onClick>(const_cast<Button&>(b), "Button.onClick"); })
      .Method<&Button::Press>("Press");

  BindEnum<Toggle::ToggleTransition>("Engine.UI.Toggle.ToggleTransition",
                                     {{"None", Toggle::ToggleTransition::None}, {"Fade", Toggle::ToggleTransition::Fade}});
  luabind::Class<Toggle>("Engine.UI.Toggle")
      .Base<Selectable>()
      .Property<&Toggle::isOn, &Toggle::SetIsOn>("isOn")
      .Method<&Toggle::SetIsOnWithoutNotify>("SetIsOnWithoutNotify")
      .Property<&Toggle::group, &Toggle::SetGroup>("group")
      .Property<&Toggle::graphic, &Toggle::SetGraphic>("graphic")
      .Property("toggleTransition", [](const Toggle& t) { return t.toggleTransition(); },
                [](Toggle& t, int64_t v) { t.SetToggleTransition(Checked<Toggle::ToggleTransition>(v)); })
      .Property("onValueChanged", [](const Toggle& t) { return EventRef<&Toggle::onValueChanged>(const_cast<Toggle&>(t), "Toggle.onValueChanged"); });

  luabind::Class<ToggleGroup>("Engine.UI.ToggleGroup")
      .Base<Behaviour>()
      .Property<&ToggleGroup::allowSwitchOff, &ToggleGroup::SetAllowSwitchOff>("allowSwitchOff")
      .Method<&ToggleGroup::AnyTogglesOn>("AnyTogglesOn")
      .Method<&ToggleGroup::ActiveToggles>("ActiveToggles")
      .Method<&ToggleGroup::GetFirstActiveToggle>("GetFirstActiveToggle")
      .Method("SetAllTogglesOff", +[](ToggleGroup& g) { g.SetAllTogglesOff(true); })
      .Method("SetAllTogglesOff", +[](ToggleGroup& g, bool send) { g.SetAllTogglesOff(send); })
      .Method("NotifyToggleOn", +[](ToggleGroup& g, Toggle* t) { g.NotifyToggleOn(t, true); })
      .Method<&ToggleGroup::RegisterToggle>("RegisterToggle")
      .Method<&ToggleGroup::UnregisterToggle>("UnregisterToggle");

  BindEnum<Slider::Direction>("Engine.UI.Slider.Direction",
                              {{"LeftToRight", Slider::Direction::LeftToRight},
                               {"RightToLeft", Slider::Direction::RightToLeft},
                               {"BottomToTop", Slider::Direction::BottomToTop},
                               {"TopToBottom", Slider::Direction::TopToBottom}});
  luabind::Class<Slider>("Engine.UI.Slider")
      .Base<Selectable>()
      .Property<&Slider::value, &Slider::SetValue>("value")
      .Method<&Slider::SetValueWithoutNotify>("SetValueWithoutNotify")
      .Property<&Slider::normalizedValue, &Slider::SetNormalizedValue>("normalizedValue")
      .Property<&Slider::minValue, &Slider::SetMinValue>("minValue")
      .Property<&Slider::maxValue, &Slider::SetMaxValue>("maxValue")
      .Property<&Slider::wholeNumbers, &Slider::SetWholeNumbers>("wholeNumbers")
      .Property("direction", [](const Slider& s) { return s.direction(); },
                [](Slider& s, int64_t v) { s.SetDirection(Checked<Slider::Direction>(v)); })
      .Property<&Slider::fillRect, &Slider::SetFillRect>("fillRect")
      .Property<&Slider::handleRect, &Slider::SetHandleRect>("handleRect")
      .Property("onValueChanged", [](const Slider& s) { return EventRef<&Slider::onValueChanged>(const_cast<Slider&>(s), "Slider.onValueChanged"); });

  BindEnum<Scrollbar::Direction>("Engine.UI.Scrollbar.Direction",
                                 {{"LeftToRight", Scrollbar::Direction::LeftToRight},
                                  {"RightToLeft", Scrollbar::Direction::RightToLeft},
                                  {"BottomToTop", Scrollbar::Direction::BottomToTop},
                                  {"TopToBottom", Scrollbar::Direction::TopToBottom}});
  luabind::Class<Scrollbar>("Engine.UI.Scrollbar")
      .Base<Selectable>()
      .Property<&Scrollbar::value, &Scrollbar::SetValue>("value")
      .Method<&Scrollbar::SetValueWithoutNotify>("SetValueWithoutNotify")
      .Property<&Scrollbar::size, &Scrollbar::SetSize>("size")
      .Property<&Scrollbar::numberOfSteps, &Scrollbar::SetNumberOfSteps>("numberOfSteps")
      .Property("direction", [](const Scrollbar& s) { return s.direction(); },
                [](Scrollbar& s, int64_t v) { s.SetDirection(Checked<Scrollbar::Direction>(v)); })
      .Property<&Scrollbar::handleRect, &Scrollbar::SetHandleRect>("handleRect")
      .Property("onValueChanged",
                [](const Scrollbar& s) { return EventRef<&Scrollbar::onValueChanged>(const_cast<Scrollbar&>(s), "Scrollbar.onValueChanged"); });

  BindEnum<ScrollRect::MovementType>("Engine.UI.ScrollRect.MovementType",
                                     {{"Unrestricted", ScrollRect::MovementType::Unrestricted},
                                      {"Elastic", ScrollRect::MovementType::Elastic},
                                      {"Clamped", ScrollRect::MovementType::Clamped}});
  BindEnum<ScrollRect::ScrollbarVisibility>(
      "Engine.UI.ScrollRect.ScrollbarVisibility",
      {{"Permanent", ScrollRect::ScrollbarVisibility::Permanent},
       {"AutoHide", ScrollRect::ScrollbarVisibility::AutoHide},
       {"AutoHideAndExpandViewport", ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport}});
  luabind::Class<ScrollRect>("Engine.UI.ScrollRect")
      .Base<Behaviour>()
      .Property<&ScrollRect::content, &ScrollRect::SetContent>("content")
      .Property<&ScrollRect::viewport, &ScrollRect::SetViewport>("viewport")
      .Property<&ScrollRect::horizontal, &ScrollRect::SetHorizontal>("horizontal")
      .Property<&ScrollRect::vertical, &ScrollRect::SetVertical>("vertical")
      .Property("movementType", [](const ScrollRect& s) { return s.movementType(); },
                [](ScrollRect& s, int64_t v) { s.SetMovementType(Checked<ScrollRect::MovementType>(v)); })
      .Property<&ScrollRect::elasticity, &ScrollRect::SetElasticity>("elasticity")
      .Property<&ScrollRect::inertia, &ScrollRect::SetInertia>("inertia")
      .Property<&ScrollRect::decelerationRate, &ScrollRect::SetDecelerationRate>("decelerationRate")
      .Property<&ScrollRect::scrollSensitivity, &ScrollRect::SetScrollSensitivity>("scrollSensitivity")
      .Property<&ScrollRect::horizontalScrollbar, &ScrollRect::SetHorizontalScrollbar>("horizontalScrollbar")
      .Property<&ScrollRect::verticalScrollbar, &ScrollRect::SetVerticalScrollbar>("verticalScrollbar")
      .Property<&ScrollRect::velocity, &ScrollRect::SetVelocity>("velocity")
      .Property("normalizedPosition", [](const ScrollRect& s) { return const_cast<ScrollRect&>(s).normalizedPosition(); },
                [](ScrollRect& s, Vector2 v) { s.SetNormalizedPosition(v); })
      .Property("horizontalNormalizedPosition", [](const ScrollRect& s) { return const_cast<ScrollRect&>(s).horizontalNormalizedPosition(); },
                [](ScrollRect& s, float v) { s.SetHorizontalNormalizedPosition(v); })
      .Property("verticalNormalizedPosition", [](const ScrollRect& s) { return const_cast<ScrollRect&>(s).verticalNormalizedPosition(); },
                [](ScrollRect& s, float v) { s.SetVerticalNormalizedPosition(v); })
      .Property("dragging", [](const ScrollRect& s) { return s.dragging(); })
      .Method<&ScrollRect::StopMovement>("StopMovement")
      .Property("onValueChanged",
                [](const ScrollRect& s) { return EventRef<&ScrollRect::onValueChanged>(const_cast<ScrollRect&>(s), "ScrollRect.onValueChanged"); });
}
