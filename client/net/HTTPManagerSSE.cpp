// Server-sent event streams of HTTPManager: a POST whose body bytes feed the
// stream's own decoder as they arrive; the polling routine raises the decoded
// events as script events on the main thread, 0.1 s apart.
#include <stdexcept>

#include "client/net/Crypto_private.h"
#include "client/net/HTTPManager.h"
#include "client/script/LuaManager.h"
#include "engine/core/Log.h"

namespace hearth {

// The key names the stream for CloseSSE and HasSSE, while the returned id names its script events.
// All checks throw before anything is created. A key stays taken until CloseSSE, even when the
// transfer has ended by itself.
std::string HTTPManager::NewConnetSSE(const std::string& key, const std::string& sseUrl,
                                      std::optional<Headers> headers, const std::string& bodyJson) {
  if (!headers) throw std::runtime_error("NewConnetSSE: headers must be given");
  if (m_sseWebHash.count(key)) throw std::runtime_error("NewConnetSSE: the key \"" + key + "\" is already open");
  if (headers->count("Accept") || headers->count("User-Agent"))
    throw std::runtime_error("NewConnetSSE: headers already hold Accept or User-Agent");
  (*headers)["Accept"] = "text/event-stream";
  (*headers)["User-Agent"] = "EventSource";
  auto stream = std::make_shared<Stream>();
  stream->request = engine::WebRequest::Post(sseUrl, Bytes(bodyJson.begin(), bodyJson.end()));
  for (const auto& [k, v] : *headers) stream->request->SetRequestHeader(k, v);
  if (!headers->count("Content-Type")) stream->request->SetRequestHeader("Content-Type", "application/json");
  // The handlers are held by objects inside the stream, so capturing the shared pointer would make
  // a cycle and the stream would never be freed.
  Stream* raw = stream.get();
  raw->decoder.SetSink([raw](const SSEEventView& e) { raw->pending.push_back(SSEEvent::From(e)); });
  raw->request->SetStreamHandler([raw](const uint8_t* p, size_t n) {
    raw->decoder.Feed(reinterpret_cast<const char*>(p), n);
    return true;
  });
  std::string id = netcrypto::NewGuidN();
  m_sseWebHash[key] = stream;
  Start(SSEPost(id, stream));
  return id;
}

// An unknown key is ignored. Erasing drops only the map's reference: the routine holds its own, so
// the stream lives until the routine sees the aborted request as done.
void HTTPManager::CloseSSE(const std::string& key) {
  auto it = m_sseWebHash.find(key);
  if (it == m_sseWebHash.end()) return;
  it->second->request->Abort();
  it->second->pending.clear();  // the script closed it: nothing more is raised
  m_sseWebHash.erase(it);
}

engine::Routine HTTPManager::SSEPost(std::string requestId, std::shared_ptr<Stream> stream) {
  auto dispatch = [&] {
    if (stream->pending.empty()) return;
    std::vector<SSEEvent> events;
    // Takes the batch out first, because a script handler may call CloseSSE, which clears pending
    // and would invalidate a loop running over it.
    events.swap(stream->pending);
    LuaManager* lua = LuaManager::Instance();
    for (const auto& e : events)
      if (lua) lua->DispathcLuaEvent(requestId, e.id, e.event, e.message, e.data);
  };
  stream->request->SendWebRequest();
  while (true) {
    if (stream->request->isDone()) {
      // Finish must precede the dispatch so that events it yields are still raised; a failed or
      // aborted transfer skips it.
      if (stream->request->result() == engine::WebResult::Success) stream->decoder.Finish();
      dispatch();  // what arrived with the close
      if (stream->request->result() != engine::WebResult::Success)
        engine::Log::Error("SSE failed: " + stream->request->error());
      // The handler points at the stream without owning it, so it is removed before the routine
      // gives up its reference.
      stream->request->SetStreamHandler(nullptr);
      co_return;
    }
    dispatch();
    co_await engine::WaitForSecondsRealtime{0.1f};
  }
}

}  // namespace hearth
