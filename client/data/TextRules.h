#pragma once
// Text rules shared by the Lua-table reader and writer: the cleaning pass, the
// integer and floating number rules, number forms, UTF-8 clean-up.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearth::textrules {

// Removes comments and every white-space character in one pass. Gives exactly
// what replacing the pattern "--.*\[\[[\S\s]+\]\]|--.*\n|[\n\r\t\s]" by nothing
// gives under backtracking rules (dot = any character but a line feed, \s =
// the full Unicode white-space set, text in UTF-8).
std::string CleanLuaText(std::string_view text);
// The same pass into `out` (room for text.size() bytes); answers the length.
size_t CleanLuaTextInto(std::string_view text, char* out);

// Decodes file bytes as text: a UTF-8 byte-order mark is dropped, UTF-16 text
// with its mark is converted, invalid UTF-8 sequences become U+FFFD.
std::string DecodeTextBytes(std::string_view bytes);
// Invalid UTF-8 sequences replaced by U+FFFD (the input when already valid).
std::string SanitizeUtf8(std::string_view bytes);

// Integer rule: optional white space around, optional sign, decimal digits, 64-bit range.
std::optional<int64_t> ParseInteger(std::string_view text);
// 32-bit form of the same rule.
std::optional<int32_t> ParseInteger32(std::string_view text);
// Floating rule: the integer rule plus a decimal point and an exponent, and
// the words Infinity, -Infinity and NaN. Out-of-range numbers give infinities.
std::optional<double> ParseFloating(std::string_view text);
// The word true or false in any letter case, white space around allowed.
bool IsBooleanWord(std::string_view text);

// General numeric form with at most 15 significant digits: fixed notation for
// decimal exponents -4 to 14, otherwise d.dddE+XX; Infinity, -Infinity, NaN.
std::string FormatGeneral(double value);
// The number form of converted script values: an integer within 1e-9 is
// written as plain digits, anything else in the general form.
std::string FormatNumber(double value);
// Rounds halves to the even neighbour.
double RoundHalfEven(double value);

}  // namespace hearth::textrules
