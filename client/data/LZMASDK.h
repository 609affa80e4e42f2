#pragma once
// LZMASDK: the LZMA-alone layout (13-byte header: properties 0x5D, 4 MiB
// dictionary, the real uncompressed size; then the stream without an end
// marker), for files and byte strings, with an optional byte shift by the
// build setting lzma_byte_shift. Bad data throws std::runtime_error with an
// "[LZMASDK]" message; output files are replaced atomically, so a failed
// decode leaves no partial file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hearth {

class LZMASDK {
 public:
  // The byte shift of obfuscated data (build setting, read once).
  static int32_t OFFSET();

  static void CompressFileLZMA(const std::string& inFile, const std::string& outFile);
  static void DecompressFileLZMA(const std::string& inFile, const std::string& outFile);
  static void CompressMemoryLZMA(std::string_view data, const std::string& outFile, bool obfuscateBytes);
  static std::string CompressMemoryLZMA(std::string_view data, bool obfuscateBytes);
  static std::string DecompressMemoryZMA(std::string_view data, bool obfuscateBytes);
  // Every byte plus `offset`, modulo 256; none for none.
  static std::optional<std::string> BitOperation(const std::optional<std::string>& src, int32_t offset);

  // Plain forms without the shift.
  static std::string Compress(std::string_view data);
  static std::string Decompress(std::string_view data);
};

}  // namespace hearth
