// The writer threads of the downloader: bytes land in order with the right
// digest while few chunks circulate, resumes hash the bytes already on disk,
// and failures are reported instead of lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "lib/assetpkg/DownloadWriters.h"

namespace assetpkg {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DownloadWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "hearth_writers_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Feeds `bytes` in uneven pieces, the way the stream handler does.
  void Feed(DownloadWriterPool& pool, DownloadSink& sink, DownloadChunk*& chunk, const std::string& bytes,
            std::mt19937& rng, std::set<DownloadChunk*>* seen = nullptr) {
    size_t at = 0;
    while (at < bytes.size()) {
      if (!chunk) {
        chunk = pool.Acquire();
        if (seen) seen->insert(chunk);
      }
      size_t n = std::min({bytes.size() - at, chunk->Space(), size_t{1} + rng() % 100000});
      std::memcpy(chunk->data.get() + chunk->size, bytes.data() + at, n);
      chunk->size += n;
      at += n;
      if (chunk->Space() == 0 || rng() % 4 == 0) {
        pool.Submit(sink, chunk);
        chunk = nullptr;
      }
    }
  }

  std::string dir;
};

TEST_F(DownloadWritersTest, FilesInterleavedLandInOrderWithTheirDigestUsingFewChunks) {
  constexpr int kFiles = 3;  // each holds the chunk it fills, one more circulates
  constexpr int kMaxChunks = 4;
  DownloadWriterPool pool(3, kMaxChunks);
  std::mt19937 rng(11);
  std::vector<std::string> bytes(kFiles);
  std::vector<std::unique_ptr<DownloadSink>> sinks;
  std::vector<DownloadChunk*> chunks(kFiles, nullptr);
  for (int i = 0; i < kFiles; ++i) {
    bytes[i].resize(1 + rng() % (3 * DownloadChunk::kCapacity));
    for (auto& b : bytes[i]) b = static_cast<char>(rng());
    auto sink = std::make_unique<DownloadSink>();
    sink->partPath = dir + "/f" + std::to_string(i) + ".part";
    sink->savePath = dir + "/f" + std::to_string(i);
    sink->dropJournal = true;
    sinks.push_back(std::move(sink));
  }
  // Round robin over the files, a slice of each at a time, as ten transfers do.
  std::set<DownloadChunk*> seen;
  std::vector<size_t> at(kFiles, 0);
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < kFiles; ++i) {
      if (at[i] >= bytes[i].size()) continue;
      size_t n = std::min(bytes[i].size() - at[i], size_t{1} + rng() % 200000);
      Feed(pool, *sinks[i], chunks[i], bytes[i].substr(at[i], n), rng, &seen);
      at[i] += n;
      more = true;
    }
  }
  for (int i = 0; i < kFiles; ++i) {
    pool.Submit(*sinks[i], chunks[i]);
    pool.Close(*sinks[i], false);
  }
  for (int i = 0; i < kFiles; ++i) {
    pool.Wait(*sinks[i]);
    ASSERT_TRUE(sinks[i]->Finished());
    EXPECT_FALSE(sinks[i]->Failed()) << sinks[i]->errorText;
    EXPECT_EQ(Sha256::Hex(sinks[i]->digest), Sha256::HexOf(bytes[i].data(), bytes[i].size())) << i;
    EXPECT_TRUE(ReadAll(sinks[i]->partPath) == bytes[i]) << i;
  }
  // The chunks are recycled: never more than the pool's limit, whatever the amount written.
  EXPECT_LE(seen.size(), size_t{kMaxChunks});
}

TEST_F(DownloadWritersTest, MoreFillersThanChunksDoNotWaitForever) {
  DownloadWriterPool pool(1, 2);
  std::vector<DownloadChunk*> held;
  for (int i = 0; i < 5; ++i) held.push_back(pool.Acquire());  // nothing is on its way back
  for (DownloadChunk* c : held) pool.Release(c);
  EXPECT_EQ(std::set<DownloadChunk*>(held.begin(), held.end()).size(), held.size());
}

