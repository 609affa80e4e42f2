// CS.Engine.UI.Text (the rich text component), CS.Engine.UI.InputField, their
// enums, and the value records scripts read from a text's layout
// (TextCharacterInfo, TextLinkInfo, TextLineInfo).
#include <cstdint>
#include <string>

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/text/InputField.h"
#include "engine/text/Text.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/Value.h"
#include "lib/luabind/engine/Enums.h"

namespace {
using engine::InputField;
using engine::Text;
using luabind::engine_bind::Checked;
namespace tx = engine::text;

const tx::CharacterInfo* CharAt(Text& t, int64_t i) {
  const tx::TextInfo& info = t.textInfo();
  if (i < 0 || i >= info.characterCount)
    throw luabind::Error("character index " + std::to_string(i) + " is outside 0.." + std::to_string(info.characterCount - 1));
  return &info.characterInfo[static_cast<size_t>(i)];
}
}  // namespace

LUABIND_REGISTER(EngineText) {
  luabind::engine_bind::BindEnum<tx::OverflowMode>(
      "Engine.UI.TextOverflowModes",
      {{"Overflow", tx::OverflowMode::Overflow}, {"Truncate", tx::OverflowMode::Truncate}, {"Ellipsis", tx::OverflowMode::Ellipsis}});
  luabind::engine_bind::BindEnum<tx::HorizontalAlign>("Engine.UI.HorizontalAlignment",
                                                      {{"Left", tx::HorizontalAlign::Left},
                                                       {"Center", tx::HorizontalAlign::Center},
                                                       {"Right", tx::HorizontalAlign::Right},
                                                       {"Justified", tx::HorizontalAlign::Justified}});
  luabind::engine_bind::BindEnum<tx::VerticalAlign>(
      "Engine.UI.VerticalAlignment",
      {{"Top", tx::VerticalAlign::Top}, {"Middle", tx::VerticalAlign::Middle}, {"Bottom", tx::VerticalAlign::Bottom}});

  using CI = tx::CharacterInfo;
  luabind::Class<CI>("Engine.UI.TextCharacterInfo")
      .Property("character", [](const CI& c) { return static_cast<int64_t>(c.character); })
      .Property("isVisible", [](const CI& c) { return c.isVisible; })
      .Property("isSprite", [](const CI& c) { return c.isSprite; })
      .Property("index", [](const CI& c) { return static_cast<int64_t>(c.sourceIndex); })
      .Property("vertexIndex", [](const CI& c) { return static_cast<int64_t>(c.vertexIndex); })
      .Property("lineNumber", [](const CI& c) { return static_cast<int64_t>(c.lineNumber); })
      .Property("linkIndex", [](const CI& c) { return static_cast<int64_t>(c.linkIndex); })
      .Property("pointSize", [](const CI& c) { return c.pointSize; })
      .Property("origin", [](const CI& c) { return c.origin.x; })
      .Property("xAdvance", [](const CI& c) { return c.xAdvance; })
      .Property("baseLine", [](const CI& c) { return c.baseLine; })
      .Property("ascender", [](const CI& c) { return c.ascender; })
      .Property("descender", [](const CI& c) { return c.descender; })
      .Property("bottomLeft", [](const CI& c) { return c.bottomLeft; })
      .Property("topRight", [](const CI& c) { return c.topRight; })
      .Property("color", [](const CI& c) { return engine::Color(c.color); });
  using LI = tx::LinkInfo;
  luabind::Class<LI>("Engine.UI.TextLinkInfo")
      .Property("linkID", [](const LI& l) { return l.linkID; })
      .Property("linkText", [](const LI& l) { return l.linkText; })
      .Property("firstCharacterIndex", [](const LI& l) { return static_cast<int64_t>(l.firstCharacterIndex); })
      .Property("characterCount", [](const LI& l) { return static_cast<int64_t>(l.characterCount); })
      .Method("GetLinkID", +[](const LI& l) { return l.linkID; })
      .Method("GetLinkText", +[](const LI& l) { return l.linkText; });
  using LN = tx::LineInfo;
  luabind::Class<LN>("Engine.UI.TextLineInfo")
      .Property("firstCharacterIndex", [](const LN& l) { return static_cast<int64_t>(l.firstCharacterIndex); })
      .Property("lastCharacterIndex", [](const LN& l) { return static_cast<int64_t>(l.lastCharacterIndex); })
      .Property("width", [](const LN& l) { return l.width; })
      .Property("baseline", [](const LN& l) { return l.baseline; })
      .Property("ascender", [](const LN& l) { return l.ascender; })
      .Property("descender", [](const LN& l) { return l.descender; });

  luabind::Class<Text>("Engine.UI.Text")
      .Base<engine::Graphic>()
      .Property("text", [](const Text& t) { return t.text(); }, [](Text& t, std::string v) { t.SetText(std::move(v)); })
      .Property<&Text::fontSize, &Text::SetFontSize>("fontSize")
      .Property<&Text::richText, &Text::SetRichText>("richText")
      .Property<&Text::enableWordWrapping, &Text::SetEnableWordWrapping>("enableWordWrapping")
      .Property("overflowMode", [](const Text& t) { return t.overflowMode(); },
                [](Text& t, int64_t v) { t.SetOverflowMode(Checked<tx::OverflowMode>(v)); })
      .Property("horizontalAlignment", [](const Text& t) { return t.horizontalAlignment(); },
                [](Text& t, int64_t v) { t.SetHorizontalAlignment(Checked<tx::HorizontalAlign>(v)); })
      .Property("verticalAlignment", [](const Text& t) { return t.verticalAlignment(); },
                [](Text& t, int64_t v) { t.SetVerticalAlignment(Checked<tx::VerticalAlign>(v)); })
      .Property<&Text::lineSpacing, &Text::SetLineSpacing>("lineSpacing")
      .Property<&Text::characterSpacing, &Text::SetCharacterSpacing>("characterSpacing")
      .Property<&Text::enableAutoSizing, &Text::SetEnableAutoSizing>("enableAutoSizing")
      .Property<&Text::fontSizeMin, &Text::SetFontSizeMin>("fontSizeMin")
      .Property<&Text::fontSizeMax, &Text::SetFontSizeMax>("fontSizeMax")
      .Property<&Text::maxVisibleCharacters, &Text::SetMaxVisibleCharacters>("maxVisibleCharacters")
      .Property<&Text::outlineWidth, &Text::SetOutlineWidth>("outlineWidth")
      .Property<&Text::outlineColor, &Text::SetOutlineColor>("outlineColor")
      .Property<&Text::underlayColor, &Text::SetUnderlayColor>("underlayColor")
      .Property<&Text::underlayOffset, &Text::SetUnderlayOffset>("underlayOffset")
      .Property<&Text::underlaySoftness, &Text::SetUnderlaySoftness>("underlaySoftness")
      .Property<&Text::faceDilate, &Text::SetFaceDilate>("faceDilate")
      .Property("materialPreset", [](const Text& t) { return t.materialPreset(); },
                [](Text& t, std::string v) { t.SetMaterialPreset(std::move(v)); })
      .Property("fontName", [](const Text& t) { return t.EffectiveFont() ? t.EffectiveFont()->GetName() : std::string(); })
      .Property("characterCount", [](Text& t) { return static_cast<int64_t>(t.textInfo().characterCount); })
      .Property("visibleCharacterCount", [](Text& t) { return static_cast<int64_t>(t.textInfo().visibleCharacterCount); })
      .Property("lineCount", [](Text& t) { return static_cast<int64_t>(t.textInfo().lineCount); })
      .Property("linkCount", [](Text& t) { return static_cast<int64_t>(t.textInfo().linkInfo.size()); })
      .Property("isTextTruncated", [](Text& t) { return t.textInfo().isTruncated; })
      .Property("preferredWidth", [](const Text& t) { return t.preferredWidth(); })
      .Property("preferredHeight", [](const Text& t) { return t.preferredHeight(); })
      .Property("renderedFontSize", [](Text& t) { return t.textInfo().fontSize; })
      .Method<&Text::ForceMeshUpdate>("ForceMeshUpdate")
      .Method<&Text::UpdateVertexData>("UpdateVertexData")
      .Method("GetCharacterInfo", +[](Text& t, int64_t i) { return *CharAt(t, i); })
      .Method("GetLineInfo", +[](Text& t, int64_t i) {
        const tx::TextInfo& info = t.textInfo();
        if (i < 0 || i >= info.lineCount) throw luabind::Error("line index " + std::to_string(i) + " is out of range");
        return info.lineInfo[static_cast<size_t>(i)];
      })
      .Method("GetLinkInfo", +[](Text& t, int64_t i) {
        const tx::TextInfo& info = t.textInfo();
        if (i < 0 || i >= static_cast<int64_t>(info.linkInfo.size()))
          throw luabind::Error("link index " + std::to_string(i) + " is out of range");
        return info.linkInfo[static_cast<size_t>(i)];
      })
      .Method("SetCharacterColor", +[](Text& t, int64_t i, engine::Color c) {
        CharAt(t, i);
        t.SetCharacterColor(static_cast<int>(i), engine::Color32(c));
      })
      .Method("RestoreCharacterColor", +[](Text& t, int64_t i) {
        CharAt(t, i);
        t.RestoreCharacterColor(static_cast<int>(i));
      })
      .Method("FindIntersectingLink", +[](Text& t, engine::Vector3 p, engine::Camera* cam) {
        return static_cast<int64_t>(t.FindIntersectingLink(p, cam));
      })
      .Method("FindIntersectingLink", +[](Text& t, engine::Vector3 p) {
        return static_cast<int64_t>(t.FindIntersectingLink(p, nullptr));
      })
      .Method("FindIntersectingCharacter", +[](Text& t, engine::Vector3 p, engine::Camera* cam) {
        return static_cast<int64_t>(t.FindIntersectingCharacter(p, cam));
      });
}

