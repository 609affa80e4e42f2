#pragma once
// Internal: the process's one libcurl multi handle (connection pool) with a
// shared DNS and TLS session cache, pumped each frame in FramePhase::Web.
#include <curl/curl.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class WebRequest;

class WebPump {
 public:
  static WebPump& Instance();
  CURLSH* share() const { return m_share; }
  bool Add(const std::shared_ptr<WebRequest>& request);
  // Takes the request out of the pool without finishing it.
  void Remove(WebRequest* request);
  // One non-blocking round: perform, then finish completed transfers.
  void Pump();
  // Drives the pool until `request` completes; other completions wait for the next frame.
  void DriveUntilDone(WebRequest* request);
  size_t InFlight() const { return m_inflight.size(); }

 private:
  WebPump();
  void Complete(CURL* easy, CURLcode code);

  CURLM* m_multi = nullptr;
  CURLSH* m_share = nullptr;
  std::unordered_map<CURL*, std::shared_ptr<WebRequest>> m_inflight;
  std::vector<std::pair<CURL*, CURLcode>> m_deferred, m_done;
};

}  // namespace engine
