// Input fields: the static text filter hook and the per-field opt-out,
// editing by typed text and keys, content types, limits, events, IME text.
#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/text/InputField.h"
#include "engine/text/Text.h"
#include "engine/ui/RectTransform.h"
#include "TextTestFonts.h"

using namespace engine;

namespace {

class InputFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetConsoleEnabled(false);
    GameObject* go = GameObject::Create("Field");
    go->AddComponent<RectTransform>()->SetSizeDelta({400, 60});
    label = go->AddComponent<Text>();
    label->SetFont(texttest::LatinWithCjkFallback());
    field = go->AddComponent<InputField>();
    field->SetTextComponent(label);
    field->onValueChanged.AddListener([this](const std::string& s) { changed.push_back(s); });
    field->onEndEdit.AddListener([this](const std::string& s) { ended.push_back(s); });
    field->onSubmit.AddListener([this](const std::string& s) { submitted.push_back(s); });
  }
  void TearDown() override {
    InputField::SetTextFilter(nullptr);
    Input::Reset();
    Engine::Reset();
    Log::Reset();
  }
  // Feeds events, then runs one frame so the focused field reads them.
  void Frame() { Engine::Instance().Step(1.0f / 60); }

  Text* label = nullptr;
  InputField* field = nullptr;
  std::vector<std::string> changed, ended, submitted;
};

// A filter that masks one word, as the forbidden-word filter does.
std::string MaskBad(const std::string& s) {
  std::string out = s;
  for (size_t at = out.find("bad"); at != std::string::npos; at = out.find("bad", at)) out.replace(at, 3, "***");
  return out;
}

}  // namespace

TEST_F(InputFieldTest, AssignedTextPassesTheFilterTypedTextDoesNot) {
  InputField::SetTextFilter(MaskBad);
  field->SetText("a bad word");
  EXPECT_EQ(field->text(), "a *** word");
  EXPECT_EQ(label->text(), "a *** word");
  EXPECT_EQ(changed, (std::vector<std::string>{"a *** word"}));

  field->SetTextWithoutNotify("bad again");
  EXPECT_EQ(field->text(), "*** again");
  EXPECT_EQ(changed.size(), 1u);  // no notification

  // Typed characters are not filtered.
  field->SetText("");
  field->ActivateInputField();
  Input::AddTextInput("bad");
  Frame();
  EXPECT_EQ(field->text(), "bad");

  // A field that opts out keeps assigned text as it is.
  field->SetIgnoreCharacterFilter(true);
  field->SetText("still bad");
  EXPECT_EQ(field->text(), "still bad");

  // No filter installed: text as given.
  InputField::SetTextFilter(nullptr);
  field->SetIgnoreCharacterFilter(false);
  field->SetText("bad");
  EXPECT_EQ(field->text(), "bad");
}

TEST_F(InputFieldTest, TypingAndEditingKeys) {
  field->ActivateInputField();
  Input::AddTextInput("helo");
  Input::AddEditKey("left");
  Input::AddTextInput("l");
  Frame();
  EXPECT_EQ(field->text(), "hello");
  EXPECT_EQ(field->caretPosition(), 4);

  Input::AddEditKey("end");
  Input::AddEditKey("backspace");
  Input::AddEditKey("home");
  Input::AddEditKey("delete");
  Frame();
  EXPECT_EQ(field->text(), "ell");

  // Shift extends a selection; typing replaces it.
  Input::AddEditKey("right", true);
  Input::AddEditKey("right", true);
  Frame();
  EXPECT_EQ(field->selectedText(), "el");
  Input::AddTextInput("中文");
  Frame();
  EXPECT_EQ(field->text(), "中文l");

  // Select all, cut, paste twice.
  Input::AddEditKey("a", false, true);
  Input::AddEditKey("x", false, true);
  Input::AddEditKey("v", false, true);
  Input::AddEditKey("v", false, true);
  Frame();
  EXPECT_EQ(field->text(), "中文l中文l");

  // Events: every change, then end-edit and submit on return.
  Input::AddEditKey("return");
  Frame();
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(submitted, (std::vector<std::string>{"中文l中文l"}));
  EXPECT_EQ(ended, (std::vector<std::string>{"中文l中文l"}));
  EXPECT_EQ(changed.front(), "helo");  // one change per typed chunk
  EXPECT_EQ(changed.back(), "中文l中文l");

  // Not focused: typing goes nowhere.
  Input::AddTextInput("zzz");
  Frame();
  EXPECT_EQ(field->text(), "中文l中文l");
}

TEST_F(InputFieldTest, EscapeRestoresTheTextFromBeforeEditing) {
  field->SetText("keep");
  field->ActivateInputField();
  Input::AddTextInput(" me not");
  Input::AddEditKey("escape");
  Frame();
  EXPECT_EQ(field->text(), "keep");
  EXPECT_FALSE(field->isFocused());
  EXPECT_EQ(ended, (std::vector<std::string>{"keep"}));
  EXPECT_TRUE(submitted.empty());
}

