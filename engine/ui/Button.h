#pragma once
// Button: raises onClick when clicked with the primary pointer button (or
// submitted from the keyboard) while interactable.
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  UIEvent<>& onClick() { return m_onClick; }
  // Clicks from code take the same checks as clicks from the pointer.
  void Press();

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit(BaseEventData& e) override;
  static void RegisterType();

 private:
  Routine FinishSubmit();
  UIEvent<> m_onClick;
  RoutineHandle m_submitFade;
};

}  // namespace engine
