#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/render/Renderer.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/SelectableFields.h"

namespace engine {
namespace {
// Never destroyed: selectables destroyed at process exit still leave this list.
std::vector<Selectable*>& All() {
  static auto* v = new std::vector<Selectable*>;
  return *v;
}
}  // namespace

Selectable::~Selectable() { std::erase(All(), this); }

const std::vector<Selectable*>& Selectable::allSelectables() { return All(); }

void Selectable::SetInteractable(bool v) {
  if (m_interactable == v) return;
  m_interactable = v;
  if (!v) {
    // A control switched off drops its selection, so keys no longer reach it.
    if (auto* es = EventSystem::current(); es && es->currentSelectedGameObject() == gameObject() && !es->alreadySelecting())
      es->SetSelectedGameObject(nullptr);
  }
  EvaluateAndTransitionToSelectionState();
}

bool Selectable::IsInteractable() const { return m_interactable && m_groupsAllow; }

void Selectable::SetTransition(Transition t) {
  m_transition = t;
  m_shownValid = false;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::SetColors(const ColorBlock& c) {
  m_colors = c;
  m_colors.colorMultiplier = std::clamp(c.colorMultiplier, 1.0f, 5.0f);
  m_colors.fadeDuration = std::max(0.0f, c.fadeDuration);
  m_shownValid = false;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::SetSpriteState(const SpriteState& s) {
  m_spriteState = s;
  m_shownValid = false;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::SetTargetGraphic(Graphic* g) {
  m_targetGraphic = g;
  m_shownValid = false;
  EvaluateAndTransitionToSelectionState();
}

ui::Image* Selectable::image() const { return dynamic_cast<ui::Image*>(m_targetGraphic.Get()); }

Selectable::SelectionState Selectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (m_pointerDown) return SelectionState::Pressed;
  if (m_hasSelection) return SelectionState::Selected;
  if (m_pointerInside) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::Awake() {
  if (!m_targetGraphic) m_targetGraphic = gameObject()->GetComponent<Graphic>();
}

void Selectable::OnEnable() {
  if (!m_listed) {
    All().push_back(this);
    m_listed = true;
  }
  m_groupsAllow = CanvasGroup::AllowsInteraction(transform());
  if (auto* es = EventSystem::current(); es && es->currentSelectedGameObject() == gameObject()) m_hasSelection = true;
  m_shownValid = false;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::OnDisable() {
  std::erase(All(), this);
  m_listed = false;
  InstantClearState();
}

void Selectable::OnCanvasGroupChanged() {
  bool allow = CanvasGroup::AllowsInteraction(transform());
  if (allow == m_groupsAllow) return;
  m_groupsAllow = allow;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::InstantClearState() {
  m_pointerInside = m_pointerDown = m_hasSelection = false;
  if (m_transition == Transition::ColorTint) StartColorTween(Color::white(), true);
  else if (m_transition == Transition::SpriteSwap) DoSpriteSwap(nullptr);
  m_shownValid = false;
}

void Selectable::EvaluateAndTransitionToSelectionState() {
  if (!IsActive()) return;
  SelectionState s = currentSelectionState();
  if (m_shownValid && s == m_shown) return;
  bool instant = !m_shownValid;
  m_shown = s;
  m_shownValid = true;
  DoStateTransition(s, instant);
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
  if (!IsActive()) return;
  switch (m_transition) {
    case Transition::ColorTint: {
      const ColorBlock& c = m_colors;
      Color tint = state == SelectionState::Highlighted ? c.highlightedColor
                   : state == SelectionState::Pressed   ? c.pressedColor
                   : state == SelectionState::Selected  ? c.selectedColor
                   : state == SelectionState::Disabled  ? c.disabledColor
                                                        : c.normalColor;
      StartColorTween(tint * c.colorMultiplier, instant);
      break;
    }
    case Transition::SpriteSwap: {
      const SpriteState& s = m_spriteState;
      DoSpriteSwap(state == SelectionState::Highlighted ? s.highlightedSprite
                   : state == SelectionState::Pressed   ? s.pressedSprite
                   : state == SelectionState::Selected  ? s.selectedSprite
                   : state == SelectionState::Disabled  ? s.disabledSprite
                                                        : nullptr);
      break;
    }
    case Transition::None:
    case Transition::Animation:  // no animator in this engine: the state is kept, nothing is shown
      break;
  }
}

void Selectable::StartColorTween(Color target, bool instant) {
  Graphic* g = m_targetGraphic.Get();
  if (!g) return;
  g->CrossFadeColor(target, instant ? 0.0f : m_colors.fadeDuration, true, true);
}

void Selectable::DoSpriteSwap(const std::shared_ptr<Sprite>& sprite) {
  ui::Image* img = image();
  if (!img) return;
  if (sprite) {
    if (!m_swapped) {
      m_baseSprite = img->sprite();
      m_swapped = true;
    }
    if (img->sprite() != sprite) img->SetSprite(sprite);
  } else if (m_swapped) {
    img->SetSprite(m_baseSprite);
    m_baseSprite.reset();
    m_swapped = false;
  }
}

void Selectable::Select() {
  auto* es = EventSystem::current();
  if (!es || es->alreadySelecting()) return;
  es->SetSelectedGameObject(gameObject());
}

void Selectable::OnPointerDown(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left) return;
  if (IsInteractable() && m_navigation.mode != Navigation::Mode::None && e.eventSystem())
    e.eventSystem()->SetSelectedGameObject(gameObject(), e);
  m_pointerDown = true;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerUp(PointerEventData& e) {
  if (e.button != PointerEventData::InputButton::Left) return;
  m_pointerDown = false;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerEnter(PointerEventData&) {
  m_pointerInside = true;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::OnPointerExit(PointerEventData&) {
  m_pointerInside = false;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::OnSelect(BaseEventData&) {
  m_hasSelection = true;
  EvaluateAndTransitionToSelectionState();
}

void Selectable::OnDeselect(BaseEventData&) {
  m_hasSelection = false;
  EvaluateAndTransitionToSelectionState();
}

// ---- navigation ----

Selectable* Selectable::FindSelectable(Vector3 dir) {
  Vector3 d = dir.normalized();
  if (d.sqrMagnitude() == 0) return nullptr;
  auto* rt = dynamic_cast<RectTransform*>(transform());
  Vector3 localDir = Quaternion::Inverse(transform()->rotation()) * d;
  Vector3 pos = transform()->position();
  if (rt) {
    // Start from the edge of this rect that faces the direction.
    Rect r = rt->rect();
    Vector2 c = r.center();
    Vector2 ld(localDir.x, localDir.y);
    float m = std::fmax(std::fabs(ld.x), std::fabs(ld.y));
    if (m > 0) ld = ld / m;
    Vector2 edge(c.x + ld.x * r.width * 0.5f, c.y + ld.y * r.height * 0.5f);
    pos = transform()->TransformPoint(Vector3(edge.x, edge.y, 0));
  }
  float best = -INFINITY;
  Selectable* bestPick = nullptr;
  for (Selectable* s : All()) {
    if (s == this || !s->IsInteractable() || s->m_navigation.mode == Navigation::Mode::None) continue;
    Vector3 center = s->transform()->position();
    if (auto* srt = dynamic_cast<RectTransform*>(s->transform())) {
      Vector2 c = srt->rect().center();
      center = s->transform()->TransformPoint(Vector3(c.x, c.y, 0));
    }
    Vector3 v = center - pos;
    float dot = Vector3::Dot(d, v);
    if (dot <= 0) continue;
    // Nearer and more in line scores higher.
    float score = dot / v.sqrMagnitude();
    if (score > best) {
      best = score;
      bestPick = s;
    }
  }
  return bestPick;
}

namespace {
bool Allows(Navigation::Mode m, bool horizontal) {
  return m == Navigation::Mode::Automatic || (horizontal ? m == Navigation::Mode::Horizontal : m == Navigation::Mode::Vertical);
}
}  // namespace

Selectable* Selectable::FindSelectableOnLeft() {
  if (m_navigation.mode == Navigation::Mode::Explicit) return m_navigation.selectOnLeft.Get();
  return Allows(m_navigation.mode, true) ? FindSelectable(transform()->rotation() * Vector3(-1, 0, 0)) : nullptr;
}
Selectable* Selectable::FindSelectableOnRight() {
  if (m_navigation.mode == Navigation::Mode::Explicit) return m_navigation.selectOnRight.Get();
  return Allows(m_navigation.mode, true) ? FindSelectable(transform()->rotation() * Vector3(1, 0, 0)) : nullptr;
}
Selectable* Selectable::FindSelectableOnUp() {
  if (m_navigation.mode == Navigation::Mode::Explicit) return m_navigation.selectOnUp.Get();
  return Allows(m_navigation.mode, false) ? FindSelectable(transform()->rotation() * Vector3(0, 1, 0)) : nullptr;
}
Selectable* Selectable::FindSelectableOnDown() {
  if (m_navigation.mode == Navigation::Mode::Explicit) return m_navigation.selectOnDown.Get();
  return Allows(m_navigation.mode, false) ? FindSelectable(transform()->rotation() * Vector3(0, -1, 0)) : nullptr;
}

void Selectable::OnMove(AxisEventData& e) {
  Selectable* next = nullptr;
  switch (e.moveDir) {
    case MoveDirection::Left: next = FindSelectableOnLeft(); break;
    case MoveDirection::Right: next = FindSelectableOnRight(); break;
    case MoveDirection::Up: next = FindSelectableOnUp(); break;
    case MoveDirection::Down: next = FindSelectableOnDown(); break;
    case MoveDirection::None: break;
  }
  if (next && next->IsActive() && e.eventSystem()) {
    e.Use();
    e.eventSystem()->SetSelectedGameObject(next->gameObject(), e);
  }
}

// ---- template forms ----

namespace ui_detail {
namespace {
std::shared_ptr<Sprite> ReadSpriteRef(const nlohmann::json& j, bool* ok) {
  *ok = true;
  if (j.is_null()) return nullptr;
  *ok = false;
  if (!j.is_object()) return nullptr;
  std::string err;
  std::shared_ptr<Sprite> s;
  if (j.contains("atlas")) {
    auto atlas = RenderAssets::Atlas(j.value("atlas", ""), &err);
    s = atlas ? atlas->GetSprite(j.value("name", "")) : nullptr;
  } else if (auto tex = RenderAssets::Texture(j.value("texture", ""), &err)) {
    s = Sprite::Create(tex, {0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height())}, {0.5f, 0.5f},
                       100.0f, {});
  }
  if (!s) Log::Error("[Selectable] sprite state: no sprite for " + j.dump() + (err.empty() ? "" : ": " + err));
  *ok = s != nullptr;
  return s;
}
nlohmann::json WriteSpriteRef(const std::shared_ptr<Sprite>& s) {
  if (!s) return nullptr;
  return {{"texture", s->texture() ? s->texture()->GetName() : ""}, {"name", s->GetName()}};
}
}  // namespace

bool ReadColorBlock(const nlohmann::json& j, ColorBlock& out) {
  if (!j.is_object()) return false;
  FieldContext ctx{};
  ColorBlock c = out;
  struct {
    const char* key;
    Color* v;
  } colors[] = {{"normalColor", &c.normalColor},   {"highlightedColor", &c.highlightedColor},
                {"pressedColor", &c.pressedColor}, {"selectedColor", &c.selectedColor},
                {"disabledColor", &c.disabledColor}};
  for (auto& k : colors)
    if (j.contains(k.key) && !FieldCodec<Color>::Read(j[k.key], *k.v, ctx)) return false;
  if (j.contains("colorMultiplier") && !FieldCodec<float>::Read(j["colorMultiplier"], c.colorMultiplier, ctx)) return false;
  if (j.contains("fadeDuration") && !FieldCodec<float>::Read(j["fadeDuration"], c.fadeDuration, ctx)) return false;
  out = c;
  return true;
}

nlohmann::json WriteColorBlock(const ColorBlock& c) {
  FieldContext ctx{};
  return {{"normalColor", FieldCodec<Color>::Write(c.normalColor, ctx)},
          {"highlightedColor", FieldCodec<Color>::Write(c.highlightedColor, ctx)},
          {"pressedColor", FieldCodec<Color>::Write(c.pressedColor, ctx)},
          {"selectedColor", FieldCodec<Color>::Write(c.selectedColor, ctx)},
          {"disabledColor", FieldCodec<Color>::Write(c.disabledColor, ctx)},
          {"colorMultiplier", c.colorMultiplier},
          {"fadeDuration", c.fadeDuration}};
}

bool ReadSpriteState(const nlohmann::json& j, SpriteState& out) {
  if (!j.is_object()) return false;
  SpriteState s = out;
  struct {
    const char* key;
    std::shared_ptr<Sprite>* v;
  } keys[] = {{"highlightedSprite", &s.highlightedSprite},
              {"pressedSprite", &s.pressedSprite},
              {"selectedSprite", &s.selectedSprite},
              {"disabledSprite", &s.disabledSprite}};
  for (auto& k : keys) {
    if (!j.contains(k.key)) continue;
    bool ok = false;
    auto sp = ReadSpriteRef(j[k.key], &ok);
    if (!ok) return false;
    *k.v = sp;
  }
  out = s;
  return true;
}

nlohmann::json WriteSpriteState(const SpriteState& s) {
  return {{"highlightedSprite", WriteSpriteRef(s.highlightedSprite)},
          {"pressedSprite", WriteSpriteRef(s.pressedSprite)},
          {"selectedSprite", WriteSpriteRef(s.selectedSprite)},
          {"disabledSprite", WriteSpriteRef(s.disabledSprite)}};
}

bool ReadNavigation(const nlohmann::json& j, Navigation& out, const FieldContext& ctx) {
  if (!j.is_object()) return false;
  Navigation n = out;
  if (j.contains("mode")) {
    static const std::pair<const char*, Navigation::Mode> kModes[] = {
        {"None", Navigation::Mode::None}, {"Horizontal", Navigation::Mode::Horizontal},
        {"Vertical", Navigation::Mode::Vertical}, {"Automatic", Navigation::Mode::Automatic},
        {"Explicit", Navigation::Mode::Explicit}};
    bool found = false;
    for (auto& [name, m] : kModes)
      if ((j["mode"].is_string() && j["mode"] == name) || (j["mode"].is_number_integer() && j["mode"] == static_cast<int>(m)))
        n.mode = m, found = true;
    if (!found) return false;
  }
  if (j.contains("wrapAround") && !FieldCodec<bool>::Read(j["wrapAround"], n.wrapAround, ctx)) return false;
  struct {
    const char* key;
    ObjectRef<Selectable>* v;
  } links[] = {{"selectOnUp", &n.selectOnUp},
               {"selectOnDown", &n.selectOnDown},
               {"selectOnLeft", &n.selectOnLeft},
               {"selectOnRight", &n.selectOnRight}};
  for (auto& l : links)
    if (j.contains(l.key) && !FieldCodec<ObjectRef<Selectable>>::Read(j[l.key], *l.v, ctx)) return false;
  out = n;
  return true;
}

nlohmann::json WriteNavigation(const Navigation& n, const FieldContext& ctx) {
  static const char* const kNames[] = {"None", "Horizontal", "Vertical", "Automatic", "Explicit"};
  return {{"mode", kNames[static_cast<int>(n.mode)]},
          {"wrapAround", n.wrapAround},
          {"selectOnUp", FieldCodec<ObjectRef<Selectable>>::Write(n.selectOnUp, ctx)},
          {"selectOnDown", FieldCodec<ObjectRef<Selectable>>::Write(n.selectOnDown, ctx)},
          {"selectOnLeft", FieldCodec<ObjectRef<Selectable>>::Write(n.selectOnLeft, ctx)},
          {"selectOnRight", FieldCodec<ObjectRef<Selectable>>::Write(n.selectOnRight, ctx)}};
}
}  // namespace ui_detail

void Selectable::RegisterType() {
  auto b = ComponentRegistry::Register<Selectable>("Selectable");
  SelectableFields<Selectable>::Add(b);
}

namespace {
const bool kRegistered = (Selectable::RegisterType(), true);
}

}  // namespace engine
