#pragma once
// The position-keyed XOR that scrambles bundle files. Byte p of a file is XORed
// with m(p) = ((K[(p / 16) % 16] + p) mod 256) ^ K[p % 16] for a 16-entry key
// table K. The mask depends on p mod 256 only, so it is computed once per key
// into a table and applied 256 bytes at a time; applying it twice restores the
// bytes, and any range of a file can be (un)scrambled on its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace assetpkg {

class ScrambleMask {
 public:
  static constexpr size_t kKeySize = 16;

  // An invalid mask (Valid() false) unless `key` has exactly 16 entries.
  explicit ScrambleMask(std::span<const uint8_t> key);

  bool Valid() const { return m_valid; }
  // XORs `count` bytes at `data`, whose first byte sits at file position
  // `fileOffset`. Nothing happens for an invalid mask.
  void Apply(uint8_t* data, size_t count, uint64_t fileOffset) const;
  // The mask of one position, computed the slow way (reference for tests).
  static uint8_t MaskAt(std::span<const uint8_t> key, uint64_t position);

 private:
  bool m_valid = false;
  // Two periods back to back, so a run of up to 256 bytes starting anywhere in
  // the period reads one contiguous slice.
  alignas(64) std::array<uint8_t, 512> m_mask{};
};

}  // namespace assetpkg
