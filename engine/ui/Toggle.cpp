#include "engine/ui/Toggle.h"

#include <algorithm>

#include "engine/ui/Graphic.h"
#include "engine/ui/SelectableFields.h"

namespace engine {

void Toggle::SetGroup(ToggleGroup* g) { JoinGroup(g, true); }

void Toggle::JoinGroup(ToggleGroup* g, bool setMember) {
  if (ToggleGroup* old = m_group.Get(); old && old != g) old->UnregisterToggle(this);
  if (setMember) m_group = g;
  if (g && IsActive()) g->RegisterToggle(this);
  // Joining while on turns the group's other toggles off.
  if (g && m_isOn && IsActive()) g->NotifyToggleOn(this);
}

void Toggle::SetGraphic(Graphic* g) {
  m_graphic = g;
  PlayEffect(true);
}

void Toggle::Set(bool value, bool sendCallback) {
  if (m_isOn == value) return;
  m_isOn = value;
  ToggleGroup* g = m_group.Get();
  if (g && g->isActiveAndEnabled() && IsActive()) {
    if (m_isOn || (!g->AnyTogglesOn() && !g->allowSwitchOff())) {
      m_isOn = true;
      g->NotifyToggleOn(this, sendCallback);
    }
  }
  PlayEffect(m_toggleTransition == ToggleTransition::None);
  if (sendCallback && m_isOn == value) m_onValueChanged.Invoke(m_isOn);
}

void Toggle::InternalToggle() {
  if (!IsActive() || !IsInteractable()) return;
  SetIsOn(!m_isOn);
}

void Toggle::OnPointerClick(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left) return;
  InternalToggle();
}

void Toggle::OnSubmit(BaseEventData&) { InternalToggle(); }

void Toggle::PlayEffect(bool instant) {
  Graphic* g = m_graphic.Get();
  if (!g) return;
  g->CrossFadeAlpha(m_isOn ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  JoinGroup(m_group.Get(), false);
  PlayEffect(true);
}

void Toggle::OnDisable() {
  if (ToggleGroup* g = m_group.Get()) g->UnregisterToggle(this);
  Selectable::OnDisable();
}

void Toggle::Start() { PlayEffect(true); }

// ---- ToggleGroup ----

ToggleGroup::~ToggleGroup() {
  for (auto& t : m_toggles)
    if (Toggle* tg = t.Get(); tg && tg->m_group.Get() == this) tg->m_group = nullptr;
}

void ToggleGroup::RegisterToggle(Toggle* t) {
  if (!t) return;
  for (auto& r : m_toggles)
    if (r.Get() == t) return;
  m_toggles.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
  std::erase_if(m_toggles, [t](const ObjectRef<Toggle>& r) { return !r.Get() || r.Get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
  // A copy: turning a toggle off may run script code that changes the group.
  auto toggles = m_toggles;
  for (auto& r : toggles) {
    Toggle* t = r.Get();
    if (!t || t == toggle) continue;
    if (sendCallback) t->SetIsOn(false);
    else t->SetIsOnWithoutNotify(false);
  }
}

bool ToggleGroup::AnyTogglesOn() const {
  for (auto& r : m_toggles)
    if (Toggle* t = r.Get(); t && t->isOn()) return true;
  return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (auto& r : m_toggles)
    if (Toggle* t = r.Get(); t && t->isOn()) out.push_back(t);
  return out;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
  for (auto& r : m_toggles)
    if (Toggle* t = r.Get(); t && t->isOn()) return t;
  return nullptr;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  bool old = m_allowSwitchOff;
  m_allowSwitchOff = true;
  auto toggles = m_toggles;
  for (auto& r : toggles)
    if (Toggle* t = r.Get()) sendCallback ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
  m_allowSwitchOff = old;
}

void ToggleGroup::EnsureValidState() {
  std::erase_if(m_toggles, [](const ObjectRef<Toggle>& r) { return !r.Get(); });
  if (!m_allowSwitchOff && !AnyTogglesOn() && !m_toggles.empty()) {
    m_toggles.front()->SetIsOn(true);
    NotifyToggleOn(m_toggles.front().Get());
  }
  auto on = ActiveToggles();
  for (size_t i = 1; i < on.size(); ++i) on[i]->SetIsOn(false);
}

void Toggle::RegisterType() {
  auto b = ComponentRegistry::Register<Toggle>("Toggle");
  SelectableFields<Toggle>::Add(b);
  b.Property<bool>("m_IsOn", [](const Toggle& t) { return t.isOn(); }, [](Toggle& t, bool v) { t.SetIsOnWithoutNotify(v); });
  b.Enum("toggleTransition", &Toggle::m_toggleTransition,
         {{"None", ToggleTransition::None}, {"Fade", ToggleTransition::Fade}});
  b.Field("graphic", &Toggle::m_graphic);
  b.Property<ObjectRef<ToggleGroup>>(
      "m_Group", [](const Toggle& t) { return t.m_group; }, [](Toggle& t, ObjectRef<ToggleGroup> g) { t.SetGroup(g.Get()); });
}

void ToggleGroup::RegisterType() {
  ComponentRegistry::Register<ToggleGroup>("ToggleGroup")
      .Base("Behaviour")
      .Field("m_AllowSwitchOff", &ToggleGroup::m_allowSwitchOff);
}

namespace {
const bool kRegistered = (Toggle::RegisterType(), ToggleGroup::RegisterType(), true);
}

}  // namespace engine
