#include "client/assets/BundleStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "lib/assetpkg/Scramble.h"
#include "settings/BuildSettings.h"

namespace hearth {

// ---- BundleStreamBuf ----------------------------------------------------------

BundleStreamBuf::~BundleStreamBuf() { Close(); }

bool BundleStreamBuf::Open(const std::string& path, std::string* error) {
  Close();
  m_mask = &BundleStream::Mask();
  if (!m_mask->Valid()) {
    if (error) *error = "the bundle key table setting does not hold 16 byte values";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = path + " is not a regular file";
    return false;
  }
  m_fd = fd;
  m_size = static_cast<uint64_t>(st.st_size);
  m_next = 0;
  setg(m_buffer, m_buffer, m_buffer);
  return true;
}

void BundleStreamBuf::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_size = 0;
  m_next = 0;
  setg(m_buffer, m_buffer, m_buffer);
}

uint64_t BundleStreamBuf::Position() const { return m_next - static_cast<uint64_t>(egptr() - gptr()); }

size_t BundleStreamBuf::ReadAt(char* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(m_fd, dst + done, n - done, static_cast<off_t>(m_next + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  m_mask->Apply(reinterpret_cast<uint8_t*>(dst), done, m_next);
  m_next += done;
  return done;
}

BundleStreamBuf::int_type BundleStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (m_fd < 0) return traits_type::eof();
  size_t got = ReadAt(m_buffer, kBufferSize);
  setg(m_buffer, m_buffer, m_buffer + got);
  return got ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize BundleStreamBuf::xsgetn(char_type* s, std::streamsize n) {
  if (n <= 0) return 0;
  std::streamsize done = 0;
  std::streamsize buffered = std::min<std::streamsize>(n, egptr() - gptr());
  if (buffered > 0) {
    std::memcpy(s, gptr(), static_cast<size_t>(buffered));
    gbump(static_cast<int>(buffered));
    done = buffered;
  }
  if (done == n || m_fd < 0) return done;
  std::streamsize rest = n - done;
  if (rest >= static_cast<std::streamsize>(kBufferSize)) {
    // Large read: straight into the caller's memory.
    setg(m_buffer, m_buffer, m_buffer);
    return done + static_cast<std::streamsize>(ReadAt(s + done, static_cast<size_t>(rest)));
  }
  if (underflow() == traits_type::eof()) return done;
  std::streamsize more = std::min<std::streamsize>(rest, egptr() - gptr());
  std::memcpy(s + done, gptr(), static_cast<size_t>(more));
  gbump(static_cast<int>(more));
  return done + more;
}

BundleStreamBuf::pos_type BundleStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
  if (m_fd < 0 || !(which & std::ios_base::in)) return pos_type(off_type(-1));
  int64_t base = dir == std::ios_base::beg   ? 0
                 : dir == std::ios_base::cur ? static_cast<int64_t>(Position())
                                             : static_cast<int64_t>(m_size);
  int64_t target = base + off;
  if (target < 0) return pos_type(off_type(-1));
  if (dir == std::ios_base::cur && off == 0) return pos_type(target);  // tellg: keep the buffer
  // Inside the buffer: move the read pointer only.
  uint64_t bufferStart = m_next - static_cast<uint64_t>(egptr() - eback());
  if (static_cast<uint64_t>(target) >= bufferStart && static_cast<uint64_t>(target) <= m_next) {
    setg(eback(), eback() + (target - static_cast<int64_t>(bufferStart)), egptr());
    return pos_type(target);
  }
  setg(m_buffer, m_buffer, m_buffer);
  m_next = static_cast<uint64_t>(target);
  return pos_type(target);
}

BundleStreamBuf::pos_type BundleStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::streamsize BundleStreamBuf::showmanyc() {
  uint64_t at = Position();
  return at < m_size ? static_cast<std::streamsize>(m_size - at) : -1;
}

// ---- BundleStream -------------------------------------------------------------

BundleStream::BundleStream() : std::istream(&m_buf) { setstate(std::ios::failbit); }

BundleStream::BundleStream(const std::string& path) : std::istream(&m_buf) { Open(path); }

bool BundleStream::Open(const std::string& path, std::string* error) {
  m_openError.clear();
  if (!m_buf.Open(path, &m_openError)) {
    if (error) *error = m_openError;
    setstate(std::ios::failbit);
    return false;
  }
  clear();
  return true;
}

size_t BundleStream::Read(uint8_t* array, size_t offset, size_t count) {
  if (!IsOpen() || count == 0) return 0;
  clear();
  read(reinterpret_cast<char*>(array + offset), static_cast<std::streamsize>(count));
  size_t n = static_cast<size_t>(gcount());
  if (n < count) clear();  // end of file is not an error for this call
  return n;
}

std::span<const uint8_t> BundleStream::KeyBytes() {
  static const std::vector<uint8_t> key = [] {
    std::vector<uint8_t> k = settings::Bytes("bundle_key_table");
    if (k.size() != assetpkg::ScrambleMask::kKeySize) k.clear();
    return k;
  }();
  return key;
}

const assetpkg::ScrambleMask& BundleStream::Mask() {
  static const assetpkg::ScrambleMask mask(KeyBytes());
  return mask;
}

void BundleStream::Transform(uint8_t* data, size_t dataOffset, size_t count, uint64_t fileOffset) {
  Mask().Apply(data + dataOffset, count, fileOffset);
}

}  // namespace hearth
