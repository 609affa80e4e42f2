// SHA-256 block function on the x86 SHA extensions, used when the processor
// has them (several times faster than the generic code, which matters when
// every downloaded byte is hashed). The state is kept in
// the usual eight words; the rounds work on it rearranged as ABEF / CDGH.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

namespace assetpkg::detail {

bool HasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = (b >> 29) & 1;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool sse41 = (c >> 19) & 1, ssse3 = (c >> 9) & 1;
  return sha && sse41 && ssse3;
}

namespace {
alignas(16) const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
}  // namespace

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksShaNi(uint32_t state[8], const uint8_t* data,
                                                                   size_t blocks) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // state words a..h -> ABEF and CDGH registers
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));  // a b c d
  __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));   // e f g h
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                                          // b a d c
  s1 = _mm_shuffle_epi32(s1, 0x1B);                                            // h g f e
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);                                    // a b e f
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);                                         // c d g h

  while (blocks--) {
    const __m128i save0 = s0, save1 = s1;
    __m128i w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
#pragma GCC unroll 16
    for (int r = 0; r < 16; ++r) {
      __m128i& cur = w[r & 3];
      if (r >= 4) {
        // w[r] = msg2(msg1(w[r-4], w[r-3]) + alignr(w[r-1], w[r-2]), w[r-1])
        __m128i t = _mm_sha256msg1_epu32(cur, w[(r + 1) & 3]);
        t = _mm_add_epi32(t, _mm_alignr_epi8(w[(r + 3) & 3], w[(r + 2) & 3], 4));
        cur = _mm_sha256msg2_epu32(t, w[(r + 3) & 3]);
      }
      __m128i m = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(&kK[4 * r])));
      s1 = _mm_sha256rnds2_epu32(s1, s0, m);
      s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(m, 0x0E));
    }
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
    data += 64;
  }
  // ABEF / CDGH -> a..h
  tmp = _mm_shuffle_epi32(s0, 0x1B);    // f e b a
  s1 = _mm_shuffle_epi32(s1, 0xB1);     // d c h g
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);  // f e h g -> after next: a b c d
  s1 = _mm_alignr_epi8(s1, tmp, 8);     // h g f e
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), s1);
}

}  // namespace assetpkg::detail
#else
namespace assetpkg::detail {
bool HasShaExtensions() { return false; }
void Sha256BlocksShaNi(uint32_t*, const uint8_t*, size_t) {}
}  // namespace assetpkg::detail
#endif
