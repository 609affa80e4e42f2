// Tokens of C declaration text for the declaration parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace luamods::ffi {

enum class Tok : uint8_t { End, Ident, Number, Char, String, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  uint64_t value = 0;  // numbers and character literals
  bool isUnsigned = false;
  int line = 1;
};

// The tokens of `s`, ending with a Tok::End token. Preprocessor lines are
// skipped except "#pragma pack", kept as the token "#pack". Throws DeclError.
std::vector<Token> Tokenize(std::string_view s);

}  // namespace luamods::ffi
