#pragma once
// Reader of the packaged data folder: the read-only files shipped inside the
// application package (the local version configuration, the built-in content
// package). Paths are relative to that folder and never leave it.
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

class PackagedData {
 public:
  // Points the reader at the application's packaged data folder.
  static void Initialize();
  static bool IsInitialized();
  static bool FileExists(std::string_view relativePath);
  static std::optional<std::string> ReadAllText(std::string_view relativePath);
  // The full path of a packaged file, or nothing for a path that would leave the folder.
  static std::optional<std::string> FullPath(std::string_view relativePath);
};

// True when a relative path stays inside its folder: no "..", no absolute
// path, no backslash, no empty segment tricks.
bool IsContainedRelativePath(std::string_view path);

// Reads a whole file; nothing when it is missing or unreadable.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace hearth
