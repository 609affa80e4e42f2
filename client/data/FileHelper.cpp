/*
 * Provides file, folder and Base64 helpers that turn ordinary failures into a false, empty or zero
 * result, in many cases with an error line in the log. Writes share one helper that prepares the
 * parent folder and passes the bytes to safefile::WriteAtomic, and reads share one that treats a
 * missing file as a quiet miss. Text reads add a decoding step on top. Operations over a folder
 * first collect the matching files and then act on them one by one.
 */
#include "client/data/FileHelper.h"

#include <fnmatch.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "client/data/SafeFile.h"
#include "client/data/TextRules.h"
#include "engine/core/Log.h"

namespace fs = std::filesystem;

namespace hearth {
namespace {

// "SafeX failed! path = {0} with err = {1}" (some lines use "err:").
void LogFailure(const char* op, const std::string& path, const std::string& err, bool colon = false) {
  engine::Log::Error(std::string(op) + " failed! path = " + path + (colon ? " with err: " : " with err = ") + err);
}

// The op argument is the public method's name, so the log shows which call failed. The result of
// CheckFileDir is not examined: if the folder cannot be made, the write itself fails and is
// logged. An empty path returns false without a log line.
bool WriteFile(const char* op, const std::string& path, const std::string& bytes) {
  if (path.empty()) return false;
  FileHelper::CheckFileDir(path);
  std::string error;
  if (!safefile::WriteAtomic(path, bytes, &error)) {
    LogFailure(op, path, error);
    return false;
  }
  return true;
}

std::optional<std::string> ReadFile(const char* op, const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::string error;
  bool missing = false;
  auto bytes = safefile::ReadAll(path, &error, &missing);
  // A missing file gives nullopt without a log line, so callers can probe for optional files;
  // other read errors are logged.
  if (!bytes && !missing) LogFailure(op, path, error);
  return bytes;
}

// Deletes a folder with everything in it; throws filesystem_error.
void DeleteDirectory(const fs::path& folder) { fs::remove_all(folder); }

// The pattern is tested against the file name alone, so folder names play no part. With no flags
// set, a leading dot gets no special treatment and * matches hidden files too.
bool Matches(const std::string& pattern, const fs::path& file) {
  // "*.*" also matches names without a dot, as the pattern has always meant.
  return pattern == "*.*" || ::fnmatch(pattern.c_str(), file.filename().c_str(), 0) == 0;
}

}  // namespace

bool FileHelper::FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a failed lookup count as "not there" instead of throwing.
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool FileHelper::DirExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

std::optional<std::string> FileHelper::GetFileNameFromUrl(const std::string& url) {
  size_t slash = url.rfind('/');
  size_t dot = url.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash) return std::nullopt;
  // The slash is kept and the extension dropped: for "a/b/pic.png" the slash is at 3 and the dot
  // at 7, which gives "/pic". In "a.b/c" the last dot lies before the slash, so there is no
  // result.
  return url.substr(slash, dot - slash);
}

// False means only that the path was empty. Errors from creating the folder are not reported to
// the caller.
bool FileHelper::CheckFileDir(const std::string& filePath) {
  if (filePath.empty()) return false;
  fs::path folder = fs::path(filePath).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::exists(folder, ec)) fs::create_directories(folder, ec);
  return true;
}

bool FileHelper::SafeWriteAllBytes(const std::string& outFile, const std::string& outBytes) {
  return WriteFile("SafeWriteAllBytes", outFile, outBytes);
}

bool FileHelper::SafeWriteAllLines(const std::string& outFile, const std::vector<std::string>& outLines) {
  std::string text;
  // Every line is ended, the last one included: "a" and "b" become "a\nb\n", and an empty list
  // writes an empty file.
  for (auto& l : outLines) (text += l) += '\n';
  return WriteFile("SafeWriteAllLines", outFile, text);
}

bool FileHelper::SafeWriteAllText(const std::string& outFile, const std::string& text) {
  // The old file stays when the write fails: nothing is deleted.
  return WriteFile("SafeWriteAllText", outFile, text);
}

std::optional<std::string> FileHelper::SafeReadAllBytes(const std::string& inFile) {
  return ReadFile("SafeReadAllBytes", inFile);
}

