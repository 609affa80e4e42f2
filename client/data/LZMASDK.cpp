/*
 * Encodes and decodes LZMA-alone data with liblzma's raw coder, writing and parsing the 13-byte
 * header by hand. Compress and Decompress set up a stream and hand it to Code, which runs it to
 * the end over a growing buffer and releases it. The file forms add a whole-file read and an
 * atomic write around them. The memory forms can also shift bytes by OFFSET, before compressing
 * and after decompressing, so both sides must use the same flag and setting.
 */
#include "client/data/LZMASDK.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "client/data/SafeFile.h"
#include "settings/BuildSettings.h"

namespace hearth {
namespace {
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("[LZMASDK] " + what); }

constexpr uint32_t kDictionary = 1u << 22;
// One properties byte, four bytes of dictionary size and eight bytes of uncompressed size.
constexpr size_t kHeader = 13;
constexpr uint64_t kMaxOutput = uint64_t(1) << 30;        // refuse to decode past 1 GiB
constexpr uint32_t kMaxDictionary = 256u << 20;           // larger dictionaries are capped to this

// Runs the coder over `in`; `exact` tells that `limit` is the stated size, so
// a stream that goes on past it is cut there.
std::string Code(lzma_stream& s, std::string_view in, std::string out, size_t produced, uint64_t limit,
                 bool exact = false) {
  // The stream must already be initialised; Code ends it on success and before each Fail.
  // `produced` counts bytes already in `out`, which are kept.
  s.next_in = reinterpret_cast<const uint8_t*>(in.data());
  s.avail_in = in.size();
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= limit) {
        lzma_end(&s);
        Fail("the data decodes past its stated size or 1 GiB");
      }
      // Doubles, but never past the limit: a stated size of 10000 from 100 bytes of input starts
      // at 4896, then grows to 9792 and 10000.
      out.resize(static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(out.size() * 2, 4096), limit)));
    }
    s.next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
    s.avail_out = out.size() - produced;
    // All input is supplied up front, so LZMA_FINISH is right from the first call and stays the
    // action on each later one.
    lzma_ret rc = lzma_code(&s, LZMA_FINISH);
    produced = out.size() - s.avail_out;
    // With a stated size, a full buffer is the end even if the coder has not said so; otherwise
    // the next round would fail at the limit.
    if (rc == LZMA_STREAM_END || (exact && produced == limit)) break;
    if (rc == LZMA_OK) continue;
    lzma_end(&s);
    if (rc == LZMA_BUF_ERROR) Fail("the LZMA data is truncated");
    if (rc == LZMA_MEM_ERROR) Fail("out of memory");
    if (rc == LZMA_OPTIONS_ERROR) Fail("unsupported LZMA properties");
    Fail("corrupt LZMA data");
  }
  lzma_end(&s);
  out.resize(produced);
  return out;
}

std::string ReadOrThrow(const std::string& path) {
  std::string error;
  auto bytes = safefile::ReadAll(path, &error);
  if (!bytes) Fail("cannot read " + path + ": " + error);
  return *bytes;
}

void WriteOrThrow(const std::string& path, std::string_view bytes) {
  std::string error;
  if (!safefile::WriteAtomic(path, bytes, &error)) Fail("cannot write " + path + ": " + error);
}

// Unsigned bytes wrap modulo 256, so the negated offset undoes a shift: with 5, byte 254 becomes
// 3, and -5 (masked to 251) turns 3 back into 254.
std::string Shift(std::string_view data, int32_t offset) {
  std::string out(data);
  auto k = static_cast<uint8_t>(offset & 0xFF);
  for (auto& c : out) c = static_cast<char>(static_cast<uint8_t>(c) + k);
  return out;
}
}  // namespace

// The static is set on the first call, so a later change of the setting has no effect in this
// process.
int32_t LZMASDK::OFFSET() {
  static const int32_t offset = static_cast<int32_t>(settings::Int("lzma_byte_shift", 0));
  return offset;
}

