#include "lib/assetpkg/Scramble.h"

#include <algorithm>
#include <cstring>

namespace assetpkg {

ScrambleMask::ScrambleMask(std::span<const uint8_t> key) {
  if (key.size() != kKeySize) return;
  for (size_t p = 0; p < m_mask.size(); ++p) m_mask[p] = MaskAt(key, p);
  m_valid = true;
}

uint8_t ScrambleMask::MaskAt(std::span<const uint8_t> key, uint64_t position) {
  const uint64_t length = key.size();
  if (length == 0) return 0;
  uint8_t a = key[(position / length) % length];
  uint8_t b = key[position % length];
  return static_cast<uint8_t>(static_cast<uint8_t>(a + position) ^ b);
}

void ScrambleMask::Apply(uint8_t* data, size_t count, uint64_t fileOffset) const {
  if (!m_valid) return;
  // 16 bytes at a time through vector registers (unaligned loads and stores
  // by memcpy), then the tail byte by byte.
  typedef uint8_t Lane __attribute__((vector_size(16)));
  const uint8_t* const mask = m_mask.data() + (fileOffset & 255);
  while (count > 0) {
    size_t run = std::min<size_t>(count, 256);
    size_t i = 0;
    for (; i + 16 <= run; i += 16) {
      Lane d, m;
      std::memcpy(&d, data + i, 16);
      std::memcpy(&m, mask + i, 16);
      d ^= m;
      std::memcpy(data + i, &d, 16);
    }
    for (; i < run; ++i) data[i] ^= mask[i];
    data += run;
    count -= run;
  }
}

}  // namespace assetpkg
