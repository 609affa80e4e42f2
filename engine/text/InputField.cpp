#include "engine/text/InputField.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/text/Utf8.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"

namespace engine {
namespace {

InputField::TextFilter& Filter() {
  static auto* f = new InputField::TextFilter();
  return *f;
}

std::u32string Decode(const std::string& s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const char32_t c = text::DecodeUtf8(s, i);
    if (c != '\r') out.push_back(c);
  }
  return out;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int InputFieldEvent::AddListener(std::function<void(const std::string&)> fn) {
  m_listeners.emplace_back(m_next, std::move(fn));
  return m_next++;
}

void InputFieldEvent::RemoveListener(int id) {
  std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
}

void InputFieldEvent::Invoke(const std::string& value) {
  // A listener may add or remove listeners: call a copy.
  auto copy = m_listeners;
  for (auto& [id, fn] : copy)
    if (fn) fn(value);
}

void InputField::SetTextFilter(TextFilter filter) { Filter() = std::move(filter); }
bool InputField::HasTextFilter() { return static_cast<bool>(Filter()); }

std::string& InputField::Clipboard() {
  static auto* c = new std::string();
  return *c;
}

void InputField::SetText(const std::string& value) { Assign(value, true); }
void InputField::SetTextWithoutNotify(const std::string& value) { Assign(value, false); }

void InputField::Assign(const std::string& value, bool notify) {
  std::string v = value;
  if (!m_ignoreCharacterFilter && Filter()) v = Filter()(v);
  std::u32string chars = Decode(v);
  if (m_lineType == LineType::SingleLine) std::erase(chars, U'\n');
  if (m_characterLimit > 0 && static_cast<int>(chars.size()) > m_characterLimit) chars.resize(static_cast<size_t>(m_characterLimit));
  const std::string result = text::ToUtf8(chars);
  const bool changed = result != m_text;
  m_chars = std::move(chars);
  m_text = result;
  m_caret = std::min(m_caret, static_cast<int>(m_chars.size()));
  m_anchor = std::min(m_anchor, static_cast<int>(m_chars.size()));
  if (!m_focused) m_caret = m_anchor = static_cast<int>(m_chars.size());
  UpdateLabel();
  if (changed && notify) onValueChanged.Invoke(m_text);
}

void InputField::SetTextComponent(Text* t) {
  m_textComponent = t;
  if (t) t->SetRichText(false);  // typed text is shown as it is, never as markup
  UpdateLabel();
}

void InputField::SetPlaceholder(Graphic* g) {
  m_placeholder = g;
  UpdateLabel();
}

void InputField::SetContentType(ContentType t) {
  m_contentType = t;
  if (t == ContentType::Pin || t == ContentType::IntegerNumber || t == ContentType::DecimalNumber ||
      t == ContentType::Name || t == ContentType::EmailAddress || t == ContentType::Alphanumeric)
    m_lineType = LineType::SingleLine;
  UpdateLabel();
}

void InputField::SetCharacterLimit(int limit) {
  m_characterLimit = std::max(0, limit);
  if (m_characterLimit > 0 && static_cast<int>(m_chars.size()) > m_characterLimit) {
    m_chars.resize(static_cast<size_t>(m_characterLimit));
    m_text = text::ToUtf8(m_chars);
    m_caret = std::min(m_caret, m_characterLimit);
    m_anchor = std::min(m_anchor, m_characterLimit);
    UpdateLabel();
  }
}

void InputField::SetCaretPosition(int pos) {
  m_caret = m_anchor = std::clamp(pos, 0, static_cast<int>(m_chars.size()));
  m_blinkStart = Time::unscaledTime();
}

void InputField::SetSelectionAnchorPosition(int pos) { m_anchor = std::clamp(pos, 0, static_cast<int>(m_chars.size())); }

void InputField::SelectAll() {
  m_anchor = 0;
  m_caret = static_cast<int>(m_chars.size());
}

std::string InputField::selectedText() const {
  const int a = std::min(m_caret, m_anchor), b = std::max(m_caret, m_anchor);
  return text::ToUtf8(m_chars.data() + a, static_cast<size_t>(b - a));
}

char32_t InputField::Validate(const std::u32string& t, int pos, char32_t c) const {
  if (c == 0 || c == 0xFFFD) return 0;
  if (c == '\n') return m_lineType == LineType::MultiLineNewline ? c : 0;
  if (c < 0x20 || c == 0x7F) return 0;
  switch (m_contentType) {
    case ContentType::IntegerNumber:
      if (IsDigit(c)) return c;
      if (c == '-' && pos == 0 && t.find(U'-') == std::u32string::npos) return c;
      return 0;
    case ContentType::DecimalNumber:
      if (IsDigit(c)) return c;
      if (c == '-' && pos == 0 && t.find(U'-') == std::u32string::npos) return c;
      if ((c == '.' || c == ',') && t.find(U'.') == std::u32string::npos && t.find(U',') == std::u32string::npos) return c;
      return 0;
    case ContentType::Pin:
      return IsDigit(c) ? c : 0;
    case ContentType::Alphanumeric:
      return IsDigit(c) || IsLetter(c) ? c : 0;
    case ContentType::Name: {
      if (IsDigit(c)) return 0;
      if (c == ' ') return pos > 0 && t[static_cast<size_t>(pos - 1)] != ' ' ? c : 0;
      // Each word starts with a capital letter.
      const bool wordStart = pos == 0 || t[static_cast<size_t>(pos - 1)] == ' ';
      if (IsLetter(c)) return wordStart ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
      return c == '\'' || c == '-' || c > 0x7F ? c : 0;
    }
    case ContentType::EmailAddress: {
      if (IsDigit(c) || IsLetter(c)) return c;
      if (c == '@') return t.find(U'@') == std::u32string::npos ? c : 0;
      static const std::u32string kAllowed = U"!#$%&'*+-/=?^_`{|}~.";
      return kAllowed.find(c) != std::u32string::npos ? c : 0;
    }
    default:
      return c;
  }
}

void InputField::ReplaceSelection(const std::u32string& with) {
  const int a = std::min(m_caret, m_anchor), b = std::max(m_caret, m_anchor);
  m_chars.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), with);
  m_caret = m_anchor = a + static_cast<int>(with.size());
}

