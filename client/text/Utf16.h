#pragma once
// UTF-8 <-> UTF-16 code unit helpers of the text module. Invalid UTF-8 reads
// as U+FFFD per maximal bad sequence, as text decoders usually do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Utf8.h"

namespace hearth::text_detail {

using engine::AppendUtf8;

// Decodes one code point at p (p < end). Returns its byte length and sets cp;
// an invalid sequence gives cp = U+FFFD, its maximal bad prefix length and
// valid = false.
inline uint32_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t& cp, bool& valid) {
  valid = true;
  uint8_t b = p[0];
  if (b < 0x80) return cp = b, 1;
  auto cont = [&](ptrdiff_t i, uint8_t lo, uint8_t hi) { return p + i < end && p[i] >= lo && p[i] <= hi; };
  if (b >= 0xC2 && b <= 0xDF) {
    if (cont(1, 0x80, 0xBF)) return cp = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu), 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    if (cont(1, lo, hi)) {
      if (cont(2, 0x80, 0xBF)) return cp = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu), 3;
      valid = false, cp = 0xFFFD;
      return 2;
    }
  } else if (b >= 0xF0 && b <= 0xF4) {
    uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi)) {
      valid = false, cp = 0xFFFD;
      if (!cont(2, 0x80, 0xBF)) return 2;
      if (!cont(3, 0x80, 0xBF)) return 3;
      valid = true;
      return cp = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu), 4;
    }
  }
  valid = false, cp = 0xFFFD;
  return 1;
}

// Appends the UTF-16 units of `text` to `out`; false when it held invalid UTF-8.
template <class Units>
bool AppendUnits(std::string_view text, Units& out) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  bool allValid = true;
  while (p < end) {
    uint32_t cp;
    bool valid;
    p += DecodeUtf8(p, end, cp, valid);
    allValid &= valid;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return allValid;
}

// Appends UTF-8 for UTF-16 units; a lone surrogate becomes U+FFFD.
inline void AppendUnitsAsUtf8(const char16_t* u, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
}

// `text` with each invalid sequence replaced by U+FFFD, into `out`.
inline void SanitizeUtf8(std::string_view text, std::string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    uint32_t cp;
    bool valid;
    uint32_t n = DecodeUtf8(p, end, cp, valid);
    if (valid) out.append(reinterpret_cast<const char*>(p), n);
    else AppendUtf8(out, 0xFFFD);
    p += n;
  }
}

}  // namespace hearth::text_detail
