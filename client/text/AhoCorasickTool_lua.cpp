// Script binding: CS.AhoCorasickTool (a matcher of the script's own) and
// CS.ForbiddenWordFilter (the input fields' filter).
#include <map>

#include "client/text/AhoCorasickTool.h"
#include "client/text/ForbiddenWordFilter.h"
#include "lib/luabind/Class.h"
#include "lib/luabind/Value.h"

namespace hearth {
namespace {
// Find's matches as a list of {word = ..., index = ...} (index in UTF-16 units, from 0).
std::vector<std::map<std::string, luabind::Value>> FindAll(AhoCorasickTool& t, const std::string& text) {
  std::vector<std::map<std::string, luabind::Value>> out;
  for (auto& [word, index] : t.Find(text))
    out.push_back({{"word", luabind::Value(word)}, {"index", luabind::Value(int64_t{index})}});
  return out;
}
std::string Search(AhoCorasickTool& t, const std::string& text) { return t.Search(text); }
}  // namespace

LUABIND_REGISTER(AhoCorasickTool) {
  luabind::Class<AhoCorasickTool>("AhoCorasickTool")
      .Constructor(+[]() { return std::make_shared<AhoCorasickTool>(); })
      .Method<&AhoCorasickTool::AddKeywords>("AddKeywords")
      .Method<&AhoCorasickTool::BuildFailureLinks>("BuildFailureLinks")
      .Method<&Search>("Search")
      .Method<&FindAll>("Find");

  luabind::Class<ForbiddenWordFilter>("ForbiddenWordFilter")
      .StaticMethod<&ForbiddenWordFilter::Register>("Register")
      .StaticMethod<&ForbiddenWordFilter::Unregister>("Unregister")
      .StaticProperty<&ForbiddenWordFilter::IsRegistered>("IsRegistered")
      .StaticProperty<&ForbiddenWordFilter::IsLoaded>("IsLoaded")
      .StaticMethod("Filter", +[](const std::string& text) { return ForbiddenWordFilter::Filter(text); });
}

}  // namespace hearth
