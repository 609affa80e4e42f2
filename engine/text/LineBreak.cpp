#include "engine/text/LineBreak.h"

#include <algorithm>
#include <iterator>

#include "engine/text/RichText.h"

namespace engine::text {
namespace {

// Sorted tables.
constexpr char32_t kNoStart[] = {
    U'!', U'%', U')', U',', U'.', U':', U';', U'?', U']', U'}', U'\u00B0', U'\u00B7', U'\u2010', U'\u2013',
    U'\u2019', U'\u201D', U'\u2022', U'\u2025', U'\u2026', U'\u2030', U'\u2032', U'\u2033', U'\u203A', U'\u2103',
    U'\u3001', U'\u3002', U'\u3005', U'\u3009', U'\u300B', U'\u300D', U'\u300F', U'\u3011', U'\u3015', U'\u3017',
    U'\u3019', U'\u301B', U'\u301C', U'\u301E', U'\u301F', U'\u303B', U'\u3041', U'\u3043', U'\u3045', U'\u3047',
    U'\u3049', U'\u3063', U'\u3083', U'\u3085', U'\u3087', U'\u308E', U'\u3095', U'\u3096', U'\u309B', U'\u309C',
    U'\u309D', U'\u309E', U'\u30A0', U'\u30A1', U'\u30A3', U'\u30A5', U'\u30A7', U'\u30A9', U'\u30C3', U'\u30E3',
    U'\u30E5', U'\u30E7', U'\u30EE', U'\u30F5', U'\u30F6', U'\u30FB', U'\u30FC', U'\u30FD', U'\u30FE', U'\uFE50',
    U'\uFE51', U'\uFE52', U'\uFE54', U'\uFE55', U'\uFE56', U'\uFE57', U'\uFE5A', U'\uFE5C', U'\uFE5E', U'\uFF01',
    U'\uFF05', U'\uFF09', U'\uFF0C', U'\uFF0E', U'\uFF1A', U'\uFF1B', U'\uFF1F', U'\uFF3D', U'\uFF5D', U'\uFF5E',
    U'\uFF60', U'\uFF61', U'\uFF63', U'\uFF64', U'\uFF65', U'\uFF9E', U'\uFF9F', U'\uFFE0'};

constexpr char32_t kNoEnd[] = {
    U'$', U'(', U'[', U'{', U'\u00A3', U'\u00A5', U'\u2018', U'\u201C', U'\u2039', U'\u3008', U'\u300A',
    U'\u300C', U'\u300E', U'\u3010', U'\u3014', U'\u3016', U'\u3018', U'\u301A', U'\u301D', U'\uFE59', U'\uFE5B',
    U'\uFE5D', U'\uFF04', U'\uFF08', U'\uFF3B', U'\uFF5B', U'\uFF5F', U'\uFF62', U'\uFFE1', U'\uFFE5'};

template <size_t N>
bool In(const char32_t (&table)[N], char32_t c) {
  return std::binary_search(std::begin(table), std::end(table), c);
}

}  // namespace

bool IsWideCharacter(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x2600 && c <= 0x27BF) || (c >= 0x20000 && c <= 0x3FFFD) || c == kSpriteChar;
}

// Every entry of both tables lies below U+3100 or at U+FE50 and above: ideographs skip the search.
bool IsNoLineStart(char32_t c) { return (c < 0x3100 || c >= 0xFE50) && In(kNoStart, c); }
bool IsNoLineEnd(char32_t c) { return (c < 0x3100 || c >= 0xFE50) && In(kNoEnd, c); }

bool CanBreakBetween(char32_t a, char32_t b) {
  // Fast path: two ideographs (the bulk of CJK text).
  if (a >= 0x3400 && a <= 0x9FFF && b >= 0x3400 && b <= 0x9FFF) return true;
  if (a == '\n' || b == '\n') return false;  // hard breaks are handled apart
  if (IsNoLineStart(b) || IsNoLineEnd(a)) return false;
  if (a == 0x200B) return true;
  if (IsWhiteSpace(a)) return !IsWhiteSpace(b);
  if (IsWhiteSpace(b) || b == 0x00A0 || a == 0x00A0 || b == 0x2060 || a == 0x2060) return false;
  if (IsIgnorable(b)) return false;
  if (IsWideCharacter(a) || IsWideCharacter(b)) return true;
  if (a == '-' && b != '-' && !(b >= '0' && b <= '9')) return true;
  return false;
}

}  // namespace engine::text