std::optional<std::vector<std::string>> FileHelper::SafeReadAllLines(const std::string& inFile) {
  auto bytes = ReadFile("SafeReadAllLines", inFile);
  if (!bytes) return std::nullopt;
  std::string text = textrules::DecodeTextBytes(*bytes);
  std::vector<std::string> lines;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      // A CR followed by LF is one line break, so "a\r\n\nb" gives "a", "" and "b". A lone CR or
      // LF also ends a line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Only text after the last break is added here, so "a\n" is one line, with no empty line behind
  // it.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::optional<std::string> FileHelper::SafeReadAllText(const std::string& inFile) {
  auto bytes = ReadFile("SafeReadAllText", inFile);
  if (!bytes) return std::nullopt;
  return textrules::DecodeTextBytes(*bytes);
}

std::optional<std::string> FileHelper::SafeReadAllBase64(const std::string& inFile) {
  // Encodes the raw bytes, without the text decoding that SafeReadAllText applies.
  auto bytes = SafeReadAllBytes(inFile);
  if (!bytes) return std::nullopt;
  return Base64Encode(*bytes);
}

bool FileHelper::SafeDeleteFile(const std::string& filePath) {
  if (filePath.empty()) return false;
  std::error_code ec;
  // Looks at the link itself, not its target, so a dangling link is still deleted and a link to a
  // folder is not refused as a folder.
  fs::file_status st = fs::symlink_status(filePath, ec);
  if (ec || !fs::exists(st)) return true;
  if (fs::is_directory(st)) {
    LogFailure("SafeDeleteFile", filePath, "the path is a folder", true);
    return false;
  }
  // If remove returns false without an error, the file vanished in the meantime, which counts as
  // success.
  if (!fs::remove(filePath, ec) && ec) {
    LogFailure("SafeDeleteFile", filePath, ec.message(), true);
    return false;
  }
  return true;
}

// Clears by removing the folder itself and creating it again, so a missing folder is created too.
// If an error occurs part way, the contents may already be partly or wholly gone.
bool FileHelper::SafeClearDir(const std::string& folderPath) {
  if (folderPath.empty()) return false;
  try {
    if (fs::exists(folderPath)) DeleteDirectory(folderPath);
    fs::create_directories(folderPath);
    return true;
  } catch (const std::exception& e) {
    LogFailure("SafeClearDir", folderPath, e.what());
    return false;
  }
}

bool FileHelper::SafeDeleteDir(const std::string& folderPath) {
  if (folderPath.empty()) return false;
  try {
    if (fs::exists(folderPath)) {
      // Needed because remove_all would delete a plain file just as readily.
      if (!fs::is_directory(folderPath)) throw std::runtime_error("the path is not a folder");
      DeleteDirectory(folderPath);
    }
    return true;
  } catch (const std::exception& e) {
    LogFailure("SafeDeleteDir", folderPath, e.what(), true);
    return false;
  }
}

// True means the search ran to its end, even if single files could not be deleted. False without a
// log line means the folder path was empty or not a folder.
bool FileHelper::SafeDeleteFiles(const std::string& folderPath, const std::string& reg) {
  if (folderPath.empty() || !DirExists(folderPath)) return false;
  try {
    // Collected first, so that no files are removed from folders the iterator is still walking.
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(folderPath))
      if (e.is_regular_file() && Matches(reg, e.path())) files.push_back(e.path());
    for (auto& f : files) SafeDeleteFile(f.string());  // a failing file logs its own line
    return true;
  } catch (const std::exception& e) {
    LogFailure("SafeDeleteFiles", folderPath, e.what(), true);
    return false;
  }
}

bool FileHelper::SafeRenameFile(const std::string& sourceFileName, const std::string& destFileName) {
  if (sourceFileName.empty()) return false;
  try {
    // A missing source counts as success, so repeating a finished rename does no harm.
    if (!fs::exists(sourceFileName)) return true;
    if (destFileName.empty()) throw std::runtime_error("empty destination");
    // rename replaces the destination in one step; across file systems copy first.
    std::error_code ec;
    fs::rename(sourceFileName, destFileName, ec);
    // A rename cannot cross file systems, so this case copies instead. The source is removed only
    // after the copy succeeded, so a failed copy leaves it in place.
    if (ec == std::errc::cross_device_link) {
      if (!SafeCopyFile(sourceFileName, destFileName)) throw std::runtime_error("copy across file systems failed");
      fs::remove(sourceFileName);
    } else if (ec) {
      throw fs::filesystem_error("rename", sourceFileName, destFileName, ec);
    }
    return true;
  } catch (const std::exception& e) {
    LogFailure("SafeRenameFile", sourceFileName, e.what(), true);
    return false;
  }
}

