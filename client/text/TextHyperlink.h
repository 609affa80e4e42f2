#pragma once
// Clicks on the link regions of the rich text on the same object: a numeric
// link ID raises the script event (eventKey, number); any other ID is opened
// as an address. Only http and https addresses are opened, each as one
// argument of the desktop's opener, never through a shell.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/Component.h"
#include "engine/text/Text.h"
#include "engine/ui/EventHandlers.h"

namespace hearth {

class TextHyperlink : public engine::Behaviour, public engine::IPointerClickHandler {
 public:
  using AddressOpener = std::function<void(const std::string& address)>;
  const char* TypeName() const override { return "TextHyperlink"; }

  void SetLinkEventKey(const std::string& eventKey) { this->eventKey = eventKey; }
  const std::optional<std::string>& EventKey() const { return eventKey; }
  engine::Text* TextComponent() const { return text.Get(); }

  void OnPointerClick(engine::PointerEventData& e) override;
  // The link ID's action; public for callers that resolve the link themselves.
  void OpenLink(const std::string& linkID);

  // Replaces the address opener (tests, platforms); an empty one restores the default.
  static void SetAddressOpener(AddressOpener opener);
  // A link ID read as a 32-bit integer: optional surrounding white space and sign.
  static std::optional<int32_t> ParseLinkNumber(const std::string& id);
  static bool IsWebAddress(const std::string& address);

 protected:
  void Awake() override;

 private:
  engine::ObjectRef<engine::Text> text;
  std::optional<std::string> eventKey;
};

}  // namespace hearth
