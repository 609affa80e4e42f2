#pragma once
// GZipHelper: text to gzip bytes (RFC 1952, default deflate level) and back.
// Corrupt data throws std::runtime_error with a "[GZipHelper]" message.
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace hearth {

class GZipHelper {
 public:
  static std::string CompressString(std::string_view text);
  // Decoded as UTF-8 (invalid sequences become U+FFFD).
  static std::string DecompressString(std::string_view data);
  // Byte forms without the text step.
  static std::string Compress(std::string_view bytes, int level = 6);
  static std::string Decompress(std::string_view data);
  // Copies until the source is exhausted, through a 4096-byte buffer.
  static void CopyTo(std::istream& src, std::ostream& dest);
};

}  // namespace hearth
