#pragma once
// FileHelper: file and folder operations that never raise. Each failure logs
// one error line ("SafeX failed! path = ... with err = ...") and answers false
// or none. Every write replaces its file atomically, so a failed or
// interrupted write leaves the previous content in place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hearth {

class FileHelper {
 public:
  static bool FileExists(const std::string& path);
  static bool DirExists(const std::string& path);
  // From the last slash (included) to the last dot (excluded); none when
  // either is missing or the last dot comes before the last slash.
  static std::optional<std::string> GetFileNameFromUrl(const std::string& url);
  static bool CheckFileDir(const std::string& filePath);

  static bool SafeWriteAllBytes(const std::string& outFile, const std::string& outBytes);
  static bool SafeWriteAllLines(const std::string& outFile, const std::vector<std::string>& outLines);
  static bool SafeWriteAllText(const std::string& outFile, const std::string& text);
  static std::optional<std::string> SafeReadAllBytes(const std::string& inFile);
  static std::optional<std::vector<std::string>> SafeReadAllLines(const std::string& inFile);
  static std::optional<std::string> SafeReadAllText(const std::string& inFile);
  static std::optional<std::string> SafeReadAllBase64(const std::string& inFile);

  static bool SafeDeleteFile(const std::string& filePath);
  static bool SafeClearDir(const std::string& folderPath);
  static bool SafeDeleteDir(const std::string& folderPath);
  // `reg` is a file-name pattern with * and ? wildcards.
  static bool SafeDeleteFiles(const std::string& folderPath, const std::string& reg);
  static bool SafeRenameFile(const std::string& sourceFileName, const std::string& destFileName);
  static bool SafeCopyFile(const std::string& fromFile, const std::string& toFile);
  static bool SafeCopyDir(const std::string& fromDir, const std::string& toDir, const std::string& reg,
                          const std::optional<std::vector<std::string>>& ext = std::nullopt);
  static int64_t GetFilesCount(const std::string& path);
};

// Standard Base64 (RFC 4648 alphabet, padding, no line breaks).
std::string Base64Encode(const std::string& bytes);
// Ignores line breaks and tabs; nullopt for any other character outside the
// alphabet or a wrong length.
std::optional<std::string> Base64Decode(const std::string& text);

}  // namespace hearth
