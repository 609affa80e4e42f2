#include "engine/ui/Button.h"

#include "engine/ui/SelectableFields.h"

namespace engine {

void Button::Press() {
  if (!IsActive() || !IsInteractable()) return;
  m_onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left) return;
  Press();
}

void Button::OnSubmit(BaseEventData&) {
  Press();
  if (!IsActive() || !IsInteractable()) return;
  // Shows the pressed state for one fade, then returns to the current state.
  DoStateTransition(SelectionState::Pressed, false);
  StopCoroutine(m_submitFade);
  m_submitFade = StartCoroutine(FinishSubmit());
}

Routine Button::FinishSubmit() {
  float wait = m_colors.fadeDuration;
  if (wait > 0) co_await WaitForSecondsRealtime{wait};
  else co_await NextFrame{};
  DoStateTransition(currentSelectionState(), false);
}

void Button::RegisterType() {
  auto b = ComponentRegistry::Register<Button>("Button");
  SelectableFields<Button>::Add(b);
}

namespace {
const bool kRegistered = (Button::RegisterType(), true);
}

}  // namespace engine
