#pragma once
// A text input field on a Text component: caret, selection, placeholder,
// content types, a character limit, IME composition text, and the events
// value-changed, end-edit and submit.
//
// Text filter hook: the field class holds one static text-to-text filter.
// Every text assigned to a field (SetText, SetTextWithoutNotify) passes
// through it first, unless that field's ignoreCharacterFilter is set.
// Characters typed one by one (and pasted text) do not pass through it.
#include <functional>
#include <string>
#include <vector>

#include "engine/text/Text.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UIBehaviour.h"

namespace engine {

// A list of listeners taking the field's text.
class InputFieldEvent {
 public:
  int AddListener(std::function<void(const std::string&)> fn);
  void RemoveListener(int id);
  void RemoveAllListeners() { m_listeners.clear(); }
  void Invoke(const std::string& value);
  int listenerCount() const { return static_cast<int>(m_listeners.size()); }

 private:
  std::vector<std::pair<int, std::function<void(const std::string&)>>> m_listeners;
  int m_next = 1;
};

class InputField : public UIBehaviour, public IPointerDownHandler, public ISelectHandler, public IDeselectHandler {
 public:
  enum class ContentType { Standard, Autocorrected, IntegerNumber, DecimalNumber, Alphanumeric, Name, EmailAddress, Password, Pin };
  enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };
  using TextFilter = std::function<std::string(const std::string&)>;

  // The one filter of every field; empty removes it.
  static void SetTextFilter(TextFilter filter);
  static bool HasTextFilter();

  const std::string& text() const { return m_text; }
  // Assigns a text: filtered (unless ignoreCharacterFilter), cut to the
  // character limit, shown; SetText also raises value-changed when it changed.
  void SetText(const std::string& value);
  void SetTextWithoutNotify(const std::string& value);

  Text* textComponent() const { return m_textComponent.Get(); }
  void SetTextComponent(Text* t);
  Graphic* placeholder() const { return m_placeholder.Get(); }
  void SetPlaceholder(Graphic* g);

  ContentType contentType() const { return m_contentType; }
  void SetContentType(ContentType t);
  LineType lineType() const { return m_lineType; }
  void SetLineType(LineType t) { m_lineType = t; }
  // Characters (code points) allowed; 0 means no limit.
  int characterLimit() const { return m_characterLimit; }
  void SetCharacterLimit(int limit);
  bool readOnly() const { return m_readOnly; }
  void SetReadOnly(bool v) { m_readOnly = v; }
  bool ignoreCharacterFilter() const { return m_ignoreCharacterFilter; }
  void SetIgnoreCharacterFilter(bool v) { m_ignoreCharacterFilter = v; }
  bool restoreOriginalTextOnEscape() const { return m_restoreOnEscape; }
  void SetRestoreOriginalTextOnEscape(bool v) { m_restoreOnEscape = v; }
  char32_t asteriskChar() const { return m_asterisk; }
  void SetAsteriskChar(char32_t c) { m_asterisk = c ? c : U'*', UpdateLabel(); }
  float caretBlinkRate() const { return m_caretBlinkRate; }
  void SetCaretBlinkRate(float v) { m_caretBlinkRate = v; }
  float caretWidth() const { return m_caretWidth; }
  void SetCaretWidth(float v) { m_caretWidth = v; }
  Color caretColor() const { return m_caretColor; }
  void SetCaretColor(Color c) { m_caretColor = c; }
  Color selectionColor() const { return m_selectionColor; }
  void SetSelectionColor(Color c) { m_selectionColor = c; }

  // Caret and selection in characters (code points) of text().
  int caretPosition() const { return m_caret; }
  void SetCaretPosition(int pos);
  int selectionAnchorPosition() const { return m_anchor; }
  void SetSelectionAnchorPosition(int pos);
  void SelectAll();
  std::string selectedText() const;

  bool isFocused() const { return m_focused; }
  void ActivateInputField();
  void DeactivateInputField();
  // The IME text being composed, shown at the caret until committed.
  const std::string& compositionString() const { return m_composition; }

  InputFieldEvent onValueChanged, onEndEdit, onSubmit, onSelect, onDeselect;

  // Editing operations (what typed input does; also for scripts and tests).
  void Insert(const std::string& typed);
  void Backspace();
  void Delete();
  void MoveCaret(int delta, bool extendSelection);
  // Validation of one typed character at `pos` of `text` by the content type: the character, or 0 to refuse it.
  char32_t Validate(const std::u32string& text, int pos, char32_t c) const;
  // The clipboard text fields copy to and paste from.
  static std::string& Clipboard();

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnSelect(BaseEventData& e) override;
  void OnDeselect(BaseEventData& e) override;

  static void RegisterType();

 private:
  void Assign(const std::string& value, bool notify);
  void ProcessInput();
  void ReplaceSelection(const std::u32string& with);
  void Changed();
  void UpdateLabel();
  void UpdateOverlay();
  void Submit();
  int DisplayCaret() const;

  ObjectRef<Text> m_textComponent;
  ObjectRef<Graphic> m_placeholder;
  std::string m_text;
  std::u32string m_chars;  // m_text decoded
  ContentType m_contentType = ContentType::Standard;
  LineType m_lineType = LineType::SingleLine;
  int m_characterLimit = 0;
  bool m_readOnly = false;
  bool m_ignoreCharacterFilter = false;
  bool m_restoreOnEscape = true;
  char32_t m_asterisk = U'*';
  float m_caretBlinkRate = 0.85f;
  float m_caretWidth = 2;
  Color m_caretColor{0.2f, 0.2f, 0.2f, 1};
  Color m_selectionColor{0.66f, 0.81f, 1.0f, 0.75f};
  int m_caret = 0, m_anchor = 0;
  bool m_focused = false;
  std::string m_composition;
  std::string m_originalText;
  float m_blinkStart = 0;
};

}  // namespace engine
