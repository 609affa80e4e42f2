// Tokenizer of C declaration text: names, numbers with their suffixes,
// character and string literals, punctuators; comments and preprocessor
// lines skipped.
#include "lib/luamods/ffi/CLexer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/luamods/ffi/CType.h"

namespace luamods::ffi {

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  int line = 1;
  bool lineStart = true;
  auto error = [&](const std::string& what) { throw DeclError(what + " at line " + std::to_string(line)); };
  while (i < s.size()) {
    char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      lineStart = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '#' && lineStart) {
      // Preprocessor lines: "#pragma pack" is kept as tokens, the rest is skipped.
      size_t e = s.find('\n', i);
      if (e == std::string_view::npos) e = s.size();
      std::string_view lineText = s.substr(i, e - i);
      if (lineText.find("pragma") != std::string_view::npos && lineText.find("pack") != std::string_view::npos) {
        Token t;
        t.kind = Tok::Punct;
        t.text = "#pack";
        t.line = line;
        out.push_back(t);
        i = s.find("pack", i) + 4;
        lineStart = false;
        continue;
      }
      i = e;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      if (e == std::string_view::npos) error("unfinished comment");
      for (size_t k = i; k < e; ++k) line += s[k] == '\n';
      i = e + 2;
      continue;
    }
    Token t;
    t.line = line;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      t.kind = Tok::Ident;
      t.text = std::string(s.substr(b, i - b));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t b = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      t.kind = Tok::Number;
      t.text = std::string(s.substr(b, i - b));
      std::string digits = t.text;
      while (!digits.empty() &&
             (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L')) {
        if (digits.back() == 'u' || digits.back() == 'U') t.isUnsigned = true;
        digits.pop_back();
      }
      errno = 0;
      char* end = nullptr;
      int base = 10;
      const char* p = digits.c_str();
      if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        p += 2;
      } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
      }
      if (*p == '\0' || *p == '-' || *p == '+') error("bad number '" + t.text + "'");
      t.value = std::strtoull(p, &end, base);
      if (errno == ERANGE) error("number '" + t.text + "' is too large");
      if (*end != '\0') error("bad number '" + t.text + "'");
    } else if (c == '\'' || c == '"') {
      char q = c;
      ++i;
      std::string v;
      while (i < s.size() && s[i] != q) {
        char ch = s[i++];
        if (ch == '\n') error("unfinished literal");
        if (ch == '\\' && i < s.size()) {
          char e = s[i++];
          switch (e) {
            case 'n':
              ch = '\n';
              break;
            case 't':
              ch = '\t';
              break;
            case 'r':
              ch = '\r';
              break;
            case '0':
              ch = '\0';
              break;
            case 'a':
              ch = '\a';
              break;
            case 'b':
              ch = '\b';
              break;
            case 'f':
              ch = '\f';
              break;
            case 'v':
              ch = '\v';
              break;
            default:
              ch = e;
              break;
          }
        }
        v.push_back(ch);
      }
      if (i >= s.size()) error("unfinished literal");
      ++i;
      if (q == '\'') {
        if (v.size() != 1) error("bad character literal");
        t.kind = Tok::Char;
        t.value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(v[0])));
      } else {
        t.kind = Tok::String;
      }
      t.text = v;
    } else {
      static const char* const puncts[] = {"...", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "->"};
      t.kind = Tok::Punct;
      for (const char* p : puncts) {
        size_t n = std::strlen(p);
        if (s.substr(i, n) == p) {
          t.text = p;
          break;
        }
      }
      if (t.text.empty()) {
        if (!std::strchr("()[]{};,*=:&|^~!+-/%<>?.$", c)) error(std::string("unexpected character '") + c + "'");
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.line = line;
  out.push_back(end);
  return out;
}

}  // namespace luamods::ffi
