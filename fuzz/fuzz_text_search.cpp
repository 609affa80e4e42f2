// Forbidden-word masking: any word list and any text. The input is words
// separated by '\n', then a '\0', then the text. Checks: the answer matches
// the plain model for valid UTF-8, is always valid UTF-8 itself, and differs
// from the (decoded) text only by asterisks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/text/AhoCorasickTool.h"
#include "client/text/Utf16.h"
#include "client/text/tests/MatcherModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t split = in.find('\0');
  std::string list = in.substr(0, split), text = split == std::string::npos ? in : in.substr(split + 1);
  std::vector<std::string> words;
  for (size_t pos = 0; pos <= list.size() && words.size() < 64;) {
    size_t nl = list.find('\n', pos);
    if (nl == std::string::npos) nl = list.size();
    words.push_back(list.substr(pos, nl - pos));
    pos = nl + 1;
  }
  hearth::AhoCorasickTool tool;
  tool.AddKeywords(words);
  tool.BuildFailureLinks();
  const std::string out = tool.Search(text);
  tool.Find(text);

  std::string clean;
  hearth::text_detail::SanitizeUtf8(text, clean);
  std::u16string a, b;
  if (!hearth::text_detail::AppendUnits(out, a)) std::abort();  // the answer is valid UTF-8
  hearth::text_detail::AppendUnits(clean, b);
  if (a.size() != b.size()) std::abort();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && a[i] != u'*') std::abort();
  if (text.size() <= 256) {
    std::vector<std::string> cleanWords;
    for (const auto& w : words) {
      std::string c;
      hearth::text_detail::SanitizeUtf8(w, c);
      cleanWords.push_back(c);
    }
    if (hearth::model::ModelMatcher(cleanWords).Search(clean) != out) std::abort();
  }
  return 0;
}
