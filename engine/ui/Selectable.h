#pragma once
// Selectable: the base of interactive controls. It tracks the pointer (inside,
// pressed) and the selection, and shows its state on a target graphic by a
// colour tint or a sprite swap. States by priority: disabled (not
// interactable, also through a canvas group), pressed, selected, highlighted,
// normal. Navigation picks the next selectable for move events.
#include <memory>
#include <vector>

#include "engine/math/Color.h"
#include "engine/render/Sprite.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

class Graphic;
namespace ui {
class Image;
}
class Selectable;

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
  Color pressedColor{0.7843137f, 0.7843137f, 0.7843137f, 1};
  Color selectedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
  Color disabledColor{0.7843137f, 0.7843137f, 0.7843137f, 0.5019608f};
  float colorMultiplier = 1.0f;  // 1..5
  float fadeDuration = 0.1f;     // seconds of unscaled time
  static ColorBlock defaultColorBlock() { return {}; }
};

struct SpriteState {
  std::shared_ptr<Sprite> highlightedSprite, pressedSprite, selectedSprite, disabledSprite;
};

struct Navigation {
  enum class Mode { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };
  Mode mode = Mode::Automatic;
  bool wrapAround = false;
  ObjectRef<Selectable> selectOnUp, selectOnDown, selectOnLeft, selectOnRight;
};

class Selectable : public UIBehaviour,
                   public IMoveHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
 public:
  enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2, Animation = 3 };
  enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

  ~Selectable() override;

  bool interactable() const { return m_interactable; }
  void SetInteractable(bool v);
  // Interactable and allowed by every canvas group above.
  bool IsInteractable() const;
  Transition transition() const { return m_transition; }
  void SetTransition(Transition t);
  const ColorBlock& colors() const { return m_colors; }
  void SetColors(const ColorBlock& c);
  const SpriteState& spriteState() const { return m_spriteState; }
  void SetSpriteState(const SpriteState& s);
  Graphic* targetGraphic() const { return m_targetGraphic.Get(); }
  void SetTargetGraphic(Graphic* g);
  // The target graphic as an image (null when it is not one).
  ui::Image* image() const;
  const Navigation& navigation() const { return m_navigation; }
  void SetNavigation(const Navigation& n) { m_navigation = n; }

  SelectionState currentSelectionState() const;
  bool isPointerInside() const { return m_pointerInside; }
  bool isPointerDown() const { return m_pointerDown; }
  bool hasSelection() const { return m_hasSelection; }
  // Selects this object in the current event system.
  virtual void Select();

  // Navigation targets (explicit links, else the nearest selectable that way).
  Selectable* FindSelectableOnLeft();
  Selectable* FindSelectableOnRight();
  Selectable* FindSelectableOnUp();
  Selectable* FindSelectableOnDown();
  // The nearest interactable selectable in a world direction from this one.
  Selectable* FindSelectable(Vector3 dir);
  // Enabled selectables in the order they were enabled.
  static const std::vector<Selectable*>& allSelectables();

  void OnMove(AxisEventData& e) override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;
  void OnSelect(BaseEventData& e) override;
  void OnDeselect(BaseEventData& e) override;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnCanvasGroupChanged() override;

  static void RegisterType();

 protected:
  // Shows `state`; instant skips the fade.
  virtual void DoStateTransition(SelectionState state, bool instant);
  // Re-evaluates the state and shows it when it changed.
  void EvaluateAndTransitionToSelectionState();
  void InstantClearState();

  bool m_interactable = true;
  Transition m_transition = Transition::ColorTint;
  ColorBlock m_colors;
  SpriteState m_spriteState;
  ObjectRef<Graphic> m_targetGraphic;
  Navigation m_navigation;

 private:
  void StartColorTween(Color target, bool instant);
  void DoSpriteSwap(const std::shared_ptr<Sprite>& sprite);
  template <class T>
  friend struct SelectableFields;

  bool m_pointerInside = false;
  bool m_pointerDown = false;
  bool m_hasSelection = false;
  bool m_groupsAllow = true;
  bool m_listed = false;
  SelectionState m_shown = SelectionState::Normal;
  bool m_shownValid = false;
  // The image's own sprite while a swap shows another.
  std::shared_ptr<Sprite> m_baseSprite;
  bool m_swapped = false;
};

}  // namespace engine
