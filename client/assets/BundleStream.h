#pragma once
// A read-only file stream that unscrambles bundle bytes as they are read. The
// scramble is a position-keyed XOR (lib/assetpkg/Scramble.h) with the 16-entry
// key table of the build setting "bundle_key_table", the same table the packer
// writes with, so the stream can seek anywhere and read in any order.
//
//   BundleStream s(path);
//   if (!s.IsOpen()) ...;
//   s.seekg(4096);
//   s.read(buf, 1024);        // plain bytes
//
// Reads go through a 16 KB block; reads of a block or more go straight into the
// caller's memory and are unscrambled there. No allocation after the
// stream is opened. One stream is used by one reader at a time.
#include <cstdint>
#include <istream>
#include <span>
#include <streambuf>
#include <string>

namespace assetpkg {
class ScrambleMask;
}

namespace hearth {

class BundleStreamBuf : public std::streambuf {
 public:
  // The stream's own block: one read of the file serves many 1024-byte reads.
  static constexpr size_t kBufferSize = 16 * 1024;

  BundleStreamBuf() = default;
  ~BundleStreamBuf() override;
  BundleStreamBuf(const BundleStreamBuf&) = delete;
  BundleStreamBuf& operator=(const BundleStreamBuf&) = delete;

  // False with `error` when the file cannot be opened for reading.
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  uint64_t FileSize() const { return m_size; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char_type* s, std::streamsize n) override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  std::streamsize showmanyc() override;

 private:
  // Reads up to `n` bytes at the file position m_next into `dst`, unscrambled.
  size_t ReadAt(char* dst, size_t n);
  uint64_t Position() const;

  int m_fd = -1;
  uint64_t m_size = 0;
  uint64_t m_next = 0;  // file position of the byte after the buffer's end
  const assetpkg::ScrambleMask* m_mask = nullptr;
  char m_buffer[kBufferSize];
};

class BundleStream : public std::istream {
 public:
  BundleStream();
  explicit BundleStream(const std::string& path);

  bool Open(const std::string& path, std::string* error = nullptr);
  bool IsOpen() const { return m_buf.IsOpen(); }
  const std::string& OpenError() const { return m_openError; }
  uint64_t Length() const { return m_buf.FileSize(); }

  // Reads up to `count` plain bytes into array[offset...]; the count read, 0 at
  // end of file (the buffer is then untouched).
  size_t Read(uint8_t* array, size_t offset, size_t count);

  // The 16-entry key table of the build settings, made once per process; empty
  // when the setting does not hold 16 byte values.
  static std::span<const uint8_t> KeyBytes();
  // Scrambles or unscrambles `count` bytes of `data` from `dataOffset`, whose
  // first byte sits at file position `fileOffset`. Its own inverse.
  static void Transform(uint8_t* data, size_t dataOffset, size_t count, uint64_t fileOffset);
  // The mask of KeyBytes(); invalid when the key table setting is bad.
  static const assetpkg::ScrambleMask& Mask();

 private:
  BundleStreamBuf m_buf;
  std::string m_openError;
};

}  // namespace hearth
