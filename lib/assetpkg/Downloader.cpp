#include "lib/assetpkg/Downloader.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/Time.h"
#include "engine/web/WebRequest.h"
#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/PackageManager.h"
#include "lib/assetpkg/Services.h"
#include "lib/assetpkg/Sha256.h"

namespace assetpkg {

namespace fs = std::filesystem;

const char* DownloadFailureName(DownloadFailure failure) {
  switch (failure) {
    case DownloadFailure::None:
      return "none";
    case DownloadFailure::Setup:
      return "setup";
    case DownloadFailure::Network:
      return "network";
    case DownloadFailure::Verification:
      return "verification";
    case DownloadFailure::DiskFull:
      return "disk full";
    case DownloadFailure::Storage:
      return "storage";
  }
  return "unknown";
}

namespace {

constexpr size_t kFileBuffer = 256 * 1024;
constexpr int kReceiveBuffer = 256 * 1024;

double Now() { return engine::Time::realtimeSinceStartupAsDouble(); }

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// "bytes 100-199/200" -> 100; -1 when it cannot be read.
int64_t ContentRangeStart(const std::string& value) {
  size_t at = value.find("bytes");
  if (at == std::string::npos) return -1;
  at += 5;
  while (at < value.size() && value[at] == ' ') ++at;
  if (at >= value.size() || !std::isdigit(static_cast<unsigned char>(value[at]))) return -1;
  int64_t start = 0;
  while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])))
    start = start * 10 + (value[at++] - '0');
  return start;
}

}  // namespace

struct ResourceDownloaderOperation::Transfer {
  size_t index = 0;
  std::shared_ptr<engine::WebRequest> request;
  std::string partPath;
  FILE* file = nullptr;
  Sha256 hash;
  int64_t have = 0;        // bytes of the file received so far (partial included)
  int64_t resumeFrom = 0;  // start of the Range asked for; 0 for the whole file
  std::string validator;   // If-Range value sent with a resume
  double lastActivity = 0;
  bool decided = false;  // the answer's status was looked at
  bool discard = false;  // an answer whose body is not the file
  bool got416 = false;
  bool badRange = false;
  bool tooLong = false;
  bool timedOut = false;
  int writeErrno = 0;
  std::string storageError;

  ~Transfer() {
    if (request) request->Dispose();
    if (file) std::fclose(file);
  }
};

ResourceDownloaderOperation::~ResourceDownloaderOperation() { StopTransfers(false); }

std::shared_ptr<ResourceDownloaderOperation> ResourceDownloaderOperation::Create(
    std::string packageName, std::vector<DownloadFile> files, std::shared_ptr<IRemoteServices> remote, int concurrency,
    int retries, int timeoutSeconds) {
  struct Made : ResourceDownloaderOperation {};
  auto op = std::make_shared<Made>();
  op->m_packageName = std::move(packageName);
  op->m_concurrency = concurrency;
  op->m_retries = retries;
  op->m_timeoutSeconds = timeoutSeconds;
  op->m_remote = std::move(remote);
  if (concurrency < 1 || retries < 0 || timeoutSeconds < 1)
    op->m_setupError = "CreateResourceDownloader: bad parameters (concurrency " + std::to_string(concurrency) +
                       ", retries " + std::to_string(retries) + ", timeout " + std::to_string(timeoutSeconds) +
                       " s; need at least 1, 0 and 1)";
  else if (!files.empty() && !op->m_remote)
    op->m_setupError = "CreateResourceDownloader: no remote services to download from";
  op->SetFiles(std::move(files));
  return op;
}

void ResourceDownloaderOperation::SetFiles(std::vector<DownloadFile> files) {
  m_files = std::move(files);
  m_state.assign(m_files.size(), FileState{});
  m_totalCount = static_cast<int>(m_files.size());
  m_totalBytes = 0;
  for (const auto& f : m_files) m_totalBytes += f.size;
  m_transfers.reserve(static_cast<size_t>(std::max(1, m_concurrency)));
}

void ResourceDownloaderOperation::BeginDownload() {
  if (m_begun) return;
  m_begun = true;
  Start();
}

void ResourceDownloaderOperation::CancelDownload() {
  if (IsDone()) return;
  StopTransfers(false);
  Finish(false, "download cancelled");
}

void ResourceDownloaderOperation::Abort(const std::string& why) {
  StopTransfers(false);
  Finish(false, why);
}

