#include "lib/assetpkg/DownloadJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace assetpkg {

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot write " + tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = "cannot write " + tmp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  bool synced = ::fdatasync(fd) == 0 || errno == EINVAL;
  int syncErr = errno;
  ::close(fd);
  if (!synced || std::rename(tmp.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot replace " + path + ": " + std::strerror(synced ? errno : syncErr);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::optional<DownloadJournal> DownloadJournal::Read(const std::string& savePath) {
  std::ifstream in(JournalPath(savePath), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  DownloadJournal journal;
  try {
    journal.fileName = j.at("file").get<std::string>();
    journal.size = j.at("size").get<int64_t>();
    journal.sha256 = j.at("sha256").get<std::string>();
    journal.validator = j.at("validator").get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return journal;
}

bool DownloadJournal::Write(const std::string& savePath, std::string* error) const {
  nlohmann::json j = {{"file", fileName}, {"size", size}, {"sha256", sha256}, {"validator", validator}};
  return WriteFileAtomically(JournalPath(savePath), j.dump(), error);
}

void DownloadJournal::Drop(const std::string& savePath) {
  std::error_code ec;
  std::filesystem::remove(JournalPath(savePath), ec);
  std::filesystem::remove(PartPath(savePath), ec);
}

}  // namespace assetpkg