bool FileHelper::SafeCopyFile(const std::string& fromFile, const std::string& toFile) {
  if (fromFile.empty() || !FileExists(fromFile)) return false;
  try {
    if (toFile.empty()) throw std::runtime_error("empty destination");
    CheckFileDir(toFile);
    std::string error;
    // The whole file is held in memory between read and write, so large files cost their full
    // size.
    auto bytes = safefile::ReadAll(fromFile, &error);
    if (!bytes) throw std::runtime_error(error);
    if (!safefile::WriteAtomic(toFile, *bytes, &error)) throw std::runtime_error(error);
    return true;
  } catch (const std::exception& e) {
    engine::Log::Error("SafeCopyFile failed! formFile = " + fromFile + ", toFile = " + toFile +
                       ", with err = " + e.what());
    return false;
  }
}

// The ext list names extensions to leave out, not to include. They are compared exactly, with the
// dot: ".meta" skips "a.meta", but "meta" or ".META" does not.
bool FileHelper::SafeCopyDir(const std::string& fromDir, const std::string& toDir, const std::string& reg,
                             const std::optional<std::vector<std::string>>& ext) {
  if (fromDir.empty() || !DirExists(fromDir)) return false;
  try {
    fs::path from(fromDir);
    // Listing everything before the first copy keeps new files out of the walk when the target
    // lies inside the source.
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(from)) {
      if (!e.is_regular_file() || !Matches(reg, e.path())) continue;
      if (ext && !ext->empty()) {
        std::string x = e.path().extension().string();
        bool skip = false;
        for (auto& s : *ext) skip = skip || s == x;
        if (skip) continue;
      }
      files.push_back(e.path());
    }
    // The path below the source is kept: with source a and target b, a/x/y.txt goes to b/x/y.txt.
    // Folders without a copied file are not created. A failed copy is logged by SafeCopyFile and
    // does not stop the rest.
    for (auto& f : files) SafeCopyFile(f.string(), (fs::path(toDir) / fs::relative(f, from)).string());
    return true;
  } catch (const std::exception& e) {
    engine::Log::Error("SafeCopyDir failed! fromDir = " + fromDir + ", toDir = " + toDir + ", with err = " + e.what());
    return false;
  }
}

// Counts regular files in the folder and its subfolders. An unreadable subfolder logs an error and
// adds 0, while its siblings are still counted.
int64_t FileHelper::GetFilesCount(const std::string& path) {
  int64_t count = 0;
  try {
    for (auto& e : fs::directory_iterator(path))
      if (e.is_regular_file()) ++count;
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return 0;
  }
  std::vector<fs::path> folders;
  try {
    for (auto& e : fs::directory_iterator(path))
      if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
  } catch (const std::exception& e) {
    engine::Log::Error(e.what());
    return count;
  }
  for (auto& f : folders) count += GetFilesCount(f.string());
  return count;
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  // Four characters for every started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0, n = bytes.size();
  for (; i + 2 < n; i += 3) {
    // Three bytes form one 24-bit number, read out six bits at a time: "Man" gives the indexes 19,
    // 22, 5 and 46, so "TWFu".
    uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < n) {
    // One or two bytes remain, and the missing ones count as zero bits: "M" becomes "TQ==" and
    // "Ma" becomes "TWE=".
    uint32_t v = p[i] << 16 | (i + 1 < n ? p[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(const std::string& text) {
  // Reverse lookup built once, on first use. Bytes outside the alphabet stay at -1, and so does
  // '=', which is why padding is handled separately below.
  static const auto table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\t') clean += c;
  if (clean.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  std::string out;
  out.reserve(clean.size() / 4 * 3);
  for (size_t i = 0; i < clean.size(); i += 4) {
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = clean[i + j];
      int d;
      // Padding is accepted only at the end of the last group. "TQ==" has pad 2, so positions 2
      // and 3 qualify; in "T=Q=" pad is 1, so the '=' at position 1 goes to the table and is
      // rejected.
      if (c == '=' && i + 4 == clean.size() && j >= 4 - pad) {
        d = 0;
      } else {
        d = table[static_cast<unsigned char>(c)];
        if (d < 0) return std::nullopt;
      }
      v = v << 6 | static_cast<uint32_t>(d);
    }
    out += static_cast<char>(v >> 16);
    // Each padding character removes one byte from the last group: "TQ==" yields only "M", and
    // "TWE=" yields "Ma".
    if (!(i + 4 == clean.size() && pad >= 2)) out += static_cast<char>((v >> 8) & 0xFF);
    if (!(i + 4 == clean.size() && pad >= 1)) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace hearth