TEST_F(InputFieldTest, CharacterLimitCountsCharacters) {
  field->SetCharacterLimit(4);
  field->SetText("中文😀ab");  // assigned text is cut
  EXPECT_EQ(field->text(), "中文😀a");
  field->SetText("ab");
  field->ActivateInputField();
  Input::AddTextInput("cdef");
  Frame();
  EXPECT_EQ(field->text(), "abcd");
  field->SetCharacterLimit(2);
  EXPECT_EQ(field->text(), "ab");
}

TEST_F(InputFieldTest, ContentTypesValidateTypedCharacters) {
  struct Case {
    InputField::ContentType type;
    const char* typed;
    const char* result;
  };
  using CT = InputField::ContentType;
  const Case cases[] = {
      {CT::Standard, "Any thing 1!", "Any thing 1!"},
      {CT::IntegerNumber, "-12-3a4", "-1234"},
      {CT::DecimalNumber, "-1.5.2,3", "-1.523"},
      {CT::Pin, "12ab34", "1234"},
      {CT::Alphanumeric, "ab_1 2中", "ab12"},
      {CT::Name, "jOHN  smith2", "John Smith"},
      {CT::EmailAddress, "a.b@c@d e", "a.b@cde"},
      {CT::Password, "secret", "secret"},
  };
  for (const Case& c : cases) {
    field->DeactivateInputField();
    field->SetContentType(c.type);
    field->SetText("");
    field->ActivateInputField();
    Input::AddTextInput(c.typed);
    Frame();
    EXPECT_EQ(field->text(), c.result) << static_cast<int>(c.type);
  }
  // Passwords show one asterisk per character and cannot be copied.
  EXPECT_EQ(label->text(), "******");
  InputField::Clipboard() = "before";
  Input::AddEditKey("a", false, true);
  Input::AddEditKey("c", false, true);
  Frame();
  EXPECT_EQ(InputField::Clipboard(), "before");
}

TEST_F(InputFieldTest, LineTypesAndNewlines) {
  field->ActivateInputField();
  Input::AddTextInput("one\ntwo");  // single line: the newline submits
  Frame();
  EXPECT_EQ(field->text(), "one");
  EXPECT_EQ(submitted.size(), 1u);

  field->SetLineType(InputField::LineType::MultiLineNewline);
  field->SetText("");
  field->ActivateInputField();
  Input::AddTextInput("one");
  Input::AddEditKey("return");
  Input::AddTextInput("two");
  Frame();
  EXPECT_EQ(field->text(), "one\ntwo");
  EXPECT_EQ(label->textInfo().lineCount, 2);

  // Assigned text keeps newlines only where the line type allows them.
  field->SetLineType(InputField::LineType::SingleLine);
  field->SetText("a\r\nb");
  EXPECT_EQ(field->text(), "ab");
}

TEST_F(InputFieldTest, CompositionIsShownAtTheCaretUntilCommitted) {
  field->SetText("ab");
  field->ActivateInputField();
  Input::AddEditKey("left");
  Input::SetCompositionString("ni");
  Frame();
  EXPECT_EQ(field->text(), "ab");
  EXPECT_EQ(label->text(), "anib");
  Input::SetCompositionString("");
  Input::AddTextInput("你");
  Frame();
  EXPECT_EQ(field->text(), "a你b");
  EXPECT_EQ(label->text(), "a你b");
}

TEST_F(InputFieldTest, PlaceholderShowsOnlyWhileEmpty) {
  GameObject* ph = GameObject::Create("Placeholder", field->gameObject());
  ph->AddComponent<RectTransform>();
  Text* hint = ph->AddComponent<Text>();
  hint->SetText("Type here");
  field->SetPlaceholder(hint);
  EXPECT_TRUE(ph->activeSelf());
  field->SetText("x");
  EXPECT_FALSE(ph->activeSelf());
  field->SetText("");
  EXPECT_TRUE(ph->activeSelf());
}

TEST_F(InputFieldTest, CaretAndSelectionAreDrawnOverTheText) {
  field->SetCaretBlinkRate(0);  // steady caret
  field->SetText("abc");
  const size_t textVerts = label->textInfo().vertices.size();
  field->ActivateInputField();
  Frame();
  VertexHelper vh;
  label->OnPopulateMesh(vh);
  EXPECT_EQ(vh.currentVertCount(), static_cast<int>(textVerts) + 4);  // the caret
  // The caret sits at the end of the text.
  const float end = label->textInfo().characterInfo[2].xAdvance;
  EXPECT_NEAR(vh.vertices()[textVerts].position.x, end, 0.01f);
  Input::AddEditKey("home", true);
  Frame();
  label->OnPopulateMesh(vh);
  EXPECT_EQ(vh.currentVertCount(), static_cast<int>(textVerts) + 3 * 4);  // three selected characters, no caret
  field->DeactivateInputField();
  label->OnPopulateMesh(vh);
  EXPECT_EQ(vh.currentVertCount(), static_cast<int>(textVerts));
}
