// The incremental SHA-256 against known digests and against the crypto
// library's one-shot hash, for every way of feeding the bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/Manifest.h"
#include "lib/assetpkg/Sha256.h"

namespace assetpkg {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256::HexOf("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::HexOf("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const char* two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(Sha256::HexOf(two, 56), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, IncrementalEqualsOneShotForEverySizeAndSplit) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(70000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  Sha256 h;
  for (size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 65537, 70000}) {
    const std::string want = Sha256Hex(std::span<const uint8_t>(data.data(), size));
    EXPECT_EQ(Sha256::HexOf(data.data(), size), want) << size;
    // Uneven pieces, the way network reads arrive.
    size_t at = 0;
    while (at < size) {
      size_t n = std::min<size_t>(size - at, 1 + rng() % 3000);
      h.Update(data.data() + at, n);
      at += n;
    }
    EXPECT_EQ(Sha256::Hex(h.Final()), want) << size;  // Final also resets
  }
}

TEST(DownloadJournal, RoundTripMatchesAndAtomicReplace) {
  const std::string dir = ::testing::TempDir() + "hearth_journal_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string save = dir + "/a.bundle";
  EXPECT_FALSE(DownloadJournal::Read(save).has_value());
  DownloadJournal j{"a.bundle", 10, std::string(64, 'a'), "\"etag\""};
  std::string error;
  ASSERT_TRUE(j.Write(save, &error)) << error;
  EXPECT_FALSE(std::filesystem::exists(DownloadJournal::JournalPath(save) + ".tmp"));
  auto back = DownloadJournal::Read(save);
  ASSERT_TRUE(back.has_value());
  struct Case {
    const char* name;
    int64_t size;
    std::string sha;
    bool matches;
  };
  for (const Case& c :
       {Case{"a.bundle", 10, std::string(64, 'a'), true}, Case{"b.bundle", 10, std::string(64, 'a'), false},
        Case{"a.bundle", 11, std::string(64, 'a'), false}, Case{"a.bundle", 10, std::string(64, 'b'), false}})
    EXPECT_EQ(back->Matches(c.name, c.size, c.sha), c.matches) << c.name << " " << c.size;
  DownloadJournal noValidator = j;
  noValidator.validator.clear();
  EXPECT_FALSE(noValidator.Matches("a.bundle", 10, std::string(64, 'a')));  // nothing to ask If-Range with

  std::ofstream(DownloadJournal::JournalPath(save)) << "{ broken";
  EXPECT_FALSE(DownloadJournal::Read(save).has_value());
  std::ofstream(DownloadJournal::PartPath(save)) << "part";
  DownloadJournal::Drop(save);
  EXPECT_FALSE(std::filesystem::exists(DownloadJournal::PartPath(save)));
  EXPECT_FALSE(std::filesystem::exists(DownloadJournal::JournalPath(save)));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace assetpkg
