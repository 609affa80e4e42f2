// Event-stream decoders: any bytes in any chunking give the same events as
// one feed, every raised field is valid UTF-8 without line breaks, and the
// script download handler never fails on data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/net/SSEDecoder.h"
#include "client/net/SSEDownloadHandler.h"

namespace {
std::vector<hearth::SSEEvent> Run(const char* p, size_t n, size_t step) {
  std::vector<hearth::SSEEvent> out;
  hearth::SSEDecoder d([&](const hearth::SSEEventView& e) { out.push_back(hearth::SSEEvent::From(e)); });
  for (size_t i = 0; i < n; i += step) d.Feed(p + i, std::min(step, n - i));
  d.Finish();
  return out;
}
void Check(const std::string& s) {
  if (!hearth::IsValidUtf8(s) || s.find('\n') != std::string::npos) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = 1 + data[0] % 17;
  const char* p = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  auto whole = Run(p, n, n ? n : 1);
  auto cut = Run(p, n, step);
  if (whole.size() != cut.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].data != cut[i].data || whole[i].event != cut[i].event || whole[i].id != cut[i].id ||
        whole[i].message != cut[i].message || whole[i].data.empty())
      std::abort();
    Check(whole[i].data);
    Check(whole[i].event);
    Check(whole[i].id);
    Check(whole[i].message);
  }
  hearth::SSEDownloadHandler h;
  for (size_t i = 0; i < n; i += step)
    if (!h.ReceiveData(data + 1 + i, std::min(step, n - i))) std::abort();
  (void)h.GetNewMessages();
  return 0;
}
