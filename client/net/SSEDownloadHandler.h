#pragma once
// A download handler that scripts attach to a request of their own: collects
// the data lines of event-stream messages chunk by chunk. Lines may be cut
// between chunks; LF, CR and CRLF end lines; a blank (or white-space) line
// completes the message being assembled.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

class SSEDownloadHandler {
 public:
  // False for no data (which stops the transfer); otherwise true.
  bool ReceiveData(const uint8_t* data, size_t dataLength);
  bool ReceiveData(const std::string& data, int64_t dataLength);
  bool HasNewData() const { return hasNewData; }
  // The completed messages in arrival order, then none until new data.
  std::vector<std::string> GetNewMessages();

  std::vector<std::string> messages;
  std::string currentMessage;
  bool hasNewData = false;

 private:
  void Line(std::string_view line);
  std::string m_line;
  bool m_skipLf = false;
};

}  // namespace hearth
