#pragma once
// UTF-8 decoding and encoding for the text module. Malformed input never
// stops decoding: each bad sequence becomes U+FFFD and is counted.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Utf8.h"

namespace engine::text {

struct Utf8Error {
  int count = 0;          // malformed sequences replaced
  size_t firstOffset = 0;  // byte offset of the first one
};

// Decodes one code point at `i` (advancing it); U+FFFD for a malformed
// sequence (overlong forms, surrogates, values past U+10FFFF, truncation).
inline char32_t DecodeUtf8(std::string_view s, size_t& i, bool* malformed = nullptr);

// Appends the code points of `s`; byte offsets of each code point go to
// `offsets` when given. Returns the malformed-sequence report.
Utf8Error DecodeUtf8(std::string_view s, std::vector<char32_t>& out, std::vector<uint32_t>* offsets = nullptr);

using engine::AppendUtf8;
std::string ToUtf8(const std::u32string& s);
std::string ToUtf8(const char32_t* s, size_t n);
// Number of code points (malformed sequences count one each).
size_t CodePointCount(std::string_view s);
// Byte offset of code point `index` (the end when past it).
size_t ByteOffsetOfCodePoint(std::string_view s, size_t index);

// Inline: the layout decodes every character of every text.
inline char32_t DecodeUtf8(std::string_view s, size_t& i, bool* malformed) {
  const auto bad = [&](size_t advance) {
    i += advance;
    if (malformed) *malformed = true;
    return char32_t{0xFFFD};
  };
  const uint8_t b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) return ++i, b0;
  int len;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, c = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, c = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, c = b0 & 0x07;
  else return bad(1);
  for (int k = 1; k < len; ++k) {
    if (i + k >= s.size()) return bad(k);
    const uint8_t b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return bad(k);
    // Second-byte ranges that exclude overlong forms, surrogates and > U+10FFFF.
    if (k == 1) {
      if (b0 == 0xE0 && b < 0xA0) return bad(1);
      if (b0 == 0xED && b > 0x9F) return bad(1);
      if (b0 == 0xF0 && b < 0x90) return bad(1);
      if (b0 == 0xF4 && b > 0x8F) return bad(1);
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

}  // namespace engine::text
