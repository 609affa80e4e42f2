// Saved data is never lost: writers killed at random points leave either the
// complete old or the complete new file; failed writes keep the old file;
// background reads and writes of one file never mix.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "client/data/CSharpLuaTable.h"
#include "client/data/FileHelper.h"
#include "client/data/SafeFile.h"
#include "client/data/tests/TableDump.h"
#include "client/data/tests/TestUtil.h"

namespace hearth {
namespace {

CSharpLuaTable::Ptr MakeSave(char mark, int entries) {
  auto t = std::make_shared<CSharpLuaTable>();
  for (int i = 0; i < entries; ++i) t->SetField("item" + std::to_string(i), std::string(20, mark) + std::to_string(i));
  auto bag = std::make_shared<CSharpLuaTable>();
  bag->SetField("mark", std::string(1, mark));
  t->SetTable("bag", bag);
  return t;
}

size_t Temporaries(const std::filesystem::path& dir) {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  return n;
}

class SavedData : public testing::DataTest {};

TEST_F(SavedData, KilledWritersLeaveTheCompleteOldOrNewFile) {
  safefile::JoinBackground();  // no other thread may hold a lock across fork()
  const std::string path = Path("save.lua");
  auto a = MakeSave('A', 1500), b = MakeSave('B', 1500);
  const std::string textA = a->FormatTextEx("Save", true), textB = b->FormatTextEx("Save", true);
  auto start = std::chrono::steady_clock::now();
  a->WriteToFileEx(path, "Save", true);
  // Kills spread over a few rewrites, however fast this machine writes.
  const auto oneWrite = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const unsigned spread = static_cast<unsigned>(oneWrite.count()) * 2 + 1000;
  std::mt19937 rng(1234);
  int sawA = 0, sawB = 0;
  for (int i = 0; i < 200; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (unsigned n = 0;; ++n) {
        try {
          const bool useA = n % 2 == 1;
          if (n % 3 == 0) {
            (useA ? a : b)->WriteToFileEx(path, "Save", true);
          } else if (!FileHelper::SafeWriteAllText(path, useA ? textA : textB)) {
            ::_exit(3);
          }
        } catch (...) {
          ::_exit(4);
        }
      }
    }
    ::usleep(rng() % spread);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
    const std::string now = testing::ReadFile(path);
    ASSERT_TRUE(now == textA || now == textB) << "kill " << i << " left " << now.size() << " bytes";
    (now == textA ? sawA : sawB)++;
  }
  // Kills land before, during and after complete rewrites.
  EXPECT_GT(sawB, 0);
  RecordProperty("sawA", sawA);
  RecordProperty("sawB", sawB);
  // Killed writers may leave their hidden temporaries, never a damaged save.
  auto t = CSharpLuaTable::ParseFromFileEx(path);
  EXPECT_EQ(t->FieldKeys().size(), 1500u);
}

TEST_F(SavedData, AFailedWriteKeepsThePreviousSave) {
  safefile::JoinBackground();
  const std::string path = Path("save.txt");
  ASSERT_TRUE(FileHelper::SafeWriteAllText(path, "old save"));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Any write past 4 bytes fails (EFBIG): the disk is "full".
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {4, 4};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    bool text = FileHelper::SafeWriteAllText(path, std::string(100, 'x'));
    bool bytes = FileHelper::SafeWriteAllBytes(path, std::string(100, 'y'));
    bool threw = false;
    try {
      MakeSave('C', 10)->WriteToFile(path);
    } catch (const std::runtime_error&) {
      threw = true;
    }
    ::_exit(!text && !bytes && threw ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::ReadFile(path), "old save");
  EXPECT_EQ(Temporaries(m_dir), 0u);
}

TEST_F(SavedData, BackgroundWritesAndReadsOfOneFileNeverMix) {
  const std::string path = Path("mixed.txt");
  auto a = MakeSave('A', 3000), b = MakeSave('B', 3000);
  const std::string dumpA = testing::Dump(*a), dumpB = testing::Dump(*b);
  a->WriteToFile(path);
  std::vector<std::shared_ptr<WriteResult>> writes;
  for (int i = 0; i < 30; ++i) {
    writes.push_back((i % 2 ? a : b)->WriteToFileAsync(path));
    auto read = (i % 3 == 0) ? CSharpLuaTable::ParseFromFile(path) : nullptr;
    if (read) {
      std::string d = testing::Dump(*read);
      EXPECT_TRUE(d == dumpA || d == dumpB) << "read " << i;
    }
    auto async = CSharpLuaTable::ParseFormFileAsync(path);
    ASSERT_TRUE(testing::WaitDone(async));
    std::string d = testing::Dump(*async->Obj());
    EXPECT_EQ(d, i % 2 ? dumpA : dumpB) << "a read started after write " << i << " sees that write";
  }
  for (auto& w : writes) {
    ASSERT_TRUE(testing::WaitDone(w));
    EXPECT_EQ(w->Error(), "");
  }
  EXPECT_EQ(Temporaries(m_dir), 0u);
}

}  // namespace
}  // namespace hearth