bool ResourceDownloaderOperation::CheckFreeSpace() {
  m_spaceChecked = true;
  int64_t needed = 0;
  std::string folder;
  for (const auto& f : m_files) {
    int64_t part = FileSize(DownloadJournal::PartPath(f.savePath));
    needed += part > 0 && part <= f.size ? f.size - part : f.size;
    if (folder.empty()) folder = fs::path(f.savePath).parent_path().string();
  }
  if (folder.empty()) return true;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    FailAll(DownloadFailure::Storage, "", "cannot create " + folder + ": " + ec.message());
    return false;
  }
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return true;  // unknown: the writes will tell
  int64_t freeBytes = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  if (freeBytes < needed) {
    FailAll(DownloadFailure::DiskFull, "",
            "disk full: the download needs " + std::to_string(needed) + " bytes in " + folder + ", " +
                std::to_string(freeBytes) + " are free");
    return false;
  }
  return true;
}

void ResourceDownloaderOperation::Step() {
  if (!m_setupError.empty()) {
    m_failure = DownloadFailure::Setup;
    Finish(false, m_setupError);
    return;
  }
  if (!m_spaceChecked && !CheckFreeSpace()) return;
  const double now = Now();

  for (size_t i = 0; i < m_transfers.size();) {
    Transfer& t = *m_transfers[i];
    if (!t.request->isDone() && now - t.lastActivity > m_timeoutSeconds) {
      t.timedOut = true;
      t.request->Abort();
    }
    if (t.request->isDone()) {
      std::unique_ptr<Transfer> ended = std::move(m_transfers[i]);
      m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(i));
      EndTransfer(*ended);
      if (IsDone()) return;
      continue;
    }
    ++i;
  }

  // Fresh files in manifest order, then files waiting for another try.
  for (size_t i = 0; i < m_files.size() && m_transfers.size() < static_cast<size_t>(m_concurrency); ++i) {
    FileState& s = m_state[i];
    if (s.done || s.active || s.notBefore > now) continue;
    StartTransfer(i);
    if (IsDone()) return;
  }

  ReportProgress(false);
  if (m_doneCount == m_totalCount) {
    if (m_onAllReady) m_onAllReady();
    Finish(true);
  }
}

void ResourceDownloaderOperation::StartTransfer(size_t index) {
  const DownloadFile& f = m_files[index];
  FileState& s = m_state[index];
  auto t = std::make_unique<Transfer>();
  t->index = index;
  t->partPath = DownloadJournal::PartPath(f.savePath);
  t->lastActivity = Now();

  // A partial file from an earlier try or run: resume it only when its journal
  // names this very file and a validator to ask with.
  int64_t part = FileSize(t->partPath);
  if (part >= 0) {
    auto journal = DownloadJournal::Read(f.savePath);
    bool usable = journal && journal->Matches(f.fileName, f.size, f.sha256) && part <= f.size &&
                  Sha256::UpdateFromFile(t->hash, t->partPath, part);
    if (usable && part == f.size) {
      // Whole already (a run ended before the rename): check and place it.
      Place(index, t->hash, part);
      return;
    }
    if (usable && part > 0) {
      t->have = t->resumeFrom = part;
      t->validator = journal->validator;
    } else {
      t->hash.Reset();
      DownloadJournal::Drop(f.savePath);
    }
  }

  const bool fallback = s.networkTries % 2 == 1;
  std::string url = fallback ? m_remote->GetRemoteFallbackURL(f.fileName) : m_remote->GetRemoteMainURL(f.fileName);
  DownloadRequest made = PackageManager::CreateDownloadRequest(url);
  t->request = engine::WebRequest::Get(made.url);
  t->request->receiveBufferSize = kReceiveBuffer;
  for (const auto& [name, value] : made.headers) t->request->SetRequestHeader(name, value);
  if (t->resumeFrom > 0) {
    t->request->SetRequestHeader("Range", "bytes=" + std::to_string(t->resumeFrom) + "-");
    t->request->SetRequestHeader("If-Range", t->validator);
  }
  Transfer* raw = t.get();
  t->request->SetStreamHandler([this, raw](const uint8_t* data, size_t size) {
    Transfer& tr = *raw;
    tr.lastActivity = Now();
    if (!tr.decided) {
      tr.decided = true;
      const DownloadFile& file = m_files[tr.index];
      int64_t status = tr.request->receivedStatus();
      if (status == 206) {
        if (ContentRangeStart(tr.request->GetResponseHeader("Content-Range")) != tr.resumeFrom) {
          tr.badRange = true;
          return false;
        }
        tr.file = std::fopen(tr.partPath.c_str(), "ab");
      } else if (status == 200) {
        tr.have = tr.resumeFrom = 0;
        tr.hash.Reset();
        DownloadJournal journal{file.fileName, file.size, file.sha256, tr.request->GetResponseHeader("ETag")};
        if (journal.validator.empty()) journal.validator = tr.request->GetResponseHeader("Last-Modified");
        if (journal.validator.empty()) {
          DownloadJournal::Drop(file.savePath);
        } else if (!journal.Write(file.savePath, &tr.storageError)) {
          tr.writeErrno = errno ? errno : EIO;
          return false;
        }
        tr.file = std::fopen(tr.partPath.c_str(), "wb");
      } else {
        tr.got416 = status == 416;
        tr.discard = true;
      }
      if (!tr.discard) {
        if (!tr.file) {
          tr.writeErrno = errno ? errno : EIO;
          tr.storageError = "cannot open " + tr.partPath + ": " + std::strerror(tr.writeErrno);
          return false;
        }
        std::setvbuf(tr.file, nullptr, _IOFBF, kFileBuffer);
      }
    }
    if (tr.discard) return true;
    if (tr.have + static_cast<int64_t>(size) > m_files[tr.index].size) {
      tr.tooLong = true;
      return false;
    }
    if (std::fwrite(data, 1, size, tr.file) != size) {
      tr.writeErrno = errno ? errno : EIO;
      tr.storageError = "cannot write " + tr.partPath + ": " + std::strerror(tr.writeErrno);
      return false;
    }
    tr.hash.Update(data, size);
    tr.have += static_cast<int64_t>(size);
    m_state[tr.index].inflight = tr.have;
    return true;
  });
  s.active = true;
  s.inflight = t->have;
  if (PackageManager::IsLoadLogEnabled())
    LogInfo("download " + f.fileName + " from " + made.url +
            (t->resumeFrom > 0 ? " (resuming at byte " + std::to_string(t->resumeFrom) + ")" : std::string()));
  t->request->SendWebRequest();
  m_transfers.push_back(std::move(t));
}

