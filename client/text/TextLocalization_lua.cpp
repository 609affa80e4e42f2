// Script binding: CS.TextLocalization (a CS.Engine.UI.Text) and CS.TextHyperlink.
#include "client/text/TextHyperlink.h"
#include "client/text/TextLocalization.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
std::string DefaultSfx() { return TextLocalization::DEFAULT_SFX; }
}  // namespace

LUABIND_REGISTER(TextLocalization) {
  using T = TextLocalization;
  luabind::Class<T>("TextLocalization")
      .Base<engine::Text>()
      .Field<&T::textID>("textID")
      .Field<&T::isLocalizationEnabled>("isLocalizationEnabled")
      .StaticProperty<&DefaultSfx>("DEFAULT_SFX")
      .Method<&T::Localize>("Localize")
      .Method<&T::ChangeTextID>("ChangeTextID")
      .Method<&T::Format>("Format")
      .Method<&T::StartPrinterEffect>("StartPrinterEffect")
      .Method<&T::PrintingInProgress>("PrintingInProgress")
      .Method<&T::PrintingCompleteImmediately>("PrintingCompleteImmediately")
      .Method<&T::SetHyperlink>("SetHyperlink");

  luabind::Class<TextHyperlink>("TextHyperlink")
      .Base<engine::Behaviour>()
      .Method<&TextHyperlink::SetLinkEventKey>("SetLinkEventKey")
      .Property("eventKey", [](const TextHyperlink& h) { return h.EventKey(); });
}

}  // namespace hearth
