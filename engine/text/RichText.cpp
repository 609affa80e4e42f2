#include "engine/text/RichText.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace engine::text {
namespace {

enum class TagKind : uint8_t { Color, Size, Bold, Italic, Underline, Strike, LineHeight, Align, Link, Sprite, Br, NoParse, Count };

constexpr size_t kMaxTagLength = 256;

struct Tag {
  size_t begin = 0, end = 0;  // byte range, end past '>'
  TagKind kind = TagKind::Count;
  bool closing = false;
  bool matched = false;
  // Decoded value of the opening tag.
  Color32 color;
  SizeSpec size;
  LineHeightSpec lineHeight;
  HorizontalAlign align = HorizontalAlign::Left;
  // Views into the source text, copied out only for the tags that are used.
  std::string_view text;  // link id
  std::string_view spriteAsset, spriteName;
  int spriteIndex = -1;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
    return s.substr(1, s.size() - 2);
  return s;
}

bool ParseFloat(std::string_view s, float& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out == out && out < 1e6f && out > -1e6f;
}

bool ParseHex(std::string_view s, uint32_t& out) {
  out = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    out = out * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// Splits "a=1 b="x y" c" into key/value pairs after the tag's own value.
struct Attr {
  std::string_view key, value;
};

bool SplitAttrs(std::string_view s, std::vector<Attr>& out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    size_t k = i;
    while (i < s.size() && s[i] != '=' && s[i] != ' ') ++i;
    Attr a{s.substr(k, i - k), {}};
    if (i < s.size() && s[i] == '=') {
      ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const char q = s[i];
        const size_t close = s.find(q, i + 1);
        if (close == std::string_view::npos) return false;
        a.value = s.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        size_t v = i;
        while (i < s.size() && s[i] != ' ') ++i;
        a.value = s.substr(v, i - v);
      }
    }
    if (a.key.empty()) return false;
    out.push_back(a);
  }
  return true;
}

bool ParseSize(std::string_view v, SizeSpec& out) {
  v = Unquote(v);
  if (v.empty()) return false;
  float f;
  if (v.back() == '%') {
    if (!ParseFloat(v.substr(0, v.size() - 1), f) || f < 0) return false;
    out = {-1, f / 100.0f, 0};
    return true;
  }
  if (v.size() > 2 && IEquals(v.substr(v.size() - 2), "em")) {
    if (!ParseFloat(v.substr(0, v.size() - 2), f) || f < 0) return false;
    out = {-1, f, 0};
    return true;
  }
  if (v.size() > 2 && IEquals(v.substr(v.size() - 2), "px")) v.remove_suffix(2);
  const bool relative = v.front() == '+' || v.front() == '-';
  if (!ParseFloat(v, f)) return false;
  if (relative) {
    out.add += f;
  } else {
    if (f <= 0) return false;
    out = {f, 1, 0};
  }
  return true;
}

bool ParseLineHeight(std::string_view v, LineHeightSpec& out) {
  v = Unquote(v);
  if (v.empty()) return false;
  float f;
  if (v.back() == '%') {
    if (!ParseFloat(v.substr(0, v.size() - 1), f) || f < 0) return false;
    out = {LineHeightSpec::Percent, f / 100.0f};
  } else if (v.size() > 2 && IEquals(v.substr(v.size() - 2), "em")) {
    if (!ParseFloat(v.substr(0, v.size() - 2), f) || f < 0) return false;
    out = {LineHeightSpec::Em, f};
  } else {
    if (v.size() > 2 && IEquals(v.substr(v.size() - 2), "px")) v.remove_suffix(2);
    if (!ParseFloat(v, f) || f < 0) return false;
    out = {LineHeightSpec::Pixels, f};
  }
  return true;
}

