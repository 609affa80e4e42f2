// gzip and LZMA-alone: layout, round trips, the xz and gzip tools, bad data.
#include <random>

#include "client/data/GZipHelper.h"
#include "client/data/LZMASDK.h"
#include "client/data/tests/TestUtil.h"

namespace hearth {
namespace {
using testing::ReadFile;
using testing::Shell;
using testing::WriteFile;

// Builds n bytes of repeatable data from six short pieces, one of them two bytes that are not
// text. Taking rng() % 6 straight from the seeded generator gives the same bytes with every
// standard library. The loop may overshoot by part of a piece, which the resize cuts off; n of 0
// gives an empty string.
std::string Sample(size_t n, unsigned seed = 5) {
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(n);
  const char* words[] = {"gold ", "room ", "pet ", "{ [\"k\"] = 1, }\n", "\x01\xfe", "season "};
  while (s.size() < n) s += words[rng() % 6];
  s.resize(n);
  return s;
}

class Compression : public testing::DataTest {};

TEST_F(Compression, LzmaHeaderHoldsPropertiesDictionaryAndRealSize) {
  const std::string data = Sample(100000);
  const std::string packed = LZMASDK::Compress(data);
  ASSERT_GT(packed.size(), 13u);
  // The first byte packs three settings as (pb * 5 + lp) * 9 + lc. With lc 3, lp 0 and pb 2 that
  // is 10 * 9 + 3 = 93, or 0x5D, the same settings the xz call in the next test asks for.
  EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x5D);
  // The dictionary size is little-endian: 00 00 40 00 is 0x00400000, or 4 MiB. The explicit length
  // is needed because the literal begins with zero bytes.
  EXPECT_EQ(packed.substr(1, 4), std::string("\x00\x00\x40\x00", 4));
  uint64_t size = 0;
  // Bytes 5 to 12 hold the size with the low byte first, so the loop starts at the top byte and
  // shifts down to byte 5.
  for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(packed[5 + i]);
  EXPECT_EQ(size, data.size());
  EXPECT_EQ(LZMASDK::Decompress(packed), data);

