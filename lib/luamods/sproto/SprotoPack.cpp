#include "lib/luamods/sproto/SprotoPack.h"

#include <cstring>

namespace luamods::sproto {

namespace {
// Groups with at least this many non-zero bytes extend a raw run: packing
// them would save at most two bytes and break the run.
constexpr int kRunExtend = 6;
constexpr int kMaxRun = 256;  // the count byte holds groups - 1
}  // namespace

size_t PackBound(size_t size) {
  size_t groups = (size + 7) / 8;
  // Worst case: a dense group opening a new run (two header bytes and eight
  // raw bytes) after every sparse one.
  return groups * 10;
}

size_t Pack(const uint8_t* in, size_t size, uint8_t* out) {
  uint8_t* o = out;
  uint8_t* runCount = nullptr;  // the count byte of the open raw run
  int runGroups = 0;
  for (size_t pos = 0; pos < size; pos += 8) {
    uint8_t g[8];
    size_t n = size - pos < 8 ? size - pos : 8;
    std::memcpy(g, in + pos, n);
    if (n < 8) std::memset(g + n, 0, 8 - n);
    uint8_t mask = 0;
    int nonzero = 0;
    for (int i = 0; i < 8; ++i) {
      if (g[i]) {
        mask |= uint8_t(1u << i);
        ++nonzero;
      }
    }
    if (nonzero == 8 || (runCount && nonzero >= kRunExtend)) {
      if (!runCount || runGroups == kMaxRun) {
        *o++ = 0xff;
        runCount = o++;
        runGroups = 0;
      }
      std::memcpy(o, g, 8);
      o += 8;
      *runCount = uint8_t(runGroups++);
      continue;
    }
    runCount = nullptr;
    *o++ = mask;
    for (int i = 0; i < 8; ++i) {
      if (g[i]) *o++ = g[i];
    }
  }
  return size_t(o - out);
}

long long Unpack(const uint8_t* in, size_t size, uint8_t* out, size_t cap) {
  const uint8_t* p = in;
  const uint8_t* end = in + size;
  size_t n = 0;
  while (p < end) {
    uint8_t mask = *p++;
    if (mask == 0xff) {
      if (p >= end) return -1;
      size_t bytes = (size_t(*p++) + 1) * 8;
      if (size_t(end - p) < bytes) return -1;
      if (n + bytes <= cap) std::memcpy(out + n, p, bytes);
      p += bytes;
      n += bytes;
      continue;
    }
    uint8_t g[8];
    for (int i = 0; i < 8; ++i) {
      if (mask & (1u << i)) {
        if (p >= end) return -1;
        g[i] = *p++;
      } else {
        g[i] = 0;
      }
    }
    if (n + 8 <= cap) std::memcpy(out + n, g, 8);
    n += 8;
  }
  return (long long)n;
}

}  // namespace luamods::sproto