void ResourceDownloaderOperation::EndTransfer(Transfer& t) {
  const DownloadFile& f = m_files[t.index];
  FileState& s = m_state[t.index];
  s.active = false;
  s.inflight = 0;
  if (t.file) {
    if (std::fflush(t.file) != 0 && !t.writeErrno) {
      t.writeErrno = errno ? errno : EIO;
      t.storageError = "cannot write " + t.partPath + ": " + std::strerror(t.writeErrno);
    }
    if (!t.writeErrno && ::fdatasync(fileno(t.file)) != 0 && errno != EINVAL) {
      t.writeErrno = errno;
      t.storageError = "cannot write " + t.partPath + ": " + std::strerror(t.writeErrno);
    }
    std::fclose(t.file);
    t.file = nullptr;
  }
  auto retryLater = [&](const std::string& error) {
    ++s.networkTries;
    if (s.networkTries > m_retries) {
      FileFailed(t.index, DownloadFailure::Network, error);
      return;
    }
    s.notBefore = Now() + 0.1 * s.networkTries;
  };
  auto verifyFailed = [&](const std::string& error) {
    DownloadJournal::Drop(f.savePath);
    if (++s.verifyFailures >= 2) FileFailed(t.index, DownloadFailure::Verification, error);
  };

  if (t.writeErrno) {
    DownloadJournal::Drop(f.savePath);
    if (IsDiskFull(t.writeErrno))
      FailAll(DownloadFailure::DiskFull, f.fileName,
              "disk full while writing " + f.fileName + " (" + t.storageError + ")");
    else
      FailAll(DownloadFailure::Storage, f.fileName, t.storageError);
    return;
  }
  if (t.timedOut) return retryLater("Request timeout: no data for " + std::to_string(m_timeoutSeconds) + " s");
  if (t.tooLong)
    return verifyFailed(f.fileName + " is larger than the " + std::to_string(f.size) + " bytes the manifest gives");
  if (t.badRange) {
    DownloadJournal::Drop(f.savePath);
    return retryLater("the server answered the resume of " + f.fileName + " with another range");
  }
  const int64_t status = t.request->responseCode();
  const bool fetched = t.request->result() == engine::WebResult::Success && (status == 200 || status == 206);
  if (t.got416 || status == 416) {
    // The partial file does not fit the server's file: start it again, once for free.
    DownloadJournal::Drop(f.savePath);
    if (!s.restartedAfter416) {
      s.restartedAfter416 = true;
      return;
    }
    return retryLater("HTTP 416 for " + f.fileName);
  }
  if (t.decided && !t.discard && !fetched && t.have < f.size) {
    // Broken off mid-file: the partial file stays for a resume.
    return retryLater(t.request->error().empty() ? "transfer broken off" : t.request->error());
  }
  if (!t.decided && fetched && f.size > 0) return retryLater("empty answer for " + f.fileName);
  if (!fetched && !(t.decided && !t.discard && t.have == f.size)) {
    std::string why = t.request->error();
    if (why.empty()) why = "HTTP " + std::to_string(status);
    return retryLater(why);
  }
  if (t.have < f.size)
    return retryLater(f.fileName + " ended after " + std::to_string(t.have) + " of " + std::to_string(f.size) +
                      " bytes");
  Place(t.index, t.hash, t.have);
}

