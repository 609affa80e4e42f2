#pragma once
// The small record kept beside a partly downloaded file ("<file>.part" and
// "<file>.journal"): which file it is (size and SHA-256 from the manifest) and
// the validator (ETag or Last-Modified) of the response it came from. A resume
// sends that validator as If-Range, so a server whose file changed answers
// with the whole new file instead of a tail that would not fit the old head.
// The journal is replaced atomically (temporary file, flush, rename).
#include <cstdint>
#include <optional>
#include <string>

namespace assetpkg {

struct DownloadJournal {
  std::string fileName;
  int64_t size = 0;
  std::string sha256;
  std::string validator;  // an ETag (quoted, as sent) or an HTTP date

  static std::string PartPath(const std::string& savePath) { return savePath + ".part"; }
  static std::string JournalPath(const std::string& savePath) { return savePath + ".journal"; }

  // Nothing when the journal is missing or unreadable.
  static std::optional<DownloadJournal> Read(const std::string& savePath);
  // False with `error` when it cannot be written.
  bool Write(const std::string& savePath, std::string* error) const;
  // Removes the journal and the partial file.
  static void Drop(const std::string& savePath);

  // Whether a partial file under this journal can be resumed for the file
  // the manifest now names.
  bool Matches(const std::string& name, int64_t expectedSize, const std::string& expectedSha256) const {
    return fileName == name && size == expectedSize && sha256 == expectedSha256 && !validator.empty();
  }
};

// Writes `bytes` to `path` through "<path>.tmp": flush, sync, rename.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace assetpkg
