#pragma once
// Where a line may break. Latin text breaks after white space (and after a
// hyphen inside a word); CJK text may break between any two characters,
// except that closing punctuation, small kana and the prolonged-sound mark
// never start a line and opening brackets never end one.
namespace engine::text {

bool IsWhiteSpace(char32_t c);
// Default-ignorable characters drawn as nothing (zero-width space and joiner, variation selectors).
bool IsIgnorable(char32_t c);
// Ideographs, kana, hangul, full-width forms, CJK symbols and emoji.
bool IsWideCharacter(char32_t c);
bool IsNoLineStart(char32_t c);
bool IsNoLineEnd(char32_t c);
// May a line break between `before` and `after`?
bool CanBreakBetween(char32_t before, char32_t after);

}  // namespace engine::text