void InputField::Changed() {
  m_text = text::ToUtf8(m_chars);
  m_blinkStart = Time::unscaledTime();
  UpdateLabel();
  onValueChanged.Invoke(m_text);
}

void InputField::Insert(const std::string& typed) {
  if (m_readOnly) return;
  bool changed = m_caret != m_anchor;
  if (changed) ReplaceSelection({});
  for (char32_t c : Decode(typed)) {
    if (m_characterLimit > 0 && static_cast<int>(m_chars.size()) >= m_characterLimit) break;
    const char32_t v = Validate(m_chars, m_caret, c);
    if (!v) continue;
    m_chars.insert(m_chars.begin() + m_caret, v);
    m_anchor = ++m_caret;
    changed = true;
  }
  if (changed) Changed();
}

void InputField::Backspace() {
  if (m_readOnly) return;
  if (m_caret == m_anchor) {
    if (m_caret == 0) return;
    m_anchor = m_caret - 1;
  }
  ReplaceSelection({});
  Changed();
}

void InputField::Delete() {
  if (m_readOnly) return;
  if (m_caret == m_anchor) {
    if (m_caret >= static_cast<int>(m_chars.size())) return;
    m_anchor = m_caret + 1;
  }
  ReplaceSelection({});
  Changed();
}

void InputField::MoveCaret(int delta, bool extend) {
  if (!extend && m_caret != m_anchor) {
    // Without shift an arrow collapses the selection to its side.
    m_caret = m_anchor = delta < 0 ? std::min(m_caret, m_anchor) : std::max(m_caret, m_anchor);
  } else {
    m_caret = std::clamp(m_caret + delta, 0, static_cast<int>(m_chars.size()));
    if (!extend) m_anchor = m_caret;
  }
  m_blinkStart = Time::unscaledTime();
}

void InputField::ActivateInputField() {
  if (m_focused || !isActiveAndEnabled()) return;
  m_focused = true;
  m_originalText = m_text;
  m_caret = m_anchor = static_cast<int>(m_chars.size());
  m_blinkStart = Time::unscaledTime();
  onSelect.Invoke(m_text);
  UpdateLabel();
}

void InputField::DeactivateInputField() {
  if (!m_focused) return;
  m_focused = false;
  m_composition.clear();
  m_anchor = m_caret;
  UpdateLabel();
  onEndEdit.Invoke(m_text);
  onDeselect.Invoke(m_text);
}