void ResourceDownloaderOperation::Place(size_t index, Sha256& hash, int64_t have) {
  const DownloadFile& f = m_files[index];
  FileState& s = m_state[index];
  const std::string partPath = DownloadJournal::PartPath(f.savePath);
  if (have != f.size || Sha256::Hex(hash.Final()) != f.sha256) {
    DownloadJournal::Drop(f.savePath);
    if (++s.verifyFailures >= 2)
      FileFailed(index, DownloadFailure::Verification, "SHA-256 of " + f.fileName + " does not match the manifest");
    return;
  }
  std::error_code ec;
  if (f.size == 0 && !fs::exists(partPath, ec)) {
    if (FILE* empty = std::fopen(partPath.c_str(), "wb")) std::fclose(empty);
  }
  fs::rename(partPath, f.savePath, ec);
  if (ec) {
    DownloadJournal::Drop(f.savePath);
    FailAll(DownloadFailure::Storage, f.fileName, "cannot move " + f.fileName + " into place: " + ec.message());
    return;
  }
  fs::remove(DownloadJournal::JournalPath(f.savePath), ec);
  s.done = true;
  ++m_doneCount;
  m_doneBytes += f.size;
  if (PackageManager::IsLoadLogEnabled())
    LogInfo("downloaded " + f.fileName + " (" + std::to_string(f.size) + " bytes, SHA-256 checked)");
  if (m_onFileReady) m_onFileReady(f);
}

void ResourceDownloaderOperation::FileFailed(size_t index, DownloadFailure kind, const std::string& error) {
  const DownloadFile& f = m_files[index];
  // The operation fails first, so whatever the notice's receiver does (stop
  // the download, say) finds it finished with this file's error.
  DownloadErrorData data{m_packageName, f.fileName, error};
  FailAll(kind, f.fileName, error);
  if (m_onError) m_onError(data);
}

void ResourceDownloaderOperation::FailAll(DownloadFailure kind, const std::string& fileName, const std::string& error) {
  if (IsDone()) return;
  m_failure = kind;
  m_failedFile = fileName;
  StopTransfers(kind == DownloadFailure::DiskFull);
  LogWarning("download of package " + m_packageName + " failed (" + DownloadFailureName(kind) + "): " + error);
  Finish(false, fileName.empty() ? error : fileName + ": " + error);
}

void ResourceDownloaderOperation::StopTransfers(bool dropPartials) {
  auto transfers = std::move(m_transfers);
  m_transfers.clear();
  for (auto& t : transfers) {
    m_state[t->index].active = false;
    std::string savePath = m_files[t->index].savePath;
    t.reset();  // stops the request, closes the file
    if (dropPartials) DownloadJournal::Drop(savePath);
  }
}

void ResourceDownloaderOperation::ReportProgress(bool force) {
  int64_t now = m_doneBytes;
  for (const auto& t : m_transfers) now += m_state[t->index].inflight;
  m_currentBytes = std::clamp<int64_t>(std::max(m_currentBytes, now), 0, m_totalBytes);
  m_currentCount = m_doneCount;
  if (!force && m_currentBytes == m_reportedBytes && m_currentCount == m_reportedCount) return;
  m_reportedBytes = m_currentBytes;
  m_reportedCount = m_currentCount;
  if (!m_onUpdate) return;
  DownloadUpdateData d;
  d.packageName = m_packageName;
  d.totalDownloadCount = m_totalCount;
  d.currentDownloadCount = m_currentCount;
  d.totalDownloadBytes = m_totalBytes;
  d.currentDownloadBytes = m_currentBytes;
  d.progress = m_totalBytes > 0 ? static_cast<float>(static_cast<double>(m_currentBytes) / m_totalBytes)
                                : (m_totalCount ? static_cast<float>(m_currentCount) / m_totalCount : 1.0f);
  m_onUpdate(d);
}

}  // namespace assetpkg
