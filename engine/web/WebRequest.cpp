#include "engine/web/WebRequest.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "engine/web/WebPump.h"

namespace engine {
namespace {

std::atomic<int> g_live{0};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The error texts scripts see; transport failures without a clearer cause
// read "Unknown Error", the one kind that callers may retry.
const char* ErrorText(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "Cannot resolve destination host";
    case CURLE_COULDNT_CONNECT: return "Cannot connect to destination host";
    case CURLE_OPERATION_TIMEDOUT: return "Request timeout";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "Malformed URL";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return "Unable to complete SSL connection";
    case CURLE_TOO_MANY_REDIRECTS: return "Redirect limit exceeded";
    case CURLE_ABORTED_BY_CALLBACK: return "Request aborted";
    default: return "Unknown Error";
  }
}

size_t OnBody(char* ptr, size_t size, size_t n, void* user) {
  auto* r = static_cast<WebRequest*>(user);
  return r->OnBodyBytes(reinterpret_cast<const uint8_t*>(ptr), size * n);
}

}  // namespace

const char* WebResultName(WebResult r) {
  switch (r) {
    case WebResult::InProgress: return "InProgress";
    case WebResult::Success: return "Success";
    case WebResult::ConnectionError: return "ConnectionError";
    case WebResult::ProtocolError: return "ProtocolError";
    case WebResult::DataProcessingError: return "DataProcessingError";
  }
  return "Unknown";
}

WebRequest::WebRequest(std::string url, std::string method) : m_url(std::move(url)), m_method(std::move(method)) {
  ++g_live;
}

WebRequest::~WebRequest() {
  Dispose();
  --g_live;
}

int WebRequest::LiveCount() { return g_live.load(); }

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "GET"));
}
std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "HEAD"));
}
std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::vector<uint8_t> body) {
  auto r = std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "POST"));
  r->m_body = std::move(body);
  return r;
}
std::shared_ptr<WebRequest> WebRequest::PostMultipart(std::string url, std::vector<MultipartFile> files) {
  auto r = std::shared_ptr<WebRequest>(new WebRequest(std::move(url), "POST"));
  r->m_files = std::move(files);
  return r;
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
  for (auto& h : m_headers)
    if (EqualsNoCase(h.first, name)) {
      h.second = value;
      return;
    }
  m_headers.emplace_back(name, value);
}

std::string WebRequest::GetRequestHeader(std::string_view name) const {
  for (const auto& h : m_headers)
    if (EqualsNoCase(h.first, name)) return h.second;
  return {};
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  for (const auto& h : m_responseHeaders)
    if (EqualsNoCase(h.first, name)) return h.second;
  return {};
}

std::string WebRequest::ResponseHeadersText() const {
  std::string out;
  for (const auto& h : m_responseHeaders) out += h.first + ": " + h.second + "\n";
  return out;
}

const std::string* WebRequest::Tag(const std::string& key) const {
  auto it = m_tags.find(key);
  return it == m_tags.end() ? nullptr : &it->second;
}

float WebRequest::downloadProgress() const {
  if (isDone()) return 1.0f;
  return m_downloadTotal ? static_cast<float>(static_cast<double>(m_downloaded) / m_downloadTotal) : 0.0f;
}

float WebRequest::uploadProgress() const {
  if (isDone()) return 1.0f;
  return m_uploadTotal ? static_cast<float>(static_cast<double>(m_uploaded) / m_uploadTotal) : 0.0f;
}

size_t WebRequest::OnBodyBytes(const uint8_t* p, size_t n) {
  if (m_stream) {
    if (!m_stream(p, n)) {
      m_streamStopped = true;
      return 0;  // stops the transfer
    }
    return n;
  }
  if (m_file) {
    if (std::fwrite(p, 1, n, static_cast<FILE*>(m_file)) != n) {
      m_fileFailed = true;
      return 0;
    }
    return n;
  }
  m_data.insert(m_data.end(), p, p + n);
  return n;
}