void InputField::Submit() {
  const std::string value = m_text;
  DeactivateInputField();
  onSubmit.Invoke(value);
}

void InputField::ProcessInput() {
  for (const Input::TextEvent& e : Input::textEvents()) {
    if (!m_focused) break;
    if (!e.text.empty()) {
      std::string typed;
      for (char ch : e.text) {
        if (ch == '\n' || ch == '\r') {
          if (!typed.empty()) Insert(typed), typed.clear();
          if (m_lineType == LineType::MultiLineNewline) Insert("\n");
          else Submit();
          if (!m_focused) break;
          continue;
        }
        typed.push_back(ch);
      }
      if (m_focused && !typed.empty()) Insert(typed);
      continue;
    }
    const std::string& k = e.key;
    if (e.control && k == "a") SelectAll();
    else if (e.control && k == "c") { if (m_contentType != ContentType::Password && m_contentType != ContentType::Pin) Clipboard() = selectedText(); }
    else if (e.control && k == "x") {
      if (m_contentType != ContentType::Password && m_contentType != ContentType::Pin) Clipboard() = selectedText();
      if (m_caret != m_anchor && !m_readOnly) ReplaceSelection({}), Changed();
    } else if (e.control && k == "v") Insert(Clipboard());
    else if (k == "backspace") Backspace();
    else if (k == "delete") Delete();
    else if (k == "left") MoveCaret(-1, e.shift);
    else if (k == "right") MoveCaret(1, e.shift);
    else if (k == "home" || k == "up") MoveCaret(-m_caret, e.shift);
    else if (k == "end" || k == "down") MoveCaret(static_cast<int>(m_chars.size()) - m_caret, e.shift);
    else if (k == "return" || k == "enter") {
      if (m_lineType == LineType::MultiLineNewline && !e.control) Insert("\n");
      else Submit();
    } else if (k == "escape") {
      if (m_restoreOnEscape && m_text != m_originalText) {
        m_chars = Decode(m_originalText);
        m_caret = m_anchor = static_cast<int>(m_chars.size());
        Changed();
      }
      DeactivateInputField();
    }
  }
  if (m_focused && Input::compositionString() != m_composition) {
    m_composition = Input::compositionString();
    UpdateLabel();
  }
}

int InputField::DisplayCaret() const { return m_caret + static_cast<int>(text::CodePointCount(m_composition)); }

void InputField::UpdateLabel() {
  Text* t = m_textComponent.Get();
  std::u32string shown = m_chars;
  if (m_contentType == ContentType::Password || m_contentType == ContentType::Pin)
    shown.assign(m_chars.size(), m_asterisk);
  if (!m_composition.empty()) shown.insert(static_cast<size_t>(m_caret), Decode(m_composition));
  if (t) t->SetText(text::ToUtf8(shown));
  if (Graphic* p = m_placeholder.Get()) {
    const bool show = shown.empty();
    if (p->gameObject() && p->gameObject() != gameObject()) {
      if (p->gameObject()->activeSelf() != show) p->gameObject()->SetActive(show);
    } else if (p->enabled() != show) {
      p->SetEnabled(show);
    }
  }
  UpdateOverlay();
}