bool ParseInt(std::string_view s, int& out) {
  s = Unquote(s);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

// The kind a tag name (any letter case) stands for; Count for names we do not know.
TagKind KindOf(std::string_view name) {
  const auto is = [&](std::string_view known) { return IEquals(name, known); };
  switch (name.size()) {
    case 1:
      switch (Lower(name[0])) {
        case 'b': return TagKind::Bold;
        case 'i': return TagKind::Italic;
        case 'u': return TagKind::Underline;
        case 's': return TagKind::Strike;
        default: return TagKind::Count;
      }
    case 2: return is("br") ? TagKind::Br : TagKind::Count;
    case 4: return is("size") ? TagKind::Size : is("link") ? TagKind::Link : TagKind::Count;
    case 5: return is("color") ? TagKind::Color : is("align") ? TagKind::Align : TagKind::Count;
    case 6: return is("colour") ? TagKind::Color : is("sprite") ? TagKind::Sprite : TagKind::Count;
    case 7: return is("noparse") ? TagKind::NoParse : TagKind::Count;
    case 11: return is("line-height") ? TagKind::LineHeight : TagKind::Count;
    default: return TagKind::Count;
  }
}

// Reads the tag in s[begin, end) (without the brackets); false when it is not a tag we know.
bool ParseTag(std::string_view body, Tag& tag) {
  if (body.empty()) return false;
  if (body.front() == '/') {
    tag.closing = true;
    body.remove_prefix(1);
  }
  if (!tag.closing && body.front() == '#') {
    tag.kind = TagKind::Color;
    return ParseColorValue(body, tag.color);
  }
  size_t n = 0;
  while (n < body.size() && ((body[n] >= 'a' && body[n] <= 'z') || (body[n] >= 'A' && body[n] <= 'Z') || body[n] == '-'))
    ++n;
  const std::string_view name = body.substr(0, n);
  std::string_view rest = body.substr(n);
  tag.kind = KindOf(name);
  if (tag.kind == TagKind::Count) return false;
  if (tag.closing) {
    if (!Trim(rest).empty()) return false;
    return tag.kind != TagKind::Sprite && tag.kind != TagKind::Br;
  }
  std::string_view value;
  bool hasValue = false;
  std::vector<Attr> attrs;
  if (!rest.empty() && rest.front() == '=') {
    rest.remove_prefix(1);
    // The value runs to the first space outside quotes; attributes may follow.
    size_t end = 0;
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      const size_t close = rest.find(rest.front(), 1);
      if (close == std::string_view::npos) return false;
      end = close + 1;
    } else {
      while (end < rest.size() && rest[end] != ' ') ++end;
    }
    value = rest.substr(0, end);
    hasValue = true;
    rest.remove_prefix(end);
  }
  if (!rest.empty() && rest.front() != ' ') return false;
  if (!SplitAttrs(rest, attrs)) return false;
  switch (tag.kind) {
    case TagKind::Color:
      return hasValue && attrs.empty() && ParseColorValue(Unquote(value), tag.color);
    case TagKind::Size:
      return hasValue && attrs.empty() && ParseSize(value, tag.size);
    case TagKind::LineHeight:
      return hasValue && attrs.empty() && ParseLineHeight(value, tag.lineHeight);
    case TagKind::Align: {
      if (!hasValue || !attrs.empty()) return false;
      const std::string_view v = Unquote(value);
      if (IEquals(v, "left")) tag.align = HorizontalAlign::Left;
      else if (IEquals(v, "center") || IEquals(v, "centre")) tag.align = HorizontalAlign::Center;
      else if (IEquals(v, "right")) tag.align = HorizontalAlign::Right;
      else if (IEquals(v, "justified")) tag.align = HorizontalAlign::Justified;
      else return false;
      return true;
    }
    case TagKind::Link:
      if (!attrs.empty()) return false;
      tag.text = hasValue ? Unquote(value) : std::string_view{};
      return true;
    case TagKind::Sprite: {
      if (hasValue) {
        int idx;
        if (ParseInt(value, idx)) tag.spriteIndex = idx;
        else tag.spriteAsset = Unquote(value);
      }
      for (const Attr& a : attrs) {
        if (IEquals(a.key, "name")) tag.spriteName = a.value;
        else if (IEquals(a.key, "index")) {
          int idx;
          if (!ParseInt(a.value, idx)) return false;
          tag.spriteIndex = idx;
        } else if (!IEquals(a.key, "tint") && !IEquals(a.key, "color")) {
          return false;
        }
      }
      return tag.spriteIndex >= 0 || !tag.spriteName.empty();
    }
    case TagKind::Bold: case TagKind::Italic: case TagKind::Underline: case TagKind::Strike:
    case TagKind::Br: case TagKind::NoParse:
      return !hasValue && attrs.empty();
    default:
      return false;
  }
}

bool Paired(TagKind k) { return k != TagKind::Sprite && k != TagKind::Br && k != TagKind::NoParse; }
bool MayStayOpen(TagKind k) { return k == TagKind::Align || k == TagKind::LineHeight; }

