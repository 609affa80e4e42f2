#pragma once
// HTTP request objects. Asynchronous transfers are driven on the main thread
// by the web pump (FramePhase::Web) with zero wait; `Send` blocks the caller
// until its own request completes, driving the same connection pool.
//
//   auto r = WebRequest::Get("http://127.0.0.1:8080/x");
//   r->SetRequestHeader("Accept", "application/json");
//   co_await r->SendWebRequest();
//   if (r->result() == WebResult::Success) Use(r->text());
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/AsyncOperation.h"

namespace engine {

enum class WebResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
const char* WebResultName(WebResult r);

struct MultipartFile {
  std::string field, fileName, contentType;
  std::vector<uint8_t> data;
};

class WebRequest : public std::enable_shared_from_this<WebRequest> {
 public:
  // Receives body bytes as they arrive; answering false stops the transfer.
  using StreamHandler = std::function<bool(const uint8_t* data, size_t size)>;

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Head(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, std::vector<uint8_t> body);
  static std::shared_ptr<WebRequest> PostMultipart(std::string url, std::vector<MultipartFile> files);
  ~WebRequest();

  const std::string& url() const { return m_url; }
  const std::string& method() const { return m_method; }
  const std::vector<uint8_t>& uploadData() const { return m_body; }

  // Replaces an earlier value of the same name (names compare without case).
  void SetRequestHeader(const std::string& name, const std::string& value);
  std::string GetRequestHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& requestHeaders() const { return m_headers; }

  // Whole seconds for the transfer; 0 means no limit.
  int timeout = 0;
  // Bytes libcurl receives per read (0: its default of 16 KiB); large
  // downloads take fewer, bigger reads with a larger buffer.
  int receiveBufferSize = 0;
  // Writes the body to `path` through a temporary file beside it, which
  // replaces `path` only when the request succeeds with status 200.
  void SetDownloadFile(std::string path) { m_downloadPath = std::move(path); }
  const std::string& downloadFile() const { return m_downloadPath; }
  // Body bytes go to the handler instead of memory.
  void SetStreamHandler(StreamHandler handler) { m_stream = std::move(handler); }

  // Starts the transfer; the operation is done when the request is.
  std::shared_ptr<AsyncOperation> SendWebRequest();
  // Sends and waits for completion. `limitSeconds` > 0 bounds the wait when
  // `timeout` is 0.
  void Send(int limitSeconds = 0);
  // Ends a transfer in flight with "Request aborted".
  void Abort();
  // Aborts and frees the transfer and the received body.
  void Dispose();

  bool isDone() const { return m_result != WebResult::InProgress; }
  bool isSent() const { return m_sent; }
  WebResult result() const { return m_result; }
  int64_t responseCode() const { return m_status; }
  // The status of the response whose headers arrived last, already while its
  // body is streaming (0 before any); a stream handler reads it to tell a
  // partial answer (206) from a whole one (200).
  int64_t receivedStatus() const { return m_receivedStatus; }
  const std::string& error() const { return m_error; }
  // Response headers of the final response (names as the server wrote them).
  std::string GetResponseHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return m_responseHeaders; }
  std::string ResponseHeadersText() const;
  const std::vector<uint8_t>& data() const { return m_data; }
  std::string text() const { return std::string(m_data.begin(), m_data.end()); }

  float downloadProgress() const;
  float uploadProgress() const;
  uint64_t downloadedBytes() const { return m_downloaded; }
  uint64_t uploadedBytes() const { return m_uploaded; }

  // Small named values that other modules attach to a request.
  void SetTag(const std::string& key, std::string value) { m_tags[key] = std::move(value); }
  const std::string* Tag(const std::string& key) const;
  void ClearTags() { m_tags.clear(); }

  // Requests alive (created and not yet destroyed), for leak checks.
  static int LiveCount();

  // Internal: called by the transfer as data arrives.
  size_t OnBodyBytes(const uint8_t* data, size_t size);
  void OnHeaderLine(std::string_view line);
  void OnProgress(uint64_t dlTotal, uint64_t dlNow, uint64_t ulTotal, uint64_t ulNow);

 private:
  friend class WebPump;
  WebRequest(std::string url, std::string method);
  bool Prepare();
  void Finish(int curlCode);
  void FailLocally(WebResult kind, std::string error);

  std::string m_url, m_method, m_downloadPath, m_tempPath;
  std::vector<std::pair<std::string, std::string>> m_headers, m_responseHeaders;
  std::vector<uint8_t> m_body, m_data;
  std::vector<MultipartFile> m_files;
  std::map<std::string, std::string> m_tags;
  StreamHandler m_stream;
  std::shared_ptr<AsyncOperation> m_operation;
  WebResult m_result = WebResult::InProgress;
  int64_t m_status = 0;
  int64_t m_receivedStatus = 0;
  std::string m_error, m_statusLine;
  uint64_t m_downloaded = 0, m_downloadTotal = 0, m_uploaded = 0, m_uploadTotal = 0;
  bool m_sent = false, m_aborted = false, m_streamStopped = false, m_fileFailed = false;
  void* m_easy = nullptr;
  void* m_slist = nullptr;
  void* m_mime = nullptr;
  void* m_file = nullptr;
  char m_errbuf[256] = {};
};

}  // namespace engine
