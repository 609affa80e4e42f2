/*
 * Turns file bytes into UTF-8 text, strips comments and white space from Lua text, and converts
 * numbers to and from text. DecodeTextBytes chooses a decoder by byte-order mark, and its result
 * is in the encoding the cleaning pass expects. CleanLuaTextInto alternates between sixteen-byte
 * block copies and byte-by-byte rules, with a write position that never gets ahead of the read
 * position; CleanLuaText only supplies its buffer. The parsers trim first, then require the whole
 * remaining text to fit the rule and answer nullopt otherwise. The state shared between calls is
 * lookup tables and a processor flag, set during static initialisation and only read afterwards.
 */
#include "client/data/TextRules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "engine/core/Utf8.h"

namespace hearth::textrules {
namespace {

using engine::AppendUtf8;

// Bytes that need a closer look while cleaning: '-', ASCII white space and the
// lead bytes of the multi-byte Unicode white-space characters.
struct CleanTable {
  bool special[256] = {};
  CleanTable() {
    for (unsigned char c : {'-', ' ', '\t', '\n', '\v', '\f', '\r'}) special[c] = true;
    // These bytes also begin ordinary characters, for example 0xC2 0xA9, so a flagged byte still
    // has to pass through WhiteSpaceLength before it is dropped.
    for (int c : {0xC2, 0xE1, 0xE2, 0xE3}) special[c] = true;
  }
};
const CleanTable kClean;

// Length of the Unicode white-space character at p (0 when there is none).
size_t WhiteSpaceLength(const unsigned char* p, size_t left) {
  // The multi-byte cases check `left` before they read p[1] or p[2]. A sequence cut off by the end
  // of the text therefore counts as no white space and is copied as it stands.
  switch (p[0]) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return 1;
    case 0xC2:  // U+0085, U+00A0
      return left >= 2 && (p[1] == 0x85 || p[1] == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680
      return left >= 3 && p[1] == 0x9A && p[2] == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
      if (left < 3) return 0;
      if (p[1] == 0x80 && ((p[2] >= 0x80 && p[2] <= 0x8A) || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF)) return 3;
      return p[1] == 0x81 && p[2] == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return left >= 3 && p[1] == 0x80 && p[2] == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define HEARTH_CLEAN_COMPACT 1
// Shuffles that pack the kept bytes of an 8-byte half to its front.
struct CompactTables {
  // Row m lists the positions of the bits set in m, lowest first. For m = 5 (bits 0 and 2) low
  // begins 0, 2, high begins 8, 10, and count is 2.
  alignas(16) uint8_t low[256][8];
  alignas(16) uint8_t high[256][8];
  uint8_t count[256];
  CompactTables() {
    for (int m = 0; m < 256; ++m) {
      int k = 0;
      for (int b = 0; b < 8; ++b)
        if (m & (1 << b)) {
          low[m][k] = static_cast<uint8_t>(b);
          high[m][k] = static_cast<uint8_t>(b + 8);
          ++k;
        }
      count[m] = static_cast<uint8_t>(k);
      // A shuffle index with its top bit set yields a zero byte. These fillers land behind the
      // kept bytes, where the next store overwrites them or the returned length leaves them out.
      for (; k < 8; ++k) low[m][k] = high[m][k] = 0x80;
    }
  }
};
const CompactTables kCompact;
// CompactPlainBlocks uses SSSE3 instructions although the surrounding build may only assume SSE2,
// so it must not be called unless this is true.
const bool kHasSsse3 = [] {
  __builtin_cpu_init();  // may run before the feature data is set up otherwise
  return __builtin_cpu_supports("ssse3") != 0;
}();

// Blocks of sixteen bytes that hold no '-' and no byte from 0x80 up: their
// ASCII white space is dropped in place (no comment can start there, and the
// multi-byte white space needs a byte from 0x80 up). Stops at the first block
// that needs the byte-by-byte rules or fewer than sixteen bytes before n.
__attribute__((target("ssse3"))) void CompactPlainBlocks(const unsigned char* t, size_t& i, size_t n, char*& o) {
  const __m128i bang = _mm_set1_epi8('!'), dash = _mm_set1_epi8('-'), space = _mm_set1_epi8(' '),
                tabMinus1 = _mm_set1_epi8('\t' - 1), crPlus1 = _mm_set1_epi8('\r' + 1);
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    // The comparison is signed: it flags bytes up to 0x20 and also those from 0x80 up, which count
    // as negative.
    int flagged = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, bang), _mm_cmpeq_epi8(x, dash)));
    if (!flagged) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
      i += 16;
      o += 16;
      continue;
    }
    // i and o still point to the start of this block, so the caller can process it from its first
    // byte.
    if (_mm_movemask_epi8(x) | _mm_movemask_epi8(_mm_cmpeq_epi8(x, dash))) return;
    __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(x, space),
                              _mm_and_si128(_mm_cmpgt_epi8(x, tabMinus1), _mm_cmplt_epi8(x, crPlus1)));
    // The complement also sets the bits above the sixteen that belong to the block. Without the
    // mask, hi would run past the 256 rows of the tables.
    unsigned keep = ~static_cast<unsigned>(_mm_movemask_epi8(ws)) & 0xFFFF;
    unsigned lo = keep & 0xFF, hi = keep >> 8;
    __m128i a = _mm_shuffle_epi8(x, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.low[lo])));
    // Eight bytes are stored even when fewer are kept. This stays within the output because o is
    // at most as far along as i, and the block's sixteen bytes are within n.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), a);
    o += kCompact.count[lo];
    __m128i b = _mm_shuffle_epi8(x, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact.high[hi])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), b);
    o += kCompact.count[hi];
    i += 16;
  }
}
#endif

