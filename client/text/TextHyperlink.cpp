#include "client/text/TextHyperlink.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "client/script/LuaManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/ui/PointerEventData.h"

extern char** environ;

namespace hearth {

namespace {
constexpr const char* kPrefix = "[TextHyperlink] ";

// The desktop opener, started with the address as its only argument. Without
// a desktop session (headless runs) the address is only logged.
void DefaultOpener(const std::string& address) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    engine::Log::Info(std::string(kPrefix) + "no desktop to open " + address);
    return;
  }
  pid_t pid = 0;
  std::string arg0 = "xdg-open", arg1 = address;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    engine::Log::Warning(std::string(kPrefix) + "could not start xdg-open for " + address);
    return;
  }
  int status = 0;
  waitpid(pid, &status, WNOHANG);  // xdg-open returns at once; a leftover is reaped by init
}

TextHyperlink::AddressOpener& Opener() {
  static TextHyperlink::AddressOpener opener = DefaultOpener;
  return opener;
}
}  // namespace

void TextHyperlink::SetAddressOpener(AddressOpener opener) { Opener() = opener ? std::move(opener) : DefaultOpener; }

void TextHyperlink::Awake() { text = gameObject()->GetComponent<engine::Text>(); }

std::optional<int32_t> TextHyperlink::ParseLinkNumber(const std::string& id) {
  size_t b = 0, e = id.size();
  while (b < e && std::isspace(static_cast<unsigned char>(id[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(id[e - 1]))) --e;
  if (b < e && id[b] == '+') {
    ++b;
    if (b < e && id[b] == '-') return std::nullopt;
  }
  if (b == e) return std::nullopt;
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(id.data() + b, id.data() + e, v);
  if (ec != std::errc() || ptr != id.data() + e) return std::nullopt;
  return v;
}

bool TextHyperlink::IsWebAddress(const std::string& address) {
  auto starts = [&](const char* p) { return address.rfind(p, 0) == 0; };
  if (!starts("http://") && !starts("https://")) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;  // no spaces or control characters
  return true;
}

void TextHyperlink::OnPointerClick(engine::PointerEventData& e) {
  engine::Text* t = text.Get();
  if (!t) t = gameObject()->GetComponent<engine::Text>(), text = t;
  if (!t) return;
  int index = t->FindIntersectingLink(engine::Vector3(e.position.x, e.position.y, 0), e.pressEventCamera());
  if (index < 0) return;
  const auto& links = t->textInfo().linkInfo;
  if (index >= static_cast<int>(links.size())) return;
  OpenLink(links[index].linkID);
}

void TextHyperlink::OpenLink(const std::string& linkID) {
  std::optional<int32_t> number = ParseLinkNumber(linkID);
  if (number && eventKey && !eventKey->empty()) {
    if (!LuaManager::IsNull()) LuaManager::Instance()->DispathcLuaEvent(*eventKey, *number);
    return;
  }
  if (!IsWebAddress(linkID)) {
    engine::Log::Warning(std::string(kPrefix) + "not opening link \"" + linkID + "\": only http and https addresses open");
    return;
  }
  Opener()(linkID);
}

}  // namespace hearth
