#pragma once
// Incremental decoder of text/event-stream bodies. Bytes may arrive cut at
// any point; lines end with LF or CRLF, are trimmed of white space, and
// "event: ", "data: ", "id: ", "message: " set the fields (a later data line
// replaces an earlier one). A blank line completes an event, which is raised
// when its data is not empty; then all fields clear. Field state lives for
// the whole stream. Raised texts are valid UTF-8 (bad bytes become U+FFFD).
#include <functional>
#include <string>
#include <string_view>

namespace hearth {

// The fields of a raised event; the views last until the sink returns.
struct SSEEventView {
  std::string_view id, event, message, data;
};

struct SSEEvent {
  std::string id, event, message, data;
  static SSEEvent From(const SSEEventView& v) {
    return {std::string(v.id), std::string(v.event), std::string(v.message), std::string(v.data)};
  }
};

class SSEDecoder {
 public:
  using Sink = std::function<void(const SSEEventView&)>;
  explicit SSEDecoder(Sink sink = nullptr) : m_sink(std::move(sink)) {}
  // Fields may point into the decoder's own storage: not copied or moved.
  SSEDecoder(const SSEDecoder&) = delete;
  SSEDecoder& operator=(const SSEDecoder&) = delete;
  void SetSink(Sink sink) { m_sink = std::move(sink); }

  void Feed(const char* data, size_t size);
  void Feed(std::string_view text) { Feed(text.data(), text.size()); }
  // End of the stream: a last line without its line feed is processed too.
  void Finish();

  // Bytes held of a line not yet ended.
  size_t Pending() const { return m_carry.size(); }

 private:
  // A field points into the chunk being fed while it can, into its own
  // storage once the chunk is gone.
  struct Field {
    std::string_view view;
    std::string own;
    bool borrowed = false;
  };
  void Line(std::string_view line, bool ascii, bool borrow);
  void Set(Field& f, std::string_view value, bool ascii, bool borrow);
  void KeepBorrowed();

  Sink m_sink;
  std::string m_carry;
  Field m_id, m_event, m_message, m_data;
};

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

}  // namespace hearth
