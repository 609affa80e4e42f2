/*
 * Turns bytes into gzip data and back with zlib, entirely in memory, and copies streams.
 * Compression is a single deflate call into a buffer sized for the worst case, while decompression
 * loops over a growing buffer with a 1 GiB ceiling. The string forms wrap the byte forms, and only
 * the decoding one alters the result, by passing it through SanitizeUtf8.
 */
#include "client/data/GZipHelper.h"

#include <zlib.h>

#include <stdexcept>

#include "client/data/TextRules.h"

namespace hearth {
namespace {
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("[GZipHelper] " + what); }
constexpr size_t kMaxOutput = size_t(1) << 30;  // refuse to inflate past 1 GiB
}  // namespace

std::string GZipHelper::Compress(std::string_view bytes, int level) {
  z_stream z{};
  // 15 selects the 32 KiB window and the added 16 asks zlib for a gzip header and trailer instead
  // of the zlib ones.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflate init failed");
  std::string out;
  // deflateBound needs the initialised stream; room for the worst case lets one Z_FINISH call
  // complete.
  out.resize(deflateBound(&z, static_cast<uLong>(bytes.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("deflate failed");
  out.resize(written);
  return out;
}

std::string GZipHelper::Decompress(std::string_view data) {
  // 18 bytes is the smallest gzip frame: a 10-byte header plus an 8-byte trailer.
  if (data.size() < 18 || static_cast<unsigned char>(data[0]) != 0x1F || static_cast<unsigned char>(data[1]) != 0x8B)
    Fail("the data is not gzip");
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) Fail("inflate init failed");
  std::string out;
  // First guess is four times the input, kept between 4096 bytes and 64 MiB: 100 bytes get 4096,
  // 10000 get 40000.
  out.resize(std::min<size_t>(std::max<size_t>(data.size() * 4, 4096), 64 << 20));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= kMaxOutput) {
        inflateEnd(&z);
        Fail("the data inflates past 1 GiB");
      }
      out.resize(std::min(out.size() * 2, kMaxOutput));
    }
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(out.size() - produced);
    int rc = inflate(&z, Z_NO_FLUSH);
    // Counted from the buffer rather than z.total_out, which inflateReset sets back to zero
    // between members.
    produced = out.size() - z.avail_out;
    if (rc == Z_STREAM_END) {
      // Concatenated members (as gzip itself writes them) continue the data.
      if (z.avail_in >= 2 && z.next_in[0] == 0x1F && z.next_in[1] == 0x8B) {
        inflateReset(&z);
        continue;
      }
      bool trailing = z.avail_in != 0;
      inflateEnd(&z);
      if (trailing) Fail("trailing bytes after the gzip data");
      break;
    }
    // Output space was available before the call, so no progress means the input ran out before
    // the end of the stream.
    if (rc == Z_BUF_ERROR && (z.avail_in == 0 || z.avail_out != 0)) {
      inflateEnd(&z);
      Fail("the gzip data is truncated");
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string msg = z.msg ? z.msg : "corrupt data";
      inflateEnd(&z);
      Fail("corrupt gzip data: " + msg);
    }
  }
  out.resize(produced);
  return out;
}

std::string GZipHelper::CompressString(std::string_view text) { return Compress(text); }

std::string GZipHelper::DecompressString(std::string_view data) { return textrules::SanitizeUtf8(Decompress(data)); }

void GZipHelper::CopyTo(std::istream& src, std::ostream& dest) {
  char buf[4096];
  while (src) {
    src.read(buf, sizeof buf);
    // The last read is usually short and sets the fail bit, yet its bytes still count: 10000 bytes
    // go out as 4096, 4096 and 1808.
    if (src.gcount() > 0) dest.write(buf, src.gcount());
  }
}

}  // namespace hearth
