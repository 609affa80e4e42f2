/*
 * Splits a byte stream into lines and gathers their fields until a blank line hands the event to
 * the sink. Feed first completes a line carried over from the previous chunk, then scans the rest
 * and passes each line to Line, which stores values through Set. Values point into the caller's
 * chunk where possible, and KeepBorrowed copies the survivors before Feed returns. Finish must be
 * called at the end, or a last line without a line feed stays in the carry.
 */
#include "client/net/SSEDecoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hearth {
namespace {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t SequenceAt(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t min;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 bits for lengths 2, 3 and 4. For E2 82 AC
  // this gives 2, then 0x82, then 0x20AC.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), surrogates and values
  // past the Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // A set top bit means a non-ASCII byte in this word. SequenceAt then steps over one sequence
      // at a time until whole ASCII words fit again.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    size_t n = SequenceAt(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = SequenceAt(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // Only one byte is skipped, so a cut sequence gives one mark per bad byte: E2 82 41 becomes
      // two U+FFFD and then A.
      ++i;
    }
  }
  return out;
}

void SSEDecoder::Set(Field& f, std::string_view value, bool ascii, bool borrow) {
  if (!ascii && !IsValidUtf8(value)) {
    f.own = ValidUtf8(value);
    f.view = f.own;
    f.borrowed = false;
  } else if (borrow) {
    f.view = value;
    f.borrowed = true;
  } else {
    f.own.assign(value);
    f.view = f.own;
    f.borrowed = false;
  }
}

void SSEDecoder::KeepBorrowed() {
  for (Field* f : {&m_id, &m_event, &m_message, &m_data})
    if (f->borrowed) {
      f->own.assign(f->view);
      f->view = f->own;
      f->borrowed = false;
    }
}

void SSEDecoder::Feed(const char* data, size_t size) {
  const char* p = data;
  const char* end = data + size;
  if (!m_carry.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size));
    if (!nl) {
      m_carry.append(p, size);
      return;
    }
    m_carry.append(p, nl);
    // The carried line is copied into its fields, not borrowed, because the carry is cleared right
    // after. Its bytes were not scanned for high bits, so it is checked as UTF-8.
    Line(m_carry, false, false);
    m_carry.clear();
    p = nl + 1;
  }
  // Line feeds and high bits found 16 bytes at a time: cheaper than one
  // memchr call per short line. `high` tells whether any byte so far in the
  // chunk was not ASCII (then fields are checked as UTF-8).
  const size_t n = static_cast<size_t>(end - p);
  size_t i = 0, lineStart = 0;
  uint32_t high = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Gathered for the whole block before its lines are handled, so a high byte after a line feed
    // can cause a needless check but not a missed one.
    high |= static_cast<uint32_t>(_mm_movemask_epi8(v));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    while (mask) {
      size_t pos = i + static_cast<size_t>(__builtin_ctz(mask));
      Line(std::string_view(p + lineStart, pos - lineStart), high == 0, true);
      lineStart = pos + 1;
      // Clears the lowest set bit: mask 0x90 yields the line feeds at offsets 4 and 7 in turn.
      mask &= mask - 1;
    }
  }
#endif
  for (; i < n; ++i) {
    high |= static_cast<uint8_t>(p[i]) & 0x80u;
    if (p[i] == '\n') {
      Line(std::string_view(p + lineStart, i - lineStart), high == 0, true);
      lineStart = i + 1;
    }
  }
  if (lineStart < n) m_carry.assign(p + lineStart, end);
  KeepBorrowed();  // the chunk belongs to the caller
}

void SSEDecoder::Finish() {
  if (!m_carry.empty()) {
    std::string last;
    // Moved out first, so the carry is already empty while Line runs and may call the sink.
    last.swap(m_carry);
    Line(last, false, false);
  }
}

void SSEDecoder::Line(std::string_view raw, bool ascii, bool borrow) {
  std::string_view line = Trim(raw);
  if (line.empty()) {
    if (!m_data.view.empty() && m_sink) m_sink(SSEEventView{m_id.view, m_event.view, m_message.view, m_data.view});
    for (Field* f : {&m_id, &m_event, &m_message, &m_data}) {
      f->view = {};
      f->borrowed = false;
    }
    return;
  }
  switch (line[0]) {
    case 'd':
      // The line is already trimmed, so "data: " with nothing after it no longer matches and
      // leaves the field as it was.
      if (line.starts_with("data: ")) Set(m_data, line.substr(6), ascii, borrow);
      break;
    case 'e':
      if (line.starts_with("event: ")) Set(m_event, line.substr(7), ascii, borrow);
      break;
    case 'i':
      if (line.starts_with("id: ")) Set(m_id, line.substr(4), ascii, borrow);
      break;
    case 'm':
      if (line.starts_with("message: ")) Set(m_message, line.substr(9), ascii, borrow);
      break;
    default: break;  // comments (":") and other fields
  }
}

}  // namespace hearth