TEST_F(DownloadWritersTest, ResumeHashesTheBytesOnDiskFirstAndWritesTheJournalBeforeTheBody) {
  const std::string head = "the head of the file, from an earlier run;";
  const std::string tail = " and the tail that the 206 answer brings";
  DownloadWriterPool pool(1, 2);
  DownloadSink sink;
  sink.savePath = dir + "/r.bundle";
  sink.partPath = DownloadJournal::PartPath(sink.savePath);
  std::ofstream(sink.partPath, std::ios::binary) << head;
  sink.append = true;
  sink.prefixBytes = static_cast<int64_t>(head.size());
  sink.journal = DownloadJournal{"r.bundle", 100, std::string(64, 'a'), "\"e1\""};
  std::mt19937 rng(3);
  DownloadChunk* chunk = nullptr;
  Feed(pool, sink, chunk, tail, rng);
  pool.Submit(sink, chunk);
  pool.Close(sink, false);
  pool.Wait(sink);
  EXPECT_FALSE(sink.Failed()) << sink.errorText;
  const std::string whole = head + tail;
  EXPECT_EQ(ReadAll(sink.partPath), whole);
  EXPECT_EQ(Sha256::Hex(sink.digest), Sha256::HexOf(whole.data(), whole.size()));
  auto journal = DownloadJournal::Read(sink.savePath);
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->validator, "\"e1\"");
}

TEST_F(DownloadWritersTest, FailuresAreReportedAndTheRestOfTheBytesDropped) {
  struct Case {
    const char* name;
    std::string partPath;
    int64_t prefixBytes;  // asks for more than the file has when > 0
    int errorNumber;
    const char* text;
    bool prefixUnreadable;
  };
  std::ofstream(dir + "/short.part") << "abc";
  const Case cases[] = {
      {"folder missing", dir + "/missing/x.part", 0, ENOENT, "cannot open", false},
      {"disk full", "/dev/full", 0, ENOSPC, "cannot write /dev/full", false},
      {"partial file shorter than its journal says", dir + "/short.part", 10, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.partPath == "/dev/full" && !fs::exists("/dev/full")) continue;
    DownloadWriterPool pool(2, 3);
    DownloadSink sink;
    sink.partPath = c.partPath;
    sink.savePath = dir + "/unused";
    sink.append = c.prefixBytes > 0;
    sink.prefixBytes = c.prefixBytes;
    std::mt19937 rng(5);
    DownloadChunk* chunk = nullptr;
    Feed(pool, sink, chunk, std::string(3 * DownloadChunk::kCapacity, 'z'), rng);
    pool.Submit(sink, chunk);
    pool.Close(sink, false);
    pool.Wait(sink);
    EXPECT_TRUE(sink.Failed());
    EXPECT_EQ(sink.errorNumber, c.errorNumber) << sink.errorText;
    EXPECT_NE(sink.errorText.find(c.text), std::string::npos) << sink.errorText;
    EXPECT_EQ(sink.prefixUnreadable, c.prefixUnreadable);
  }
}

TEST_F(DownloadWritersTest, AbandonedSinkKeepsEveryByteForAResume) {
  DownloadWriterPool pool(2, 3);
  DownloadSink sink;
  sink.partPath = dir + "/a.part";
  sink.savePath = dir + "/a";
  sink.dropJournal = true;
  std::string bytes(2 * DownloadChunk::kCapacity + 123, 'q');
  std::mt19937 rng(9);
  DownloadChunk* chunk = nullptr;
  Feed(pool, sink, chunk, bytes, rng);
  pool.Submit(sink, chunk);
  pool.Wait(sink);  // not closed: a stopped transfer
  EXPECT_TRUE(sink.Finished());
  EXPECT_FALSE(sink.Failed());
  EXPECT_EQ(ReadAll(sink.partPath).size(), bytes.size());
}

}  // namespace
}  // namespace assetpkg