  // Empty input still gets the whole 13-byte header, with a stated size of 0, and must come back
  // as an empty string rather than an error.
  const std::string empty = LZMASDK::Compress("");
  EXPECT_EQ(empty.substr(0, 13), std::string("\x5D\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00", 13));
  EXPECT_EQ(LZMASDK::Decompress(empty), "");
}

TEST_F(Compression, LzmaInteroperatesWithXz) {
  const std::string data = Sample(300000, 9);
  WriteFile(Path("data.bin"), data);
  LZMASDK::CompressFileLZMA(Path("data.bin"), Path("ours.lzma"));
  ASSERT_EQ(Shell("xz --format=lzma -dc " + Path("ours.lzma") + " > " + Path("by_xz.bin")), 0);
  EXPECT_EQ(ReadFile(Path("by_xz.bin")), data);

  // xz writes an unknown size and an end marker.
  ASSERT_EQ(Shell("xz --format=lzma --lzma1=lc=3,lp=0,pb=2,dict=4MiB,nice=32,mf=bt4 -c " + Path("data.bin") + " > " +
                Path("theirs.lzma")),
            0);
  LZMASDK::DecompressFileLZMA(Path("theirs.lzma"), Path("by_us.bin"));
  EXPECT_EQ(ReadFile(Path("by_us.bin")), data);

  // A stated size with the end marker after it is tolerated too.
  std::string theirs = ReadFile(Path("theirs.lzma"));
  // Writes the real size over the unknown one, low byte first: 300000 is 0x493E0, so bytes 5 to 7
  // become E0 93 04 and the other five become 0. The end marker stays in the stream.
  for (int i = 0; i < 8; ++i) theirs[5 + i] = static_cast<char>((uint64_t(data.size()) >> (8 * i)) & 0xFF);
  EXPECT_EQ(LZMASDK::Decompress(theirs), data);
}

TEST_F(Compression, LzmaStatedSizeIsHonouredAndLiesAreCaught) {
  const std::string data = Sample(5000);
  std::string packed = LZMASDK::Compress(data);
  std::string shorter = packed;
  // 5000 is 0x1388, stored as 88 13. Setting these two bytes to 100 and 0 states a size of 100, so
  // decoding must stop there although the stream holds more.
  shorter[5] = static_cast<char>(100);
  shorter[6] = 0;
  EXPECT_EQ(LZMASDK::Decompress(shorter), data.substr(0, 100));
  std::string longer = packed;
  // Only the second size byte changes, so the header now states 0x7F88, or 32648 bytes, where the
  // stream yields 5000.
  longer[6] = static_cast<char>(0x7F);  // claims far more than the stream holds
  EXPECT_THROW(LZMASDK::Decompress(longer), std::runtime_error);
  std::string huge = packed;
  huge[12] = 0x40;  // 2^62 bytes
  EXPECT_THROW(LZMASDK::Decompress(huge), std::runtime_error);
  std::string negative = packed;
  // Sets the top bit of the highest size byte, which makes the size negative when read as a signed
  // 64-bit number.
  negative[12] = static_cast<char>(0x80);
  EXPECT_THROW(LZMASDK::Decompress(negative), std::runtime_error);
}

TEST_F(Compression, LzmaBadInputThrowsAndLeavesNoOutputFile) {
  const std::string packed = LZMASDK::Compress(Sample(5000));
  std::string badProps = packed;
  // Valid property bytes stay below 9 * 5 * 5 = 225, so this is the first value out of range.
  badProps[0] = static_cast<char>(0xE1);  // 225: no such properties
  std::string lcLp = packed;
  lcLp[0] = static_cast<char>(4 * 9 + 4);  // lc 4 + lp 4
  std::string corrupt = packed;
  // Starts after the 13 header bytes, so the header stays valid and the error has to come from
  // decoding the stream itself.
  for (size_t i = 13; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  const std::string inputs[] = {"", "short", packed.substr(0, 13), packed.substr(0, packed.size() / 2), badProps, lcLp,
                                corrupt};
  // The inputs are mostly binary, so a failure message names the input by its size.
  for (auto& in : inputs) EXPECT_THROW(LZMASDK::Decompress(in), std::runtime_error) << in.size();

  WriteFile(Path("bad.lzma"), packed.substr(0, packed.size() / 2));
  EXPECT_THROW(LZMASDK::DecompressFileLZMA(Path("bad.lzma"), Path("out.bin")), std::runtime_error);
  // A stream that breaks off halfway must not leave a partly written output file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
  EXPECT_THROW(LZMASDK::CompressFileLZMA(Path("missing"), Path("out.bin")), std::runtime_error);
  EXPECT_THROW(LZMASDK::DecompressFileLZMA(m_dir.string(), Path("out.bin")), std::runtime_error);
}

TEST_F(Compression, ObfuscatedBytesAreShiftedByTheBuildSetting) {
  const std::string data = "\x00\x01\xfe\xff hello";
  const int32_t k = LZMASDK::OFFSET();
  EXPECT_EQ(LZMASDK::DecompressMemoryZMA(LZMASDK::CompressMemoryLZMA(data, true), true), data);
  EXPECT_EQ(LZMASDK::DecompressMemoryZMA(LZMASDK::CompressMemoryLZMA(data, true), false),
            LZMASDK::BitOperation(data, k));
  // Shifting wraps within a byte: 0xFF plus 1 becomes 0x00, and 0x00 plus 1 becomes 0x01. The
  // explicit length keeps the zero byte in the literal.
  EXPECT_EQ(LZMASDK::BitOperation(std::string("\xff\x00", 2), 1), std::string("\x00\x01", 2));
  EXPECT_EQ(LZMASDK::BitOperation(std::string(), 5), std::string());
  // No value stays no value, which callers can tell apart from the empty string above.
  EXPECT_EQ(LZMASDK::BitOperation(std::nullopt, 5), std::nullopt);
  LZMASDK::CompressMemoryLZMA(data, Path("m.lzma"), false);
  EXPECT_EQ(LZMASDK::Decompress(ReadFile(Path("m.lzma"))), data);
}

TEST_F(Compression, GzipInteroperatesWithTheGzipTool) {
  const std::string text = Sample(200000, 3);
  WriteFile(Path("ours.gz"), GZipHelper::Compress(text));
  ASSERT_EQ(Shell("gzip -dc " + Path("ours.gz") + " > " + Path("by_gzip.txt")), 0);
  EXPECT_EQ(ReadFile(Path("by_gzip.txt")), text);
  WriteFile(Path("t.txt"), text);
  ASSERT_EQ(Shell("gzip -6 -c " + Path("t.txt") + " > " + Path("theirs.gz")), 0);
  EXPECT_EQ(GZipHelper::Decompress(ReadFile(Path("theirs.gz"))), text);
  // Given two inputs, the gzip tool writes two complete members one after the other, so the reader
  // must go on after the first member's trailer.
  ASSERT_EQ(Shell("gzip -c " + Path("t.txt") + " " + Path("t.txt") + " > " + Path("two.gz")), 0);
  EXPECT_EQ(GZipHelper::Decompress(ReadFile(Path("two.gz"))), text + text);  // concatenated members
  EXPECT_EQ(GZipHelper::DecompressString(GZipHelper::CompressString("h\xC3\xA9")), "h\xC3\xA9");
  EXPECT_EQ(GZipHelper::DecompressString(GZipHelper::CompressString("")), "");
}

TEST_F(Compression, GzipGarbageThrows) {
  const std::string good = GZipHelper::Compress(Sample(10000));
  std::string flipped = good;
  // A gzip member ends with four CRC bytes and then four length bytes, so the sixth byte from the
  // end lies inside the CRC.
  flipped[flipped.size() - 6] ^= 0x40;  // the CRC no longer matches
  std::string body = good;
  body[20] ^= 0xFF;
  // The cut by four bytes removes just the length field, and the last input has bytes after the
  // member that do not start another one. Both must be refused, not only damage to the compressed
  // data.
  const std::string inputs[] = {"", "not gzip at all, really not", good.substr(0, good.size() - 4),
                                good.substr(0, 30), flipped, body, good + "tail"};
  for (auto& in : inputs) EXPECT_THROW(GZipHelper::Decompress(in), std::runtime_error) << in.size();
}

TEST(GZipCopy, CopiesTheWholeStream) {
  std::string data = Sample(10000);
  std::istringstream in(data);
  std::ostringstream out;
  GZipHelper::CopyTo(in, out);
  EXPECT_EQ(out.str(), data);
}

}  // namespace
}  // namespace hearth
