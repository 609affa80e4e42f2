#pragma once
// Toggle: an on/off control; a click or submit flips it and raises
// onValueChanged(isOn). Its graphic (the check mark) shows while on, fading
// when toggleTransition is Fade. In a ToggleGroup at most one toggle is on;
// without allowSwitchOff exactly one stays on.
#include <vector>

#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine {

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
 public:
  enum class ToggleTransition { None = 0, Fade = 1 };

  bool isOn() const { return m_isOn; }
  void SetIsOn(bool v) { Set(v, true); }
  void SetIsOnWithoutNotify(bool v) { Set(v, false); }
  ToggleGroup* group() const { return m_group.Get(); }
  void SetGroup(ToggleGroup* g);
  Graphic* graphic() const { return m_graphic.Get(); }
  void SetGraphic(Graphic* g);
  ToggleTransition toggleTransition() const { return m_toggleTransition; }
  void SetToggleTransition(ToggleTransition t) { m_toggleTransition = t; }
  UIEvent<bool>& onValueChanged() { return m_onValueChanged; }

  void OnPointerClick(PointerEventData& e) override;
  void OnSubmit(BaseEventData& e) override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  static void RegisterType();

 private:
  friend class ToggleGroup;
  template <class T>
  friend struct SelectableFields;
  void Set(bool value, bool sendCallback);
  void InternalToggle();
  void PlayEffect(bool instant);
  void JoinGroup(ToggleGroup* g, bool setMember);

  bool m_isOn = false;
  ObjectRef<ToggleGroup> m_group;
  ObjectRef<Graphic> m_graphic;
  ToggleTransition m_toggleTransition = ToggleTransition::Fade;
  UIEvent<bool> m_onValueChanged;
};

class ToggleGroup : public UIBehaviour {
 public:
  bool allowSwitchOff() const { return m_allowSwitchOff; }
  void SetAllowSwitchOff(bool v) { m_allowSwitchOff = v; }
  // Turns the others off (their events follow sendCallback).
  void NotifyToggleOn(Toggle* toggle, bool sendCallback = true);
  void RegisterToggle(Toggle* t);
  void UnregisterToggle(Toggle* t);
  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  Toggle* GetFirstActiveToggle() const;
  // Only when switching off is allowed.
  void SetAllTogglesOff(bool sendCallback = true);
  // Without allowSwitchOff: the first toggle goes on when none is; extra ones go off.
  void EnsureValidState();
  int toggleCount() const { return static_cast<int>(m_toggles.size()); }

  void Start() override { EnsureValidState(); }
  void OnEnable() override { EnsureValidState(); }
  ~ToggleGroup() override;
  static void RegisterType();

 private:
  friend class Toggle;
  bool m_allowSwitchOff = false;
  std::vector<ObjectRef<Toggle>> m_toggles;
};

}  // namespace engine