void InputField::UpdateOverlay() {
  Text* t = m_textComponent.Get();
  if (!t) return;
  std::vector<UIVertex> quads;
  if (m_focused) {
    const text::TextInfo& info = t->textInfo();
    const Rect solid = text::GlyphAtlas::Get().SolidUV();
    const auto add = [&](float x0, float y0, float x1, float y1, Color32 c) {
      quads.push_back(UIVertex::Make({x0, y0, 0}, c, {solid.x, solid.y}));
      quads.push_back(UIVertex::Make({x0, y1, 0}, c, {solid.x, solid.y + solid.height}));
      quads.push_back(UIVertex::Make({x1, y1, 0}, c, {solid.x + solid.width, solid.y + solid.height}));
      quads.push_back(UIVertex::Make({x1, y0, 0}, c, {solid.x + solid.width, solid.y}));
    };
    const int n = info.characterCount;
    const auto lineOf = [&](int i) -> const text::LineInfo* {
      if (i < 0 || i >= n) return nullptr;
      const int l = info.characterInfo[static_cast<size_t>(i)].lineNumber;
      return l >= 0 ? &info.lineInfo[static_cast<size_t>(l)] : nullptr;
    };
    // Selection: one bar per selected character, on its line.
    const int a = std::min(m_caret, m_anchor), b = std::max(m_caret, m_anchor);
    for (int i = a; i < b && i < n; ++i) {
      const auto& ci = info.characterInfo[static_cast<size_t>(i)];
      if (const text::LineInfo* l = lineOf(i))
        add(ci.origin.x, l->baseline + l->descender, ci.xAdvance, l->baseline + l->ascender, Color32(m_selectionColor));
    }
    // Composition: underlined where it is shown.
    const int comp = static_cast<int>(text::CodePointCount(m_composition));
    for (int i = m_caret; i < m_caret + comp && i < n; ++i) {
      const auto& ci = info.characterInfo[static_cast<size_t>(i)];
      if (const text::LineInfo* l = lineOf(i))
        add(ci.origin.x, l->baseline + l->descender * 0.5f - 1, ci.xAdvance, l->baseline + l->descender * 0.5f + 1,
            Color32(m_caretColor));
    }
    // Caret, blinking; always shown while a selection is empty and the rate is 0.
    const float period = m_caretBlinkRate > 0 ? 1.0f / m_caretBlinkRate : 0;
    const bool on = period <= 0 || std::fmod(Time::unscaledTime() - m_blinkStart, period) < period * 0.5f;
    if (on && a == b && !m_readOnly) {
      const int dc = DisplayCaret();
      float x = 0, base = 0, asc = 0, desc = 0;
      if (dc < n && lineOf(dc)) {
        const auto& ci = info.characterInfo[static_cast<size_t>(dc)];
        const text::LineInfo* l = lineOf(dc);
        x = ci.origin.x, base = l->baseline, asc = l->ascender, desc = l->descender;
      } else if (!info.lineInfo.empty()) {
        const text::LineInfo& l = info.lineInfo.back();
        x = l.x, base = l.baseline, asc = l.ascender, desc = l.descender;
        if (n > 0 && dc >= n) {
          const auto& last = info.characterInfo[static_cast<size_t>(n - 1)];
          if (last.character != '\n' && last.lineNumber >= 0) x = last.xAdvance;
        }
      }
      add(x, base + desc, x + m_caretWidth, base + asc, Color32(m_caretColor));
    }
  }
  bool same = quads.size() == t->m_overlay.size();
  for (size_t i = 0; same && i < quads.size(); ++i)
    same = quads[i].position == t->m_overlay[i].position && quads[i].color == t->m_overlay[i].color;
  if (!same) {
    t->m_overlay = std::move(quads);
    t->SetVerticesDirty();
  }
}

void InputField::Awake() {
  if (Text* t = m_textComponent.Get()) {
    SetTextComponent(t);
  } else {
    // The usual layout: a text child for the value and one for the placeholder.
    if (GameObject* go = gameObject())
      if (Text* t = go->GetComponent<Text>()) SetTextComponent(t);
  }
}

void InputField::OnEnable() { UpdateLabel(); }

void InputField::OnDisable() { DeactivateInputField(); }

void InputField::Update() {
  if (m_focused) ProcessInput();
}

void InputField::LateUpdate() {
  if (m_focused) UpdateOverlay();
}

void InputField::OnPointerDown(PointerEventData& e) {
  if (!isActiveAndEnabled()) return;
  if (EventSystem* es = EventSystem::current()) es->SetSelectedGameObject(gameObject(), e);
  ActivateInputField();
  if (Text* t = m_textComponent.Get()) {
    const int hit = t->FindIntersectingCharacter({e.position.x, e.position.y, 0}, e.pressEventCamera());
    if (hit >= 0) {
      const auto& ci = t->textInfo().characterInfo[static_cast<size_t>(hit)];
      // The nearer side of the character under the pointer.
      Vector2 local;
      RectTransformUtility::ScreenPointToLocalPointInRectangle(t->rectTransform(), e.position, e.pressEventCamera(), &local);
      const int pos = local.x > (ci.origin.x + ci.xAdvance) * 0.5f ? hit + 1 : hit;
      SetCaretPosition(std::min(pos, static_cast<int>(m_chars.size())));
    }
  }
  UpdateOverlay();
}

void InputField::OnSelect(BaseEventData&) { ActivateInputField(); }

void InputField::OnDeselect(BaseEventData&) { DeactivateInputField(); }

}  // namespace engine
