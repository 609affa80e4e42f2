#pragma once
// Our bundle file: an index followed by the asset payloads, read through any
// seekable stream (the unscrambling stream sits under it). Little-endian:
//
//   0   8 bytes  "HBUNDLE1"
//   8   u32      entry count
//   12  u32      index size: bytes of the entry table that starts at 16
//   16  entries, sorted by path: u16 path length, path (UTF-8),
//                                u64 payload offset (from file start), u64 payload size
//   ... payloads
//
// The reader checks the index against the stream's size before trusting it.
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace assetpkg {

struct BundleEntry {
  std::string path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The bytes of a bundle holding `assets` (path, payload); paths must be
// well-formed addresses and unique. False with `error` otherwise.
bool WriteBundle(std::vector<std::pair<std::string, std::vector<uint8_t>>> assets, std::vector<uint8_t>* out,
                 std::string* error);

class BundleReader {
 public:
  // Reads and checks the index; the stream stays owned by the reader.
  bool Open(std::unique_ptr<std::istream> stream, std::string* error);
  bool IsOpen() const { return m_stream != nullptr; }
  void Close();

  const std::vector<BundleEntry>& Entries() const { return m_entries; }
  // The entry of `path`, or null.
  const BundleEntry* Find(std::string_view path) const;
  // The payload of `path`; false with `error` when it is not in the bundle or
  // the stream fails.
  bool Read(std::string_view path, std::vector<uint8_t>* bytes, std::string* error);

 private:
  std::unique_ptr<std::istream> m_stream;
  std::vector<BundleEntry> m_entries;
};

}  // namespace assetpkg
