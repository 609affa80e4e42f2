#pragma once
// Incremental SHA-256 (bundle checks of downloaded and cached files). Uses
// the processor's SHA instructions where it has them, else the crypto library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace assetpkg {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Reset();
  void Update(const void* data, size_t size);
  Digest Final();

  static std::string Hex(const Digest& digest);
  static std::string HexOf(const void* data, size_t size);
  // Hash of a whole file; false with `error` when it cannot be read.
  static bool HexOfFile(const std::string& path, std::string* hex, std::string* error);
  // Reads and hashes the first `bytes` of a file into `hash`; false when the
  // file is shorter or unreadable.
  static bool UpdateFromFile(Sha256& hash, const std::string& path, int64_t bytes);

 private:
  void* m_ctx = nullptr;  // crypto library context, without SHA instructions
  bool m_accel = false;
  uint32_t m_state[8] = {};
  uint8_t m_block[64] = {};
  size_t m_blockLen = 0;
  uint64_t m_total = 0;
};

}  // namespace assetpkg
