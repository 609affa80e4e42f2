#pragma once
// Download of the files the active manifest needs and the cache lacks. In the
// plain-folder play modes nothing is ever missing: the downloader counts 0 files
// and 0 bytes and finishes as succeeded once begun.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lib/assetpkg/Operation.h"

namespace assetpkg {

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

class ResourceDownloaderOperation : public PackageOperation {
 public:
  using ErrorCallback = std::function<void(const DownloadErrorData&)>;
  using UpdateCallback = std::function<void(const DownloadUpdateData&)>;

  int TotalDownloadCount() const { return m_totalCount; }
  int64_t TotalDownloadBytes() const { return m_totalBytes; }
  int CurrentDownloadCount() const { return m_currentCount; }
  int64_t CurrentDownloadBytes() const { return m_currentBytes; }
  int Concurrency() const { return m_concurrency; }
  int Retries() const { return m_retries; }
  int TimeoutSeconds() const { return m_timeoutSeconds; }

  // Called once per file that failed after all its tries.
  void SetDownloadErrorCallback(ErrorCallback callback) { m_onError = std::move(callback); }
  // Called as bytes arrive.
  void SetDownloadUpdateCallback(UpdateCallback callback) { m_onUpdate = std::move(callback); }

  // Starts downloading; the operation finishes on a later frame. A second call
  // does nothing. A downloader made with bad parameters, or for a package that
  // is not initialised, fails with the reason.
  void BeginDownload();

 protected:
  ResourceDownloaderOperation() = default;
  void Step() override;

 private:
  friend class Package;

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
};

}  // namespace assetpkg