std::string LZMASDK::Compress(std::string_view data) {
  lzma_options_lzma opt;
  // The preset fills in the fields not set below; it returns true on failure.
  if (lzma_lzma_preset(&opt, 6)) Fail("preset failed");
  opt.dict_size = kDictionary;
  // lc, lp and pb must agree with the properties byte written into the header below, or the data
  // cannot be decoded.
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  opt.nice_len = 32;
  opt.mf = LZMA_MF_BT4;
  opt.mode = LZMA_MODE_NORMAL;
  opt.depth = 0;
  opt.ext_flags = 0;  // no end marker: the header carries the size
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) Fail("encoder init failed");
  // An estimate with room for the header: 1000 bytes of input give 1202. Code grows it if that is
  // too small.
  std::string out(kHeader + data.size() + data.size() / 8 + 64, '\0');
  // Packs (pb * 5 + lp) * 9 + lc, here 93, which is 0x5D.
  out[0] = static_cast<char>((2 * 5 + 0) * 9 + 3);
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<char>((kDictionary >> (8 * i)) & 0xFF);
  uint64_t size = data.size();
  // Low byte first: a size of 1000 is stored as E8 03 and six zero bytes.
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return Code(s, data, std::move(out), kHeader, UINT64_MAX);
}

std::string LZMASDK::Decompress(std::string_view data) {
  if (data.size() < kHeader) Fail("the data is shorter than the 13-byte header");
  const auto* h = reinterpret_cast<const uint8_t*>(data.data());
  unsigned d = h[0];
  // The largest valid value is 224, for lc 8, lp 4 and pb 4.
  if (d >= 9 * 5 * 5) Fail("bad properties byte");
  lzma_options_lzma opt{};
  // Undoes the packing: 93 gives lc 3, then 10 gives lp 0 and pb 2.
  opt.lc = d % 9;
  d /= 9;
  opt.lp = d % 5;
  opt.pb = d / 5;
  if (opt.lc + opt.lp > 4) Fail("unsupported properties (lc + lp above 4)");
  uint32_t dict = 0;
  for (int i = 3; i >= 0; --i) dict = dict << 8 | h[1 + i];
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = size << 8 | h[5 + i];
  const bool known = size != UINT64_MAX;  // -1: unknown size, the stream ends with a marker
  if (known && size > kMaxOutput) Fail("the stated size " + std::to_string(size) + " is above 1 GiB");
  // No match reaches further back than the output is long, so the dictionary
  // never needs to be larger than the output.
  uint64_t needed = known ? std::max<uint64_t>(size, 4096) : kMaxDictionary;
  // A 4 MiB dictionary with a stated size of 1000 comes down to 4096, which saves decoder memory.
  opt.dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(std::min<uint64_t>(dict, needed), 4096, kMaxDictionary));
  opt.preset_dict = nullptr;
  // With a stated size the decoder stops there, whatever follows (an end
  // marker included); without one the stream must end with its marker.
  opt.ext_flags = 0;
  lzma_set_ext_size(opt, known ? size : UINT64_MAX);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  lzma_ret rc = lzma_raw_decoder(&s, filters);
  if (rc != LZMA_OK) Fail(rc == LZMA_OPTIONS_ERROR ? "unsupported LZMA properties" : "decoder init failed");
  // Tied to the input length, so a short input that states a huge size does not allocate all of it
  // up front.
  size_t initial = known ? static_cast<size_t>(std::min<uint64_t>(size, data.size() * 8 + 4096)) : data.size() * 4;
  std::string out(initial, '\0');
  // An empty result must return here: Code would find the buffer full at a limit of zero and fail.
  if (known && size == 0) {
    lzma_end(&s);
    return {};
  }
  return Code(s, data.substr(kHeader), std::move(out), 0, known ? size : kMaxOutput, known);
}

void LZMASDK::CompressFileLZMA(const std::string& inFile, const std::string& outFile) {
  // Reading and coding finish before the write starts, so a failure in either leaves `outFile`
  // untouched.
  WriteOrThrow(outFile, Compress(ReadOrThrow(inFile)));
}

void LZMASDK::DecompressFileLZMA(const std::string& inFile, const std::string& outFile) {
  WriteOrThrow(outFile, Decompress(ReadOrThrow(inFile)));
}

void LZMASDK::CompressMemoryLZMA(std::string_view data, const std::string& outFile, bool obfuscateBytes) {
  WriteOrThrow(outFile, CompressMemoryLZMA(data, obfuscateBytes));
}

std::string LZMASDK::CompressMemoryLZMA(std::string_view data, bool obfuscateBytes) {
  return obfuscateBytes ? Compress(Shift(data, OFFSET())) : Compress(data);
}

std::string LZMASDK::DecompressMemoryZMA(std::string_view data, bool obfuscateBytes) {
  std::string out = Decompress(data);
  return obfuscateBytes ? Shift(out, -OFFSET()) : out;
}

std::optional<std::string> LZMASDK::BitOperation(const std::optional<std::string>& src, int32_t offset) {
  // None stays none and empty stays empty, so callers can tell them apart.
  if (!src) return std::nullopt;
  if (src->empty()) return src;
  return Shift(*src, offset);
}

}  // namespace hearth
