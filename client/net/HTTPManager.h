#pragma once
// The one HTTP client of the game. Asynchronous requests run as routines on
// the MonoUtils host and end in exactly one script event whose first value is
// the request id; synchronous requests block for at most their timeout (a
// default limit when none is given). Event streams: HTTPManagerSSE.cpp.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/net/SSEDecoder.h"
#include "client/script/Singleton.h"
#include "engine/core/Routines.h"
#include "engine/web/WebRequest.h"

namespace hearth {

class HTTPManager : public Singleton<HTTPManager> {
 public:
  using Request = std::shared_ptr<engine::WebRequest>;
  using Headers = std::map<std::string, std::string>;
  using Form = nlohmann::ordered_json;
  using Bytes = std::vector<uint8_t>;
  // A request body: none, a map form, a text, or bytes.
  using Body = std::variant<std::monostate, Form, std::string, Bytes>;
  using HTTPResult = std::function<void(Request result)>;
  using HTTPProgress = std::function<void(float progress, uint64_t compBytes, uint64_t totalBytes)>;

  // Bound on the wait of synchronous requests given no timeout (seconds).
  static int SyncDefaultTimeout();
  // Replaces the setting "http_sync_default_timeout" (tools and tests); 0 restores it.
  static void SetSyncDefaultTimeout(int seconds);
  // "Basic " + Base64 of the debug download credential; empty outside debug builds' settings.
  static const std::string& QUONVALE_PASS();

  std::string Server_SendHttpRequestAsync(const std::string& url, const std::string& method,
                                          std::optional<Headers> headers, Body form, Bytes bytes, int timeout = 0,
                                          int maxRetries = -1);
  std::string Lua_SendHttpRequestAsync(const std::string& url, const std::string& method,
                                       std::optional<Headers> headers, std::optional<Form> form, int timeout = 0);
  std::optional<std::string> Lua_SendHttpRequest(const std::string& url, const std::string& method,
                                                 std::optional<Headers> headers, std::optional<Form> form,
                                                 int timeout = 0);
  int64_t Lua_GetHttpHeadTime(const std::string& url);
  void DownloadFile(const std::string& _url, const std::string& _fullName, HTTPResult _cb = nullptr, int timeout = 1);
  void UploadLocalRecord(const std::string& _url, const std::string& _fileName, const std::string& cmd);
  void DownloadLocalRecord(const std::string& _url, const std::string& _fileName, const std::string& cmd);

  // The retrying routine: the callback sees the final attempt, or none when
  // the first attempt could not be built.
  engine::Routine SendHttpRequestAsync(std::string url, std::string method, std::optional<Headers> headers, Body form,
                                       HTTPResult cb, int timeout = 0, int maxRetries = -1);
  Request SendHttpRequest(const std::string& url, const std::string& method, std::optional<Headers> headers,
                          std::optional<Form> form, int timeout = 0);
  // Unsent requests; none (with an error line) for a failed guard. The
  // envelope is built from copies: the caller's maps stay as they were.
  Request SendGet(const std::string& _url, const std::optional<Headers>& _headers, const Body& _form);
  Request SendPost(const std::string& _url, const std::optional<Headers>& _headers, const Body& _form);
  Request SendHead(const std::string& _url);

  static std::string BuildQueryParams(const Form& parameters);
  static std::string EncodeParams(const Form& _params);
  // The AES-decrypted JSON body, or none (logged) when the request failed.
  static std::optional<nlohmann::ordered_json> DecodeResult(const Request& uwr);
  // Milliseconds since 1970 of an HTTP date (RFC 1123, RFC 850, asctime); 0 when unreadable.
  static int64_t ParseHttpDate(const std::string& text);
  static bool Succeeded(const engine::WebRequest& r);

  // Event streams.
  std::string NewConnetSSE(const std::string& key, const std::string& sseUrl, std::optional<Headers> headers,
                           const std::string& bodyJson);
  void CloseSSE(const std::string& key);
  bool HasSSE(const std::string& key) const { return m_sseWebHash.count(key) > 0; }

 private:
  friend class Singleton<HTTPManager>;
  HTTPManager() = default;

  struct Stream {
    Request request;
    SSEDecoder decoder;
    std::vector<SSEEvent> pending;
    // The transfer ends with its stream, so its handler never outlives the decoder.
    ~Stream() {
      if (request) request->Dispose();
    }
  };

  Request Build(const std::string& url, const std::string& method, const std::optional<Headers>& headers,
                const Body& form);
  engine::Routine DownloadRoutine(std::string url, std::string fullName, HTTPResult cb, HTTPProgress progress,
                                  int timeout);
  engine::Routine UploadFile(std::string url, Bytes buffer, std::string fileName, HTTPResult cb,
                             HTTPProgress progress);
  engine::Routine SSEPost(std::string requestId, std::shared_ptr<Stream> stream);
  static void Start(engine::Routine routine);

  std::map<std::string, std::shared_ptr<Stream>> m_sseWebHash;
};

// Debug-log helpers: headers and forms with secret values written as ***.
std::string MaskedHeadersJson(const HTTPManager::Headers& headers);
HTTPManager::Form MaskedForm(const HTTPManager::Form& form);

}  // namespace hearth