bool IsNetSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view t) {
  while (!t.empty() && IsNetSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsNetSpace(t.back())) t.remove_suffix(1);
  return t;
}

// Only `a` is lowered, and only for ASCII letters, so `b` must be passed in lower case.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Length of the valid UTF-8 sequence at p, 0 when invalid.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters, so they fall through to the
  // invalid result.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one from 0x90 up would
    // exceed U+10FFFF.
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

std::string DecodeUtf16(std::string_view b, bool bigEndian) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](size_t i) -> uint32_t {
    auto x = static_cast<unsigned char>(b[i]), y = static_cast<unsigned char>(b[i + 1]);
    return bigEndian ? (x << 8 | y) : (y << 8 | x);
  };
  size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
      uint32_t lo = unit(i + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Each half of the pair carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone; the unit after it is decoded afresh by
    // the next round.
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (i < b.size()) AppendUtf8(out, 0xFFFD);  // odd trailing byte
  return out;
}

}  // namespace

// `out` must not overlap `text`: once something has been dropped, a sixteen-byte store at o can
// cover input bytes that are still to be read.
size_t CleanLuaTextInto(std::string_view text, char* out) {
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  char* o = out;
  // A block comment runs to the last "]]" of the whole text (greedy).
  // Found on first need: most texts have no block comment at all.
  size_t lastClose = std::string_view::npos;
  bool lastCloseKnown = false;
  bool lastLineHasNoComment = false;
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // Copies sixteen bytes at a time and stops at the first one that needs a
    // closer look; the bytes stored past it are overwritten later (o <= i).
    {
#if defined(HEARTH_CLEAN_COMPACT)
      if (kHasSsse3) CompactPlainBlocks(t, i, n, o);
#endif
      const __m128i bang = _mm_set1_epi8('!'), dash = _mm_set1_epi8('-');
      while (i + 16 <= n) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(x, bang), _mm_cmpeq_epi8(x, dash)));
        if (mask) {
          // The lowest set bit is the first flagged byte. Both positions advance exactly to it, so
          // the rules below decide about that byte themselves.
          size_t k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
          i += k;
          o += k;
          break;
        }
        i += 16;
        o += 16;
      }
    }
#endif
    // The block copy can end exactly at n, and t[i] below would then lie outside the text.
    if (i == n) break;
    if (!kClean.special[t[i]]) {  // a byte the fast test flags but that needs nothing
      *o++ = static_cast<char>(t[i++]);
      continue;
    }
    unsigned char c = t[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {  // the common white space, in runs
      ++i;
      while (i < n && (t[i] == ' ' || t[i] == '\n' || t[i] == '\t' || t[i] == '\r')) ++i;
      continue;
    }
    if (c == '-') {
      if (i + 1 < n && t[i + 1] == '-' && !lastLineHasNoComment) {
        const void* nl = std::memchr(t + i + 2, '\n', n - i - 2);
        size_t lineEnd = nl ? static_cast<const unsigned char*>(nl) - t : n;
        size_t j = i + 2;
        while (j + 1 < lineEnd && !(t[j] == '[' && t[j + 1] == '[')) ++j;
        if (j + 1 < lineEnd && !lastCloseKnown) {
          lastClose = text.rfind("]]");
          lastCloseKnown = true;
        }
        // At least one character must stand between the brackets. In "--[[x]]" j is 2 and
        // lastClose is 5, so the block rule applies; in "--[[]]" lastClose is 4, and the line rule
        // below decides instead.
        if (j + 1 < lineEnd && lastClose != std::string_view::npos && lastClose >= j + 3) {
          i = lastClose + 2;
          continue;
        }
        // A line comment is removed together with its line feed. On a last line without a line
        // feed this rule does not match, so the dashes are kept as text.
        if (lineEnd < n) {
          i = lineEnd + 1;
          continue;
        }
        lastLineHasNoComment = true;  // every later "--" is on this same last line
      }
      *o++ = '-';
      ++i;
      continue;
    }
    size_t ws = WhiteSpaceLength(t + i, n - i);
    if (ws) {
      i += ws;
    } else {
      *o++ = static_cast<char>(c);
      ++i;
    }
  }
  return static_cast<size_t>(o - out);
}

