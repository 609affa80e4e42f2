#pragma once
// Asset addresses: project-relative paths such as "Assets/Res/Text/Forbidden.txt"
// or, without the extension, "Assets/Lua/Main". An address names exactly one file
// of a package's catalog; it never leaves the content folder, so "..", absolute
// paths and backslashes are refused before any lookup.
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace assetpkg {

// True when `address` has the form of a project-relative path: not empty, no
// leading '/', no drive prefix, no backslash, no NUL, no empty, "." or ".."
// segment. Otherwise false, with the reason in `why` (when given).
bool IsWellFormedAddress(std::string_view address, std::string* why = nullptr);

// The file-name extension of the last segment including its dot (".txt" for
// "a/Main.lua.txt"), or empty when the name has none. A leading dot does not
// start an extension.
std::string_view LastExtension(std::string_view path);

// True when the last segment of `path` has a dot after its first character.
bool HasExtension(std::string_view path);

enum class Resolve { Found, Missing, Ambiguous, Malformed };

struct Resolution {
  Resolve result = Resolve::Missing;
  std::string path;   // the file, when found
  std::string error;  // why not, otherwise
};

// Maps addresses to the files of a catalog: the exact path first; for an address
// without extension, the unique file with that path plus an extension
// ("Assets/Lua/Main" -> "Assets/Lua/Main.lua.txt"). Paths compare case-sensitively.
class AddressIndex {
 public:
  void Build(const std::vector<std::string>& paths);
  Resolution Find(std::string_view address) const;
  bool Empty() const { return m_exact.empty(); }

 private:
  std::unordered_set<std::string> m_exact;
  // Path with the last segment cut at its first extension dot -> files, sorted.
  std::map<std::string, std::vector<std::string>, std::less<>> m_stems;
};

}  // namespace assetpkg
