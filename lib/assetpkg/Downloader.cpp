#include "lib/assetpkg/Downloader.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/core/Time.h"
#include "engine/web/WebRequest.h"
#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/DownloadWriters.h"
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

constexpr int kReceiveBuffer = 256 * 1024;
constexpr int kMaxWriters = 3;

// Writer threads: one core is the main thread's, the rest (up to a few) hash.
int WriterCount(int concurrency) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 1, std::min(concurrency, kMaxWriters));
}

double Now() { return engine::Time::realtimeSinceStartupAsDouble(); }

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

const std::string& EmptySha256() {
  static const std::string hex = Sha256::HexOf(nullptr, 0);
  return hex;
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
  std::shared_ptr<engine::WebRequest> request;  // none: only checking a whole partial file
  std::string partPath;
  DownloadWriterPool* writers = nullptr;
  std::unique_ptr<DownloadSink> sink;  // made when the answer's body starts
  DownloadChunk* chunk = nullptr;      // being filled, not yet handed over
  bool closed = false;                 // the sink gets no more chunks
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

  // Whether the request ended and the writers are done with its bytes.
  bool Ended() const { return (!request || request->isDone()) && (!sink || sink->Finished()); }

  ~Transfer() {
    if (request) request->Dispose();
    if (sink && !sink->Finished()) {
      // Stopped: what arrived still goes into the partial file, for a resume.
      writers->Submit(*sink, chunk);
      chunk = nullptr;
      writers->Close(*sink, true);
      writers->Wait(*sink);
    }
    if (chunk) writers->Release(chunk);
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
  if (!m_writers && m_doneCount < m_totalCount)
    m_writers = std::make_unique<DownloadWriterPool>(WriterCount(m_concurrency), 2 * m_concurrency + 8);
  const double now = Now();

  size_t receiving = 0;
  for (size_t i = 0; i < m_transfers.size();) {
    Transfer& t = *m_transfers[i];
    if (t.request && !t.request->isDone() && now - t.lastActivity > m_timeoutSeconds) {
      t.timedOut = true;
      t.request->Abort();
    }
    if (!t.request || t.request->isDone()) CloseWrites(t);
    if (t.Ended()) {
      std::unique_ptr<Transfer> ended = std::move(m_transfers[i]);
      m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(i));
      EndTransfer(*ended);
      if (IsDone()) return;
      continue;
    }
    if (t.request && !t.request->isDone()) ++receiving;
    ++i;
  }

  // Fresh files in manifest order, then files waiting for another try. A file
  // whose bytes are all in but still being written does not hold a place.
  for (size_t i = 0; i < m_files.size() && receiving < static_cast<size_t>(m_concurrency); ++i) {
    FileState& s = m_state[i];
    if (s.done || s.active || s.notBefore > now) continue;
    const size_t before = m_transfers.size();
    StartTransfer(i);
    if (IsDone()) return;
    if (m_transfers.size() > before && m_transfers.back()->request) ++receiving;
  }

  ReportProgress(false);
  if (m_doneCount == m_totalCount) {
    m_writers.reset();  // every transfer has ended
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
  t->writers = m_writers.get();
  t->lastActivity = Now();

  // A partial file from an earlier try or run: resume it only when its journal
  // names this very file and a validator to ask with. Its bytes are hashed by
  // a writer before the rest of the file (an unreadable one starts over).
  int64_t part = FileSize(t->partPath);
  if (part >= 0) {
    auto journal = DownloadJournal::Read(f.savePath);
    bool usable = journal && journal->Matches(f.fileName, f.size, f.sha256) && part <= f.size;
    if (usable && part == 0 && f.size == 0) return Place(index, EmptySha256(), 0);
    if (usable && part == f.size) {
      // Whole already (a run ended before the rename): check and place it.
      t->have = part;
      t->sink = std::make_unique<DownloadSink>();
      t->sink->partPath = t->partPath;
      t->sink->savePath = f.savePath;
      t->sink->append = true;
      t->sink->prefixBytes = part;
      t->sink->writes = false;
      m_writers->Close(*t->sink, false);
      t->closed = true;
      s.active = true;
      s.inflight = part;
      m_transfers.push_back(std::move(t));
      return;
    }
    if (usable && part > 0 && part < f.size) {
      t->have = t->resumeFrom = part;
      t->validator = journal->validator;
    } else {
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
    if (!tr.decided && !DecideAnswer(tr)) return false;
    if (tr.discard) return true;
    if (tr.sink->Failed()) return false;  // a writer could not write: EndTransfer says why
    if (tr.have + static_cast<int64_t>(size) > m_files[tr.index].size) {
      tr.tooLong = true;
      return false;
    }
    Feed(tr, data, size);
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

bool ResourceDownloaderOperation::DecideAnswer(Transfer& tr) {
  tr.decided = true;
  const DownloadFile& file = m_files[tr.index];
  const int64_t status = tr.request->receivedStatus();
  if (status != 200 && status != 206) {
    tr.got416 = status == 416;
    tr.discard = true;
    return true;
  }
  auto sink = std::make_unique<DownloadSink>();
  sink->partPath = tr.partPath;
  sink->savePath = file.savePath;
  if (status == 206) {
    if (ContentRangeStart(tr.request->GetResponseHeader("Content-Range")) != tr.resumeFrom) {
      tr.badRange = true;
      return false;
    }
    sink->append = true;
    sink->prefixBytes = tr.resumeFrom;
  } else {
    // The whole file: it starts again, under a journal when the answer has a validator.
    tr.have = tr.resumeFrom = 0;
    DownloadJournal journal{file.fileName, file.size, file.sha256, tr.request->GetResponseHeader("ETag")};
    if (journal.validator.empty()) journal.validator = tr.request->GetResponseHeader("Last-Modified");
    if (journal.validator.empty())
      sink->dropJournal = true;
    else
      sink->journal = std::move(journal);
  }
  tr.sink = std::move(sink);
  return true;
}

void ResourceDownloaderOperation::Feed(Transfer& tr, const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!tr.chunk) tr.chunk = m_writers->Acquire();
    const size_t n = std::min(size, tr.chunk->Space());
    std::memcpy(tr.chunk->data.get() + tr.chunk->size, data, n);
    tr.chunk->size += n;
    data += n;
    size -= n;
    if (tr.chunk->Space() == 0) {
      m_writers->Submit(*tr.sink, tr.chunk);
      tr.chunk = nullptr;
    }
  }
}

void ResourceDownloaderOperation::CloseWrites(Transfer& t) {
  if (!t.sink || t.closed) return;
  m_writers->Submit(*t.sink, t.chunk);
  t.chunk = nullptr;
  m_writers->Close(*t.sink, false);
  t.closed = true;
}

void ResourceDownloaderOperation::EndTransfer(Transfer& t) {
  const DownloadFile& f = m_files[t.index];
  FileState& s = m_state[t.index];
  s.active = false;
  s.inflight = 0;
  if (t.sink && t.sink->prefixUnreadable) {
    // The partial file could not be read back: fetch the whole file, at once.
    DownloadJournal::Drop(f.savePath);
    return;
  }
  if (t.sink && t.sink->errorNumber) {
    t.writeErrno = t.sink->errorNumber;
    t.storageError = t.sink->errorText;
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
  if (!t.request) return Place(t.index, Sha256::Hex(t.sink->digest), t.have);  // a whole partial file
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
  Place(t.index, t.sink ? Sha256::Hex(t.sink->digest) : EmptySha256(), t.have);
}

void ResourceDownloaderOperation::Place(size_t index, const std::string& sha256Hex, int64_t have) {
  const DownloadFile& f = m_files[index];
  FileState& s = m_state[index];
  const std::string partPath = DownloadJournal::PartPath(f.savePath);
  if (have != f.size || sha256Hex != f.sha256) {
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
    const DownloadFile& f = m_files[t->index];
    m_state[t->index].active = false;
    bool knownBad = false;
    if (!dropPartials && t->sink && t->closed && t->have == f.size) {
      // Every byte is in and only the check was left: finish it, so that a
      // file known to be wrong does not stay behind for a resume.
      m_writers->Wait(*t->sink);
      knownBad = t->sink->Failed() || Sha256::Hex(t->sink->digest) != f.sha256;
    }
    std::string savePath = f.savePath;
    t.reset();  // stops the request, closes the file
    if (dropPartials || knownBad) DownloadJournal::Drop(savePath);
  }
  m_writers.reset();  // a transfer that just ended has its sink finished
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
