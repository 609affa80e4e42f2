#include "engine/text/Utf8.h"

namespace engine::text {

Utf8Error DecodeUtf8(std::string_view s, std::vector<char32_t>& out, std::vector<uint32_t>* offsets) {
  Utf8Error err;
  size_t i = 0;
  while (i < s.size()) {
    const size_t at = i;
    bool bad = false;
    const char32_t c = DecodeUtf8(s, i, &bad);
    if (bad && err.count++ == 0) err.firstOffset = at;
    out.push_back(c);
    if (offsets) offsets->push_back(static_cast<uint32_t>(at));
  }
  return err;
}

std::string ToUtf8(const char32_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) AppendUtf8(out, s[i]);
  return out;
}

std::string ToUtf8(const std::u32string& s) { return ToUtf8(s.data(), s.size()); }

size_t CodePointCount(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) DecodeUtf8(s, i), ++n;
  return n;
}

size_t ByteOffsetOfCodePoint(std::string_view s, size_t index) {
  size_t i = 0;
  while (i < s.size() && index > 0) DecodeUtf8(s, i), --index;
  return i;
}

}  // namespace engine::text
