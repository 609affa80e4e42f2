#pragma once
// Download of the files the active manifest needs and the cache lacks.
//
// Each file is fetched over HTTP (engine/web) into "<file>.part" beside its
// place in the cache, checked against the manifest's size and SHA-256 while
// the bytes stream in, and renamed into place only once it matches. Up to
// `concurrency` files are in flight at once. A transfer that breaks off keeps
// its partial file and a small journal (DownloadJournal.h): the next try, or a
// later run, asks for the rest with Range + If-Range, and the server's answer
// decides: 206 appends, 200 starts the file again, 416 drops the partial file.
// A network failure is tried again up to `retries` more times (alternating the
// main and fallback addresses); a file whose bytes do not match its SHA-256 is
// deleted and downloaded once more, and then fails. `timeoutSeconds` bounds how
// long a transfer may go without receiving a byte, so slow but steady links
// finish. The received bytes are written and hashed by worker threads
// (DownloadWriters.h), so the main thread only receives and copies them. Free
// space is checked against the bytes still to fetch before the
// first request; a full disk is reported as its own failure kind.
//
// Progress counts bytes and files against totals fixed at creation and never
// moves backwards, even when a file has to start over. In the plain-folder play
// modes nothing is ever missing: the downloader counts 0 files and 0 bytes and
// finishes as succeeded once begun.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/assetpkg/Operation.h"

namespace assetpkg {

class IRemoteServices;
class DownloadWriterPool;

// One HTTP request of the downloader, before it is sent. The package manager's
// request factory makes it, so a caller can add headers (credentials).
struct DownloadRequest {
  std::string url;
  std::map<std::string, std::string> headers;
  int timeoutSeconds = 60;
};

struct DownloadErrorData {
  std::string packageName;
  std::string fileName;
  std::string errorInfo;
};

struct DownloadUpdateData {
  std::string packageName;
  float progress = 0;
  int totalDownloadCount = 0;
  int currentDownloadCount = 0;
  int64_t totalDownloadBytes = 0;
  int64_t currentDownloadBytes = 0;
};

// One file to fetch: its name on the host (and in messages), where it goes,
// and what it must be.
struct DownloadFile {
  std::string fileName;
  std::string savePath;
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// Why a download failed.
enum class DownloadFailure { None, Setup, Network, Verification, DiskFull, Storage };
const char* DownloadFailureName(DownloadFailure failure);

class ResourceDownloaderOperation : public PackageOperation {
 public:
  using ErrorCallback = std::function<void(const DownloadErrorData&)>;
  using UpdateCallback = std::function<void(const DownloadUpdateData&)>;

  ~ResourceDownloaderOperation() override;

  int TotalDownloadCount() const { return m_totalCount; }
  int64_t TotalDownloadBytes() const { return m_totalBytes; }
  int CurrentDownloadCount() const { return m_currentCount; }
  int64_t CurrentDownloadBytes() const { return m_currentBytes; }
  int Concurrency() const { return m_concurrency; }
  int Retries() const { return m_retries; }
  int TimeoutSeconds() const { return m_timeoutSeconds; }
  const std::vector<DownloadFile>& Files() const { return m_files; }
  DownloadFailure FailureKind() const { return m_failure; }
  // The file that failed, when one did.
  const std::string& FailedFileName() const { return m_failedFile; }

  // Called once for the file that failed after all its tries.
  void SetDownloadErrorCallback(ErrorCallback callback) { m_onError = std::move(callback); }
  // Called at most once per frame while the counts move.
  void SetDownloadUpdateCallback(UpdateCallback callback) { m_onUpdate = std::move(callback); }

  // Starts downloading; the operation finishes on a later frame. A second call
  // does nothing. A downloader made with bad parameters, or for a package that
  // is not initialised, fails with the reason.
  void BeginDownload();
  // Stops the transfers in flight (their partial files stay for a resume) and
  // fails the operation with "download cancelled".
  void CancelDownload();

  // A downloader of `files` from `remote`, outside any package (tools, tests).
  static std::shared_ptr<ResourceDownloaderOperation> Create(std::string packageName, std::vector<DownloadFile> files,
                                                             std::shared_ptr<IRemoteServices> remote, int concurrency,
                                                             int retries, int timeoutSeconds);
  // Called when each file is in place, and once when all are (module use:
  // the package adopts the new files).
  void SetFileReadyCallback(std::function<void(const DownloadFile&)> callback) { m_onFileReady = std::move(callback); }
  void SetAllReadyCallback(std::function<void()> callback) { m_onAllReady = std::move(callback); }

 protected:
  ResourceDownloaderOperation() = default;
  void Step() override;
  void Abort(const std::string& why) override;

 private:
  friend class Package;
  struct Transfer;
  struct FileState {
    int networkTries = 0;
    int verifyFailures = 0;
    bool restartedAfter416 = false;
    bool done = false;
    bool active = false;
    double notBefore = 0;  // real time of the next try
    int64_t inflight = 0;  // bytes of this file counted towards progress
  };

  void SetFiles(std::vector<DownloadFile> files);
  bool CheckFreeSpace();
  void StartTransfer(size_t index);
  // Looks at the answer's status when its first bytes arrive; false stops it.
  bool DecideAnswer(Transfer& transfer);
  // Copies received bytes into chunks for the writers.
  void Feed(Transfer& transfer, const uint8_t* data, size_t size);
  // Hands the last chunk over and closes the file's sink.
  void CloseWrites(Transfer& transfer);
  void EndTransfer(Transfer& transfer);
  // Checks a received file's digest against the manifest and moves it into place.
  void Place(size_t index, const std::string& sha256Hex, int64_t have);
  void FileFailed(size_t index, DownloadFailure kind, const std::string& error);
  void FailAll(DownloadFailure kind, const std::string& fileName, const std::string& error);
  void StopTransfers(bool dropPartials);
  void ReportProgress(bool force);

  std::string m_packageName;
  std::string m_setupError;  // set at creation: the download fails with it
  int m_concurrency = 0;
  int m_retries = 0;
  int m_timeoutSeconds = 0;
  int m_totalCount = 0;
  int64_t m_totalBytes = 0;
  int m_currentCount = 0;
  int64_t m_currentBytes = 0;
  ErrorCallback m_onError;
  UpdateCallback m_onUpdate;
  std::function<void(const DownloadFile&)> m_onFileReady;
  std::function<void()> m_onAllReady;

  std::vector<DownloadFile> m_files;
  std::vector<FileState> m_state;
  std::shared_ptr<IRemoteServices> m_remote;
  std::unique_ptr<DownloadWriterPool> m_writers;  // made with the first transfer
  std::vector<std::unique_ptr<Transfer>> m_transfers;
  size_t m_nextFile = 0;
  int m_doneCount = 0;
  int64_t m_doneBytes = 0;
  int64_t m_reportedBytes = -1;
  int m_reportedCount = -1;
  bool m_begun = false;
  bool m_spaceChecked = false;
  DownloadFailure m_failure = DownloadFailure::None;
  std::string m_failedFile;
};

}  // namespace assetpkg