size_t FindNoCase(std::string_view s, std::string_view what, size_t from) {
  if (what.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + what.size() <= s.size(); ++i)
    if (IEquals(s.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

struct Scratch {
  std::vector<Tag> tags;
  std::vector<int> open[static_cast<int>(TagKind::Count)];
  std::vector<std::pair<size_t, size_t>> literal;  // noparse regions
  std::vector<Color32> colors;
  std::vector<SizeSpec> sizes;
  std::vector<LineHeightSpec> heights;
  std::vector<HorizontalAlign> aligns;
  std::vector<int16_t> linkStack;
};

}  // namespace

void ParsedText::Clear() {
  chars.clear();
  styleOf.clear();
  spriteOf.clear();
  sourceOf.clear();
  styles.clear();
  sprites.clear();
  links.clear();
  utf8 = {};
}

bool ParseColorValue(std::string_view v, Color32& out) {
  if (v.empty()) return false;
  if (v.front() == '#') {
    const std::string_view h = v.substr(1);
    uint32_t x;
    if (!ParseHex(h, x)) return false;
    auto nib = [](uint32_t n) { return static_cast<uint8_t>(n * 17); };
    switch (h.size()) {
      case 3: out = {nib(x >> 8), nib((x >> 4) & 15), nib(x & 15), 255}; return true;
      case 4: out = {nib(x >> 12), nib((x >> 8) & 15), nib((x >> 4) & 15), nib(x & 15)}; return true;
      case 6: out = {uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x), 255}; return true;
      case 8: out = {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}; return true;
      default: return false;
    }
  }
  static constexpr std::pair<std::string_view, Color32> kNamed[] = {
      {"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}},     {"red", {255, 0, 0, 255}},
      {"green", {0, 255, 0, 255}},     {"blue", {0, 0, 255, 255}},    {"yellow", {255, 255, 0, 255}},
      {"orange", {255, 128, 0, 255}},  {"purple", {160, 32, 240, 255}}, {"grey", {128, 128, 128, 255}},
      {"gray", {128, 128, 128, 255}},  {"clear", {0, 0, 0, 0}}};
  for (auto& [n, c] : kNamed)
    if (IEquals(v, n)) return (out = c, true);
  return false;
}

void ParseRichText(std::string_view s, bool richText, ParsedText& out) {
  static thread_local Scratch scratch;
  // The four per-character columns are sized up front and written through pointers
  // (not cleared first: a text parsed again refills nothing), then trimmed.
  out.styles.clear();
  out.sprites.clear();
  out.links.clear();
  out.utf8 = {};
  Scratch& sc = scratch;
  sc.tags.clear();
  sc.literal.clear();
  for (auto& o : sc.open) o.clear();

  // Pass 1: find the tags.
  if (richText) {
    for (size_t i = 0; i < s.size(); ++i) {
      // Jump to the next '<' (memchr scans many bytes at a time).
      const void* lt = std::memchr(s.data() + i, '<', s.size() - i);
      if (!lt) break;
      i = static_cast<size_t>(static_cast<const char*>(lt) - s.data());
      const size_t limit = std::min(s.size(), i + kMaxTagLength);
      size_t close = i + 1;
      while (close < limit && s[close] != '>' && s[close] != '<' && s[close] != '\n') ++close;
      if (close >= limit || s[close] != '>') continue;
      Tag tag;
      tag.begin = i;
      tag.end = close + 1;
      if (!ParseTag(s.substr(i + 1, close - i - 1), tag)) continue;
      if (tag.kind == TagKind::NoParse) {
        if (tag.closing) continue;  // a stray closing noparse is literal
        const size_t endTag = FindNoCase(s, "</noparse>", tag.end);
        if (endTag == std::string_view::npos) continue;
        tag.matched = true;
        sc.tags.push_back(tag);
        sc.literal.emplace_back(tag.end, endTag);
        Tag closeTag;
        closeTag.kind = TagKind::NoParse;
        closeTag.closing = true;
        closeTag.matched = true;
        closeTag.begin = endTag;
        closeTag.end = endTag + 10;
        sc.tags.push_back(closeTag);
        i = closeTag.end - 1;
        continue;
      }
      sc.tags.push_back(std::move(tag));
      i = close;
    }
  }

  // Pass 2: pair opening and closing tags per kind.
  for (int t = 0; t < static_cast<int>(sc.tags.size()); ++t) {
    Tag& tag = sc.tags[t];
    if (tag.kind == TagKind::NoParse) continue;
    if (!Paired(tag.kind)) {
      tag.matched = true;
      continue;
    }
    auto& stack = sc.open[static_cast<int>(tag.kind)];
    if (!tag.closing) {
      stack.push_back(t);
    } else if (!stack.empty()) {
      sc.tags[stack.back()].matched = true;
      stack.pop_back();
      tag.matched = true;
    }
  }
  for (int k = 0; k < static_cast<int>(TagKind::Count); ++k)
    if (MayStayOpen(static_cast<TagKind>(k)))
      for (int t : sc.open[k]) sc.tags[t].matched = true;

  // Pass 3: emit characters with their styles.
  // Columns keep the length of the previous parse; they grow by doubling on the way
  // (a CJK character takes three bytes, so a quarter of the bytes is a first guess).
  char32_t* outChars = nullptr;
  uint16_t* outStyle = nullptr;
  int32_t* outSprite = nullptr;
  uint32_t* outSource = nullptr;
  size_t room = 0;   // characters the columns hold
  size_t count = 0;  // characters written
  const auto grow = [&](size_t need) {
    if (need > out.chars.size()) {
      out.chars.resize(need);
      out.styleOf.resize(need);
      out.spriteOf.resize(need);
      out.sourceOf.resize(need);
    }
    outChars = out.chars.data(), outStyle = out.styleOf.data();
    outSprite = out.spriteOf.data(), outSource = out.sourceOf.data();
    room = out.chars.size();
  };
  grow(s.size() / 4 + 16);
  // The open values of each stacked style (kept in the scratch: no allocation per parse).
  auto& colors = sc.colors;
  auto& sizes = sc.sizes;
  auto& heights = sc.heights;
  auto& aligns = sc.aligns;
  auto& linkStack = sc.linkStack;
  colors.clear(), sizes.clear(), heights.clear(), aligns.clear(), linkStack.clear();
  int bold = 0, italic = 0, underline = 0, strike = 0;
  CharStyle cur;
  out.styles.push_back(cur);
  uint16_t curIndex = 0;
  const auto restyle = [&] {
    CharStyle st;
    st.hasColor = !colors.empty();
    if (st.hasColor) st.color = colors.back();
    if (!sizes.empty()) st.size = sizes.back();
    st.bold = bold > 0, st.italic = italic > 0, st.underline = underline > 0, st.strike = strike > 0;
    st.link = linkStack.empty() ? int16_t{-1} : linkStack.back();
    st.hasAlign = !aligns.empty();
    if (st.hasAlign) st.align = aligns.back();
    if (!heights.empty()) st.lineHeight = heights.back();
    if (st == out.styles[curIndex]) return;
    const size_t n = out.styles.size();
    for (size_t k = n; k > 0 && k + 16 > n; --k)
      if (out.styles[k - 1] == st) return void(curIndex = static_cast<uint16_t>(k - 1));
    if (n < 0xFFFF) {
      out.styles.push_back(st);
      curIndex = static_cast<uint16_t>(n);
      return;
    }
    for (size_t k = 0; k < n; ++k)
      if (out.styles[k] == st) return void(curIndex = static_cast<uint16_t>(k));
  };
  const auto emit = [&](char32_t c, uint32_t at, int32_t sprite) {
    if (count == room) grow(room * 2 + 16);
    outChars[count] = c;
    outStyle[count] = curIndex;
    outSprite[count] = sprite;
    outSource[count] = at;
    ++count;
  };
  // The characters between tags, in one tight loop (the bulk of every text).
  const auto emitText = [&](size_t from, size_t to) {
    const std::string_view text = s.substr(0, to);
    const uint16_t style = curIndex;
    size_t i = from, k = count, cap = room;
    char32_t* oc = outChars;
    uint16_t* os = outStyle;
    int32_t* op = outSprite;
    uint32_t* ou = outSource;
    while (i < to) {
      if (k == cap) {
        grow(room * 2 + 16);
        oc = outChars, os = outStyle, op = outSprite, ou = outSource, cap = room;
      }
      // Runs of well-formed three-byte sequences (CJK text) without the other cases' tests.
      {
        const uint8_t* const p = reinterpret_cast<const uint8_t*>(text.data());
        const size_t runEnd = std::min(cap, k + (to - i) / 3);
        while (k < runEnd) {
          const uint32_t b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
          if (b0 < 0xE1 || b0 > 0xEF || b0 == 0xED || ((b1 & 0xC0) ^ 0x80) | ((b2 & 0xC0) ^ 0x80)) break;
          oc[k] = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
          os[k] = style;
          op[k] = -1;
          ou[k] = static_cast<uint32_t>(i);
          i += 3, ++k;
        }
        if (i >= to) break;
        if (k == cap) continue;
      }
      const size_t at = i;
      char32_t c;
      const uint8_t b0 = static_cast<uint8_t>(text[i]);
      if (b0 >= 0x20 && b0 < 0x80) {
        c = b0, ++i;
      } else if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && i + 2 < to &&
                 (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80 && (static_cast<uint8_t>(text[i + 2]) & 0xC0) == 0x80) {
        // Three-byte sequences without overlong or surrogate forms (CJK text).
        c = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{static_cast<uint8_t>(text[i + 1]) & 0x3Fu} << 6) |
            char32_t{static_cast<uint8_t>(text[i + 2]) & 0x3Fu};
        i += 3;
      } else {
        bool bad = false;
        c = DecodeUtf8(text, i, &bad);
        if (bad && out.utf8.count++ == 0) out.utf8.firstOffset = at;
        if (c == '\r' && i < to && s[i] == '\n') continue;  // CR LF is one line break
        if (c == '\r') c = '\n';
      }
      oc[k] = c;
      os[k] = style;
      op[k] = -1;
      ou[k] = static_cast<uint32_t>(at);
      ++k;
    }
    count = k;
  };

  size_t pos = 0;
  for (const Tag& tag : sc.tags) {
    emitText(pos, tag.begin);
    pos = tag.end;
    if (!tag.matched) {
      emitText(tag.begin, tag.end);
      continue;
    }
    const auto pushPop = [&](auto& stack, const auto& value) {
      if (tag.closing) {
        if (!stack.empty()) stack.pop_back();
      } else {
        stack.push_back(value);
      }
    };
    switch (tag.kind) {
      case TagKind::Color: pushPop(colors, tag.color); break;
      case TagKind::Size: {
        SizeSpec spec = tag.size;
        // A relative step (+4) applies to the size in force.
        if (!tag.closing && spec.absolute < 0 && spec.scale == 1 && !sizes.empty()) {
          SizeSpec base = sizes.back();
          base.add += spec.add;
          spec = base;
        }
        pushPop(sizes, spec);
        break;
      }
      case TagKind::LineHeight: pushPop(heights, tag.lineHeight); break;
      case TagKind::Align: pushPop(aligns, tag.align); break;
      case TagKind::Bold: bold += tag.closing ? -1 : 1; break;
      case TagKind::Italic: italic += tag.closing ? -1 : 1; break;
      case TagKind::Underline: underline += tag.closing ? -1 : 1; break;
      case TagKind::Strike: strike += tag.closing ? -1 : 1; break;
      case TagKind::Link:
        if (tag.closing) {
          if (!linkStack.empty()) {
            LinkSpan& l = out.links[static_cast<size_t>(linkStack.back())];
            l.characterCount = static_cast<int>(count) - l.firstCharacterIndex;
            linkStack.pop_back();
          }
        } else if (out.links.size() < 0x7FFF) {
          out.links.push_back({std::string(tag.text), static_cast<int>(count), 0});
          linkStack.push_back(static_cast<int16_t>(out.links.size() - 1));
        }
        break;
      case TagKind::Sprite:
        out.sprites.push_back({std::string(tag.spriteAsset), std::string(tag.spriteName), tag.spriteIndex});
        emit(kSpriteChar, static_cast<uint32_t>(tag.begin), static_cast<int32_t>(out.sprites.size() - 1));
        break;
      case TagKind::Br: emit('\n', static_cast<uint32_t>(tag.begin), -1); break;
      case TagKind::NoParse: break;
      default: break;
    }
    restyle();
  }
  emitText(pos, s.size());
  out.chars.resize(count);
  out.styleOf.resize(count);
  out.spriteOf.resize(count);
  out.sourceOf.resize(count);
}

}  // namespace engine::text
