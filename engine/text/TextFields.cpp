// Template fields of the text component. "font" names a font asset that the
// font request resolves (the client's asset manager: an address).
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/text/InputField.h"
#include "engine/text/Text.h"
#include "engine/text/TextResources.h"

namespace engine {

void Text::RegisterType() {
  using T = Text;
  ComponentRegistry::Register<T>("Text")
      .Base("Graphic")
      .Property<std::string>("text", [](const T& t) { return t.text(); }, [](T& t, std::string v) { t.SetText(std::move(v)); })
      .Custom(
          "font",
          [](T& t, const nlohmann::json& j, const FieldContext&) {
            if (j.is_null()) return t.SetFont(static_cast<text::FontAsset*>(nullptr)), true;
            if (!j.is_string()) return false;
            text::FontAsset* f = text::TextResources::RequestFont(j.get<std::string>(), &t);
            if (!f) Log::Warning("[Text] font " + j.get<std::string>() + " is not available; the default font is used");
            t.SetFont(f);
            return true;
          },
          [](const T& t, const FieldContext&) -> nlohmann::json {
            return t.font() ? nlohmann::json(t.font()->GetName()) : nlohmann::json(nullptr);
          })
      .Property<float>("fontSize", [](const T& t) { return t.fontSize(); }, [](T& t, float v) { t.SetFontSize(v); })
      .Property<bool>("richText", [](const T& t) { return t.richText(); }, [](T& t, bool v) { t.SetRichText(v); })
      .Property<bool>("enableWordWrapping", [](const T& t) { return t.enableWordWrapping(); },
                      [](T& t, bool v) { t.SetEnableWordWrapping(v); })
      .Enum("overflowMode", &T::m_overflow,
            {{"Overflow", OverflowMode::Overflow}, {"Truncate", OverflowMode::Truncate}, {"Ellipsis", OverflowMode::Ellipsis}})
      .Enum("horizontalAlignment", &T::m_hAlign,
            {{"Left", HorizontalAlign::Left}, {"Center", HorizontalAlign::Center}, {"Right", HorizontalAlign::Right},
             {"Justified", HorizontalAlign::Justified}})
      .Enum("verticalAlignment", &T::m_vAlign,
            {{"Top", VerticalAlign::Top}, {"Middle", VerticalAlign::Middle}, {"Bottom", VerticalAlign::Bottom}})
      .Property<float>("lineSpacing", [](const T& t) { return t.lineSpacing(); }, [](T& t, float v) { t.SetLineSpacing(v); })
      .Property<float>("characterSpacing", [](const T& t) { return t.characterSpacing(); },
                       [](T& t, float v) { t.SetCharacterSpacing(v); })
      .Property<bool>("enableAutoSizing", [](const T& t) { return t.enableAutoSizing(); },
                      [](T& t, bool v) { t.SetEnableAutoSizing(v); })
      .Property<float>("fontSizeMin", [](const T& t) { return t.fontSizeMin(); }, [](T& t, float v) { t.SetFontSizeMin(v); })
      .Property<float>("fontSizeMax", [](const T& t) { return t.fontSizeMax(); }, [](T& t, float v) { t.SetFontSizeMax(v); })
      .Property<int>("maxVisibleCharacters", [](const T& t) { return t.maxVisibleCharacters(); },
                     [](T& t, int v) { t.SetMaxVisibleCharacters(v); })
      .Property<float>("outlineWidth", [](const T& t) { return t.outlineWidth(); }, [](T& t, float v) { t.SetOutlineWidth(v); })
      .Property<Color>("outlineColor", [](const T& t) { return t.outlineColor(); }, [](T& t, Color v) { t.SetOutlineColor(v); })
      .Property<Color>("underlayColor", [](const T& t) { return t.underlayColor(); },
                       [](T& t, Color v) { t.SetUnderlayColor(v); })
      .Property<Vector2>("underlayOffset", [](const T& t) { return t.underlayOffset(); },
                         [](T& t, Vector2 v) { t.SetUnderlayOffset(v); })
      .Property<float>("underlaySoftness", [](const T& t) { return t.underlaySoftness(); },
                       [](T& t, float v) { t.SetUnderlaySoftness(v); })
      .Property<float>("faceDilate", [](const T& t) { return t.faceDilate(); }, [](T& t, float v) { t.SetFaceDilate(v); })
      .Property<std::string>("materialPreset", [](const T& t) { return t.materialPreset(); },
                             [](T& t, std::string v) { t.SetMaterialPreset(std::move(v)); });
}

namespace {
const bool kRegistered = (Text::RegisterType(), true);
}

}  // namespace engine

namespace engine {

void InputField::RegisterType() {
  using F = InputField;
  ComponentRegistry::Register<F>("InputField")
      .Base("Behaviour")
      .Field("textComponent", &F::m_textComponent)
      .Field("placeholder", &F::m_placeholder)
      .Property<std::string>("text", [](const F& f) { return f.text(); }, [](F& f, std::string v) { f.SetTextWithoutNotify(v); })
      .Enum("contentType", &F::m_contentType,
            {{"Standard", ContentType::Standard}, {"Autocorrected", ContentType::Autocorrected},
             {"IntegerNumber", ContentType::IntegerNumber}, {"DecimalNumber", ContentType::DecimalNumber},
             {"Alphanumeric", ContentType::Alphanumeric}, {"Name", ContentType::Name},
             {"EmailAddress", ContentType::EmailAddress}, {"Password", ContentType::Password}, {"Pin", ContentType::Pin}})
      .Enum("lineType", &F::m_lineType,
            {{"SingleLine", LineType::SingleLine}, {"MultiLineSubmit", LineType::MultiLineSubmit},
             {"MultiLineNewline", LineType::MultiLineNewline}})
      .Property<int>("characterLimit", [](const F& f) { return f.characterLimit(); }, [](F& f, int v) { f.SetCharacterLimit(v); })
      .Field("readOnly", &F::m_readOnly)
      .Field("ignoreCharacterFilter", &F::m_ignoreCharacterFilter)
      .Field("restoreOriginalTextOnEscape", &F::m_restoreOnEscape)
      .Field("caretBlinkRate", &F::m_caretBlinkRate)
      .Field("caretWidth", &F::m_caretWidth)
      .Field("caretColor", &F::m_caretColor)
      .Field("selectionColor", &F::m_selectionColor);
}

namespace {
const bool kInputFieldRegistered = (InputField::RegisterType(), true);
}

}  // namespace engine
