/*
 * Assembles event-stream messages from raw bytes for a caller that polls. ReceiveData cuts the
 * bytes into lines, Line joins the data lines of one message, and a blank line moves the result to
 * the finished list. GetNewMessages hands that list over and resets the flag.
 */
#include "client/net/SSEDownloadHandler.h"

#include "client/net/SSEDecoder.h"

namespace hearth {
namespace {
bool Blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\f' && c != '\v') return false;
  return true;
}
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}
}  // namespace

bool SSEDownloadHandler::ReceiveData(const std::string& data, int64_t dataLength) {
  if (dataLength <= 0) return false;
  // A claimed length beyond the string is cut to its real size.
  size_t n = std::min(static_cast<size_t>(dataLength), data.size());
  return ReceiveData(reinterpret_cast<const uint8_t*>(data.data()), n);
}

bool SSEDownloadHandler::ReceiveData(const uint8_t* data, size_t dataLength) {
  if (!data || dataLength == 0) return false;
  const char* p = reinterpret_cast<const char*>(data);
  for (size_t i = 0; i < dataLength; ++i) {
    char c = p[i];
    // The flag outlives the call, so a CRLF split between two chunks still ends one line, not two.
    if (c == '\n' && m_skipLf) {
      m_skipLf = false;
      continue;
    }
    m_skipLf = c == '\r';
    if (c == '\r' || c == '\n') {
      Line(m_line);
      m_line.clear();
    } else {
      m_line.push_back(c);
    }
  }
  return true;
}

void SSEDownloadHandler::Line(std::string_view line) {
  if (line.starts_with("data: ")) {
    currentMessage.append(ValidUtf8(line.substr(6)));
    currentMessage.push_back('\n');
  } else if (line.starts_with("event: ") || line.starts_with("id: ")) {
    // Raises the flag without a finished message, so GetNewMessages may then return an empty list.
    hasNewData = true;
  } else if (Blank(line) && !currentMessage.empty()) {
    // Trimming drops the line feed added after the last data line: "a\nb\n" is stored as "a\nb".
    messages.emplace_back(Trim(currentMessage));
    currentMessage.clear();
    hasNewData = true;
  }
}

std::vector<std::string> SSEDownloadHandler::GetNewMessages() {
  if (!hasNewData) return {};
  std::vector<std::string> out;
  out.swap(messages);
  hasNewData = false;
  return out;
}

}  // namespace hearth
