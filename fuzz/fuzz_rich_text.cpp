// Rich-text markup: any bytes, with markup on and off. Checks: the parallel
// per-character lists agree, every style, sprite and link index is in range,
// link spans lie inside the text, and with markup off every byte of valid
// text comes back as a character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/text/RichText.h"

using namespace engine::text;

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

void Verify(const ParsedText& p) {
  const size_t n = p.chars.size();
  Check(p.styleOf.size() == n && p.spriteOf.size() == n && p.sourceOf.size() == n);
  Check(!p.styles.empty());
  size_t sprites = 0;
  for (size_t i = 0; i < n; ++i) {
    Check(p.styleOf[i] < p.styles.size());
    const CharStyle& st = p.styles[p.styleOf[i]];
    Check(st.link < static_cast<int>(p.links.size()));
    if (p.spriteOf[i] >= 0) {
      Check(static_cast<size_t>(p.spriteOf[i]) < p.sprites.size());
      Check(p.chars[i] == kSpriteChar);
      ++sprites;
    }
    Check(p.chars[i] <= 0x10FFFF);
  }
  Check(sprites == p.sprites.size());
  for (const LinkSpan& l : p.links)
    Check(l.firstCharacterIndex >= 0 && l.characterCount >= 0 && static_cast<size_t>(l.firstCharacterIndex + l.characterCount) <= n);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  ParsedText p;
  ParseRichText(s, true, p);
  Verify(p);
  ParseRichText(s, false, p);
  Verify(p);
  Check(p.sprites.empty() && p.links.empty());
  if (p.utf8.count == 0) {
    size_t crlf = 0;
    for (size_t i = 0; i + 1 < size; ++i) crlf += s[i] == '\r' && s[i + 1] == '\n';
    size_t ascii = 0;
    for (char c : s) ascii += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    Check(p.chars.size() + crlf == ascii);
  }
  return 0;
}
