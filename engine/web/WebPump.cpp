#include "engine/web/WebPump.h"

#include "engine/core/Engine.h"
#include "engine/web/WebRequest.h"

namespace engine {

WebPump& WebPump::Instance() {
  static WebPump* pump = new WebPump();  // lives for the process: transfers may end at exit
  return *pump;
}

WebPump::WebPump() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  m_multi = curl_multi_init();
  curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, 32L);
  m_share = curl_share_init();
  curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  m_done.reserve(64);
  m_deferred.reserve(16);
  Engine::Instance().AddFrameHook(FramePhase::Web, [this] { Pump(); });
}

bool WebPump::Add(const std::shared_ptr<WebRequest>& request) {
  CURL* easy = static_cast<CURL*>(request->m_easy);
  if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) return false;
  m_inflight.emplace(easy, request);
  return true;
}

void WebPump::Remove(WebRequest* request) {
  CURL* easy = static_cast<CURL*>(request->m_easy);
  auto it = m_inflight.find(easy);
  if (it == m_inflight.end()) return;
  curl_multi_remove_handle(m_multi, easy);
  for (auto& d : m_deferred)
    if (d.first == easy) d.first = nullptr;
  std::shared_ptr<WebRequest> keep = std::move(it->second);  // the caller holds it
  m_inflight.erase(it);
}

void WebPump::Complete(CURL* easy, CURLcode code) {
  auto it = m_inflight.find(easy);
  if (it == m_inflight.end()) return;
  std::shared_ptr<WebRequest> request = std::move(it->second);
  m_inflight.erase(it);
  curl_multi_remove_handle(m_multi, easy);
  request->Finish(code);
}

void WebPump::Pump() {
  if (!m_deferred.empty()) {
    m_done.swap(m_deferred);
    m_deferred.clear();
    for (auto [easy, code] : m_done)
      if (easy) Complete(easy, code);
    m_done.clear();
  }
  if (m_inflight.empty()) return;
  int running = 0;
  curl_multi_perform(m_multi, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m_multi, &left))
    if (msg->msg == CURLMSG_DONE) m_done.emplace_back(msg->easy_handle, msg->data.result);
  // Completion callbacks may start or abort requests: finish after reading.
  for (size_t i = 0; i < m_done.size(); ++i) Complete(m_done[i].first, m_done[i].second);
  m_done.clear();
}

void WebPump::DriveUntilDone(WebRequest* request) {
  CURL* mine = static_cast<CURL*>(request->m_easy);
  while (m_inflight.count(mine)) {
    int running = 0;
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      if (msg->easy_handle == mine)
        Complete(mine, msg->data.result);
      else
        m_deferred.emplace_back(msg->easy_handle, msg->data.result);
    }
    if (m_inflight.count(mine)) curl_multi_poll(m_multi, nullptr, 0, 50, nullptr);
  }
}

}  // namespace engine