std::string CleanLuaText(std::string_view text) {
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  return std::string(buffer.get(), CleanLuaTextInto(text, buffer.get()));
}

std::string SanitizeUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  // Finds the valid prefix first, so text that is valid throughout is copied in one piece.
  while (i < n) {
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (!len) break;
    i += len;
  }
  if (i == n) return std::string(bytes);
  std::string out(bytes.substr(0, i));
  while (i < n) {
    size_t len = Utf8SequenceLength(p + i, n - i);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // One replacement is written per bad byte, not per broken sequence: a three-byte character
      // that lost its last byte becomes two U+FFFD.
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string DecodeTextBytes(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return SanitizeUtf8(b.substr(3));
  if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return DecodeUtf16(b.substr(2), false);
  if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return DecodeUtf16(b.substr(2), true);
  return SanitizeUtf8(b);
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  std::string_view t = Trim(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = c - '0';
    // Tests for overflow before multiplying. With v = 1844674407370955161 a next digit 5 still
    // fits and gives UINT64_MAX, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative) {
    // The negative range reaches one further than the positive, so 9223372036854775808 is accepted
    // here. Negating in unsigned arithmetic avoids the signed overflow that this value would
    // cause.
    if (v > uint64_t(INT64_MAX) + 1) return std::nullopt;
    return static_cast<int64_t>(0 - v);
  }
  if (v > uint64_t(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::optional<int32_t> ParseInteger32(std::string_view text) {
  auto v = ParseInteger(text);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<double> ParseFloating(std::string_view text) {
  std::string_view t = Trim(text);
  if (EqualsNoCase(t, "nan")) return std::nan("");
  if (EqualsNoCase(t, "infinity") || EqualsNoCase(t, "+infinity")) return HUGE_VAL;
  if (EqualsNoCase(t, "-infinity")) return -HUGE_VAL;
  size_t i = 0, n = t.size();
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  size_t digits = 0;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point are enough: "5." and ".5" pass, while "." and a lone sign
  // or exponent fail. It also guarantees that body[0] below exists.
  if (!digits) return std::nullopt;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (!expDigits) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  std::string_view body = t;
  // std::from_chars does not accept a leading plus, so both signs are taken off here and a minus
  // is applied to the result. That way "-0" gives negative zero.
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    v = std::strtod(std::string(body).c_str(), nullptr);  // gives HUGE_VAL or a denormal/zero
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

bool IsBooleanWord(std::string_view text) {
  std::string_view t = Trim(text);
  return EqualsNoCase(t, "true") || EqualsNoCase(t, "false");
}

std::string FormatGeneral(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Fifteen digits hide the usual binary residue: 0.1 + 0.2 prints as 0.3.
  char buf[40];
  int len = std::snprintf(buf, sizeof buf, "%.15G", value);
  return std::string(buf, len);
}

// Relies on the default floating-point rounding mode; in it 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

std::string FormatNumber(double value) {
  if (std::isfinite(value)) {
    double r = RoundHalfEven(value);
    // 2.9999999999 differs from 3 by 1e-10 and is written as "3"; 2.99 goes on to the general
    // form.
    if (std::fabs(value - r) < 1e-9) {
      // The upper bound is exclusive because 2^63 itself does not fit into int64_t, and converting
      // a value outside the range is undefined.
      if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) return std::to_string(static_cast<int64_t>(r));
      // The largest double has 309 digits before the point, so the buffer also holds a sign and
      // the terminator.
      char buf[400];
      int len = std::snprintf(buf, sizeof buf, "%.0f", r);
      return std::string(buf, len);
    }
  }
  return FormatGeneral(value);
}

}  // namespace hearth::textrules
