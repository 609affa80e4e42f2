#include "lib/assetpkg/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace assetpkg {

namespace detail {
bool HasShaExtensions();
void Sha256BlocksShaNi(uint32_t state[8], const uint8_t* data, size_t blocks);
}  // namespace detail

namespace {
bool Accelerated() {
  static const bool yes = detail::HasShaExtensions();
  return yes;
}
constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
}  // namespace

Sha256::Sha256() : m_accel(Accelerated()) {
  if (!m_accel) m_ctx = EVP_MD_CTX_new();
  Reset();
}

Sha256::~Sha256() {
  if (m_ctx) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256::Reset() {
  if (!m_accel) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr);
    return;
  }
  std::memcpy(m_state, kInit, sizeof m_state);
  m_blockLen = 0;
  m_total = 0;
}

void Sha256::Update(const void* data, size_t size) {
  if (!size) return;
  if (!m_accel) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, size);
    return;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  m_total += size;
  if (m_blockLen) {
    size_t take = std::min(size, sizeof m_block - m_blockLen);
    std::memcpy(m_block + m_blockLen, p, take);
    m_blockLen += take;
    p += take;
    size -= take;
    if (m_blockLen < sizeof m_block) return;
    detail::Sha256BlocksShaNi(m_state, m_block, 1);
    m_blockLen = 0;
  }
  if (size >= 64) {
    detail::Sha256BlocksShaNi(m_state, p, size / 64);
    p += size & ~size_t{63};
    size &= 63;
  }
  if (size) {
    std::memcpy(m_block, p, size);
    m_blockLen = size;
  }
}

Sha256::Digest Sha256::Final() {
  Digest d{};
  if (!m_accel) {
    unsigned int n = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), d.data(), &n);
    Reset();
    return d;
  }
  const uint64_t bits = m_total * 8;
  uint8_t pad[128] = {0x80};
  size_t padLen = (m_blockLen < 56 ? 56 : 120) - m_blockLen;
  for (int i = 0; i < 8; ++i) pad[padLen + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(pad, padLen + 8);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) d[4 * i + j] = static_cast<uint8_t>(m_state[i] >> (24 - 8 * j));
  Reset();
  return d;
}

std::string Sha256::Hex(const Digest& digest) {
  static const char* kHex = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string Sha256::HexOf(const void* data, size_t size) {
  Sha256 h;
  h.Update(data, size);
  return Hex(h.Final());
}

bool Sha256::UpdateFromFile(Sha256& hash, const std::string& path, int64_t bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> buffer(1 << 16);
  int64_t left = bytes;
  while (left != 0) {
    size_t want = left < 0 ? buffer.size() : static_cast<size_t>(std::min<int64_t>(left, buffer.size()));
    size_t got = std::fread(buffer.data(), 1, want, f);
    if (got == 0) break;
    hash.Update(buffer.data(), got);
    if (left > 0) left -= static_cast<int64_t>(got);
  }
  bool ok = !std::ferror(f) && left <= 0;
  std::fclose(f);
  return ok;
}

bool Sha256::HexOfFile(const std::string& path, std::string* hex, std::string* error) {
  Sha256 h;
  if (!UpdateFromFile(h, path, -1)) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  *hex = Hex(h.Final());
  return true;
}

}  // namespace assetpkg