LUABIND_REGISTER(EngineInputField) {
  using CT = InputField::ContentType;
  luabind::engine_bind::BindEnum<CT>("Engine.UI.InputField.ContentType",
                                     {{"Standard", CT::Standard}, {"Autocorrected", CT::Autocorrected},
                                      {"IntegerNumber", CT::IntegerNumber}, {"DecimalNumber", CT::DecimalNumber},
                                      {"Alphanumeric", CT::Alphanumeric}, {"Name", CT::Name},
                                      {"EmailAddress", CT::EmailAddress}, {"Password", CT::Password}, {"Pin", CT::Pin}});
  using LT = InputField::LineType;
  luabind::engine_bind::BindEnum<LT>(
      "Engine.UI.InputField.LineType",
      {{"SingleLine", LT::SingleLine}, {"MultiLineSubmit", LT::MultiLineSubmit}, {"MultiLineNewline", LT::MultiLineNewline}});

  luabind::Class<InputField>("Engine.UI.InputField")
      .Base<engine::Behaviour>()
      .Property("text", [](const InputField& f) { return f.text(); }, [](InputField& f, std::string v) { f.SetText(v); })
      .Method("SetTextWithoutNotify", +[](InputField& f, std::string v) { f.SetTextWithoutNotify(v); })
      .Property<&InputField::textComponent, &InputField::SetTextComponent>("textComponent")
      .Property("contentType", [](const InputField& f) { return f.contentType(); },
                [](InputField& f, int64_t v) { f.SetContentType(Checked<CT>(v)); })
      .Property("lineType", [](const InputField& f) { return f.lineType(); },
                [](InputField& f, int64_t v) { f.SetLineType(Checked<LT>(v)); })
      .Property<&InputField::characterLimit, &InputField::SetCharacterLimit>("characterLimit")
      .Property<&InputField::readOnly, &InputField::SetReadOnly>("readOnly")
      .Property<&InputField::ignoreCharacterFilter, &InputField::SetIgnoreCharacterFilter>("ignoreCharacterFilter")
      .Property<&InputField::caretPosition, &InputField::SetCaretPosition>("caretPosition")
      .Property<&InputField::selectionAnchorPosition, &InputField::SetSelectionAnchorPosition>("selectionAnchorPosition")
      .Property<&InputField::caretBlinkRate, &InputField::SetCaretBlinkRate>("caretBlinkRate")
      .Property<&InputField::caretColor, &InputField::SetCaretColor>("caretColor")
      .Property<&InputField::selectionColor, &InputField::SetSelectionColor>("selectionColor")
      .Property<&InputField::isFocused>("isFocused")
      .Property("compositionString", [](const InputField& f) { return f.compositionString(); })
      .Property("selectedText", [](const InputField& f) { return f.selectedText(); })
      .Method<&InputField::ActivateInputField>("ActivateInputField")
      .Method<&InputField::DeactivateInputField>("DeactivateInputField")
      .Method<&InputField::SelectAll>("SelectAll")
      .Method("Insert", +[](InputField& f, std::string s) { f.Insert(s); })
      .Method("AddValueChangedListener", +[](InputField& f, luabind::FunctionRef fn) {
        return static_cast<int64_t>(f.onValueChanged.AddListener([fn](const std::string& s) { fn.Call(s); }));
      })
      .Method("AddEndEditListener", +[](InputField& f, luabind::FunctionRef fn) {
        return static_cast<int64_t>(f.onEndEdit.AddListener([fn](const std::string& s) { fn.Call(s); }));
      })
      .Method("AddSubmitListener", +[](InputField& f, luabind::FunctionRef fn) {
        return static_cast<int64_t>(f.onSubmit.AddListener([fn](const std::string& s) { fn.Call(s); }));
      })
      .Method("RemoveAllListeners", +[](InputField& f) {
        f.onValueChanged.RemoveAllListeners();
        f.onEndEdit.RemoveAllListeners();
        f.onSubmit.RemoveAllListeners();
      })
      // The one text filter of every field: a function(text) returning text, or nil to remove it.
      // A failing filter (an error, a closed script state, a non-text result) lets the text through.
      .StaticMethod("SetTextFilter", +[](std::optional<luabind::FunctionRef> fn) {
        if (!fn || fn->IsEmpty()) return InputField::SetTextFilter(nullptr);
        InputField::SetTextFilter([f = *fn](const std::string& s) {
          luabind::CallResult r = f.CallWithResults(s);
          if (r.ok && !r.values.empty() && r.values[0].GetType() == luabind::Value::Type::String)
            return r.values[0].AsString();
          engine::Log::Error("[InputField] the script text filter " +
                             (r.ok ? std::string("returned no text") : "failed: " + r.error) + "; the text is kept as given");
          return s;
        });
      })
      .StaticMethod("HasTextFilter", +[] { return InputField::HasTextFilter(); });
}
