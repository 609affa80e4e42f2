#pragma once
// Template forms shared by the selectable controls: colour blocks, sprite
// states and navigation, and the fields every selectable has.
#include <nlohmann/json.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"

namespace engine::ui_detail {

bool ReadColorBlock(const nlohmann::json& j, ColorBlock& out);
nlohmann::json WriteColorBlock(const ColorBlock& c);
// Sprites as {"atlas": "ui.json", "name": "button_hl"} or {"texture": "a.png"}; null for none.
bool ReadSpriteState(const nlohmann::json& j, SpriteState& out);
nlohmann::json WriteSpriteState(const SpriteState& s);
// {"mode": "Automatic"|..., "wrapAround": false, "selectOnUp": path, ...}
bool ReadNavigation(const nlohmann::json& j, Navigation& out, const FieldContext& ctx);
nlohmann::json WriteNavigation(const Navigation& n, const FieldContext& ctx);

}  // namespace engine::ui_detail

namespace engine {

template <class T>
struct SelectableFields {
  static void Add(ComponentTypeBuilder<T>& b) {
    b.Base("Behaviour");
    b.template Property<bool>("m_Interactable", [](const T& s) { return s.interactable(); },
                              [](T& s, bool v) { s.SetInteractable(v); });
    b.Enum("m_Transition", &T::m_transition,
           {{"None", Selectable::Transition::None},
            {"ColorTint", Selectable::Transition::ColorTint},
            {"SpriteSwap", Selectable::Transition::SpriteSwap},
            {"Animation", Selectable::Transition::Animation}});
    b.Custom(
        "m_Colors", [](T& s, const nlohmann::json& j, const FieldContext&) {
          ColorBlock c = s.colors();
          return ui_detail::ReadColorBlock(j, c) && (s.SetColors(c), true);
        },
        [](const T& s, const FieldContext&) { return ui_detail::WriteColorBlock(s.colors()); });
    b.Custom(
        "m_SpriteState", [](T& s, const nlohmann::json& j, const FieldContext&) {
          SpriteState st = s.spriteState();
          return ui_detail::ReadSpriteState(j, st) && (s.SetSpriteState(st), true);
        },
        [](const T& s, const FieldContext&) { return ui_detail::WriteSpriteState(s.spriteState()); });
    b.Field("m_TargetGraphic", &T::m_targetGraphic);
    b.Custom(
        "m_Navigation", [](T& s, const nlohmann::json& j, const FieldContext& ctx) {
          Navigation n = s.navigation();
          return ui_detail::ReadNavigation(j, n, ctx) && (s.SetNavigation(n), true);
        },
        [](const T& s, const FieldContext& ctx) { return ui_detail::WriteNavigation(s.navigation(), ctx); });
  }
};

}  // namespace engine