void WebRequest::OnHeaderLine(std::string_view line) {
  line = Trim(line);
  if (line.empty()) return;
  if (line.substr(0, 5) == "HTTP/") {  // a new response (redirect, 100 Continue): start over
    m_responseHeaders.clear();
    m_statusLine.assign(line);
    size_t space = line.find(' ');
    m_receivedStatus = 0;
    if (space != std::string_view::npos)
      for (size_t i = space + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        m_receivedStatus = m_receivedStatus * 10 + (line[i] - '0');
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  m_responseHeaders.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
}

void WebRequest::OnProgress(uint64_t dlTotal, uint64_t dlNow, uint64_t ulTotal, uint64_t ulNow) {
  m_downloadTotal = dlTotal;
  m_downloaded = dlNow;
  if (ulTotal) m_uploadTotal = ulTotal;
  m_uploaded = ulNow;
}

bool WebRequest::Prepare() {
  CURL* easy = curl_easy_init();
  if (!easy) return false;
  m_easy = easy;
  curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, WebPump::Instance().share());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 32L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* p, size_t size, size_t n, void* user) -> size_t {
    static_cast<WebRequest*>(user)->OnHeaderLine(std::string_view(p, size * n));
    return size * n;
  });
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                   +[](void* user, curl_off_t dt, curl_off_t dn, curl_off_t ut, curl_off_t un) -> int {
                     auto* r = static_cast<WebRequest*>(user);
                     r->OnProgress(dt, dn, ut, un);
                     return r->m_aborted ? 1 : 0;
                   });
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  if (timeout > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  if (receiveBufferSize > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(receiveBufferSize));

  if (m_method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (m_method == "POST") {
    if (!m_files.empty()) {
      curl_mime* mime = curl_mime_init(easy);
      m_mime = mime;
      for (const auto& f : m_files) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, f.field.c_str());
        curl_mime_filename(part, f.fileName.c_str());
        curl_mime_type(part, f.contentType.c_str());
        curl_mime_data(part, reinterpret_cast<const char*>(f.data.data()), f.data.size());
        m_uploadTotal += f.data.size();
      }
      curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
    } else {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(m_body.data()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
      m_uploadTotal = m_body.size();
    }
  }
  curl_slist* list = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : m_headers) {
    if (EqualsNoCase(name, "Content-Type")) hasContentType = true;
    // "Name;" sends a header with an empty value; "Name: v" one with a value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  if (m_method == "POST") {
    list = curl_slist_append(list, "Expect:");  // no 100-continue round trip
    if (!hasContentType && m_files.empty())
      list = curl_slist_append(list, "Content-Type: application/x-www-form-urlencoded");
  }
  m_slist = list;
  if (list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  if (!m_downloadPath.empty()) {
    std::error_code ec;
    std::filesystem::path target(m_downloadPath);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    m_tempPath = m_downloadPath + ".part";
    m_file = std::fopen(m_tempPath.c_str(), "wb");
    if (!m_file) {
      FailLocally(WebResult::DataProcessingError, "Cannot open file " + m_tempPath);
      return false;
    }
  }
  return true;
}

std::shared_ptr<AsyncOperation> WebRequest::SendWebRequest() {
  if (m_operation) return m_operation;
  m_operation = std::make_shared<AsyncOperation>();
  m_sent = true;
  if (!Prepare()) {
    if (!isDone()) FailLocally(WebResult::ConnectionError, "Unknown Error");
    return m_operation;
  }
  if (!WebPump::Instance().Add(shared_from_this())) FailLocally(WebResult::ConnectionError, "Unknown Error");
  return m_operation;
}

void WebRequest::Send(int limitSeconds) {
  if (m_operation) return;
  if (timeout <= 0 && limitSeconds > 0) timeout = limitSeconds;
  SendWebRequest();
  if (!isDone()) WebPump::Instance().DriveUntilDone(this);
}

void WebRequest::Abort() {
  if (isDone() || !m_sent) return;
  m_aborted = true;
  WebPump::Instance().Remove(this);
  Finish(CURLE_ABORTED_BY_CALLBACK);
}

void WebRequest::Dispose() {
  if (m_sent && !isDone()) Abort();
  if (m_easy) {
    curl_easy_cleanup(static_cast<CURL*>(m_easy));
    m_easy = nullptr;
  }
  if (m_mime) {
    curl_mime_free(static_cast<curl_mime*>(m_mime));
    m_mime = nullptr;
  }
  if (m_slist) {
    curl_slist_free_all(static_cast<curl_slist*>(m_slist));
    m_slist = nullptr;
  }
  if (m_file) {
    std::fclose(static_cast<FILE*>(m_file));
    m_file = nullptr;
    std::remove(m_tempPath.c_str());
  }
  std::vector<uint8_t>().swap(m_data);
  m_stream = nullptr;
}

void WebRequest::FailLocally(WebResult kind, std::string error) {
  m_result = kind;
  m_error = std::move(error);
  if (m_file) {
    std::fclose(static_cast<FILE*>(m_file));
    m_file = nullptr;
    std::remove(m_tempPath.c_str());
  }
  if (m_operation) m_operation->SetDone();
}

void WebRequest::Finish(int curlCode) {
  CURL* easy = static_cast<CURL*>(m_easy);
  long status = 0;
  if (easy) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  m_status = status;
  const auto code = static_cast<CURLcode>(curlCode);
  if (m_aborted) {
    m_result = WebResult::ConnectionError;
    m_error = "Request aborted";
  } else if (m_fileFailed) {
    m_result = WebResult::DataProcessingError;
    m_error = "Cannot write file " + m_tempPath;
  } else if (m_streamStopped) {
    m_result = WebResult::DataProcessingError;
    m_error = "Download handler stopped the transfer";
  } else if (code == CURLE_OK) {
    if (m_status >= 400) {
      m_result = WebResult::ProtocolError;
      m_error = m_statusLine.empty() ? "HTTP/1.1 " + std::to_string(m_status) : m_statusLine;
    } else {
      m_result = WebResult::Success;
      m_error.clear();
    }
  } else {
    m_result = WebResult::ConnectionError;
    m_error = ErrorText(code);
  }
  if (m_file) {
    std::fclose(static_cast<FILE*>(m_file));
    m_file = nullptr;
    std::error_code ec;
    if (m_result == WebResult::Success && m_status == 200) {
      std::filesystem::rename(m_tempPath, m_downloadPath, ec);
      if (ec) {
        m_result = WebResult::DataProcessingError;
        m_error = "Cannot replace " + m_downloadPath + ": " + ec.message();
        std::filesystem::remove(m_tempPath, ec);
      }
    } else {
      std::filesystem::remove(m_tempPath, ec);  // a failed response never replaces the target
    }
  }
  if (m_operation) m_operation->SetDone();
}

}  // namespace engine
