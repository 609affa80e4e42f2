#pragma once
// Where a line may break. Latin text breaks after white space (and after a
// hyphen inside a word); CJK text may break between any two characters,
// except that closing punctuation, small kana and the prolonged-sound mark
// never start a line and opening brackets never end one.
namespace engine::text {

// Inline: layout asks these for every character.
inline bool IsWhiteSpace(char32_t c) {
  if (c > 0x3000) return false;  // one test for ideographs and most CJK punctuation
  return c == ' ' || c == '\t' || c == 0x3000 || c == 0x2002 || c == 0x2003 || c == 0x2009 || c == 0x200A ||
         c == 0x205F;
}
// Default-ignorable characters drawn as nothing (zero-width space and joiner, variation selectors).
inline bool IsIgnorable(char32_t c) {
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || c == 0x00AD;
}
// Ideographs, kana, hangul, full-width forms, CJK symbols and emoji.
bool IsWideCharacter(char32_t c);
bool IsNoLineStart(char32_t c);
bool IsNoLineEnd(char32_t c);
// May a line break between `before` and `after`?
bool CanBreakBetween(char32_t before, char32_t after);

}  // namespace engine::text
