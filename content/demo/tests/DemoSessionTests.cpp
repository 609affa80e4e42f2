// The demo played end to end by the real client: start-up chain, the Main
// script's lifecycle, login through the SDK simulator, the room and the list,
// one restart of the script world and a clean exit; the saved progress is
// written, read back after the restart and kept for the next launch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/data/CSharpLuaTable.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
};

const std::string kSource = HEARTH_SOURCE_DIR;

Outcome Play(const fs::path& writable, const std::string& extra = "") {
  const std::string cmd = std::string(HEARTH_BINARY) + " --data " + HEARTH_DEMO_DATA + " --builtin " + kSource +
                          "/content/builtin --writable " + writable.string() + " --input " + kSource +
                          "/content/demo/session.json --screen 270x480 " + extra + " 2>&1";
  Outcome r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int s = pclose(p);
  r.status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
  return r;
}

// Each expected line must appear after the one before it.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    const size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: \"" << line << "\"\n--- output ---\n" << out;
    at = found + line.size();
  }
}

std::string Field(const fs::path& file, const char* key) {
  auto t = hearth::CSharpLuaTable::ParseFromFile(file.string());
  if (!t) return "<no file>";
  return t->GetField(key).value_or("<none>");
}

class DemoSession : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("hearth-demo-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Skips when this build's client has no update flow to start the scripts.
  Outcome PlayOrSkip(const std::string& extra = "") {
    Outcome r = Play(m_dir, extra);
    if (r.out.find("no update flow in this build") != std::string::npos) {
      m_skipped = true;
    }
    return r;
  }
  fs::path Progress() const { return m_dir / "DemoProgress.txt"; }

  fs::path m_dir;
  bool m_skipped = false;
};

TEST_F(DemoSession, PlaysTheSessionWithOneRestartAndQuitsCleanly) {
  Outcome r = PlayOrSkip();
  if (m_skipped) GTEST_SKIP() << "this client build has no update flow yet";
  EXPECT_EQ(r.status, 0) << r.out;
  ExpectInOrder(r.out, {
                           "[Demo] Awake",
                           "[Demo] no saved progress yet: a first launch",
                           "[Demo] Init: package version",
                           "launch 1, restarts 0",
                           "[Demo] view opened: LoginView",
                           "[Demo] logged in as",
                           "[Demo] view opened: RoomView",
                           "[Demo] view opened: ListView",
                           "[Demo] typewriter line done",
                           "[Demo] restarting the game (restart 1)",
                           // The script world comes back and reads what it saved.
                           "[Demo] Awake",
                           "[Demo] progress read back from DemoProgress.txt: launches 1, restarts 1, logins 1",
                           "[Demo] Init: package version",
                           "[Demo] view opened: LoginView",
                           "[Demo] view opened: ListView",
                           "[Demo] pilot: second round done",
                           "[Demo] quitting",
                           "[Demo] Quit after",
                       });
  // The pilot starts with each script world (before or after the texts arrive).
  const size_t restart = r.out.find("[Demo] restarting the game");
  EXPECT_LT(r.out.find("[Demo] pilot: playing the session"), restart);
  EXPECT_GT(r.out.find("[Demo] pilot: round two, after the restart"), restart);
  EXPECT_NE(r.out.find("[Demo] pilot: round two, after the restart"), std::string::npos);
  EXPECT_EQ(r.out.find("Lua exception"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[Demo] error reported"), std::string::npos) << r.out;

  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"launches", "1"}, {"restarts", "1"}, {"logins", "2"}, {"roomVisits", "2"}, {"listOpens", "2"},
               {"sessionStep", ""}};
  for (const auto& c : cases) EXPECT_EQ(Field(Progress(), c.key), c.value) << c.key;
  EXPECT_NE(Field(Progress(), "userId"), "");

  // The next launch reads the same file and counts on from it.
  Outcome again = Play(m_dir);
  EXPECT_EQ(again.status, 0) << again.out;
  ExpectInOrder(again.out, {"[Demo] progress read back from DemoProgress.txt: launches 2, restarts 1, logins 2",
                            "launch 2, restarts 1", "[Demo] restarting the game (restart 2)", "[Demo] Quit after"});
  EXPECT_EQ(Field(Progress(), "launches"), "2");
  EXPECT_EQ(Field(Progress(), "restarts"), "2");
}

TEST_F(DemoSession, ADamagedProgressFileDoesNotStopTheGame) {
  std::ofstream(Progress()) << "{ launches = \"3\", restarts = ";  // cut off mid-write
  Outcome r = PlayOrSkip();
  if (m_skipped) GTEST_SKIP() << "this client build has no update flow yet";
  EXPECT_EQ(r.status, 0) << r.out;
  // Whatever the reader salvaged, the game plays on and the file is whole again.
  ExpectInOrder(r.out, {"[Demo] Init: package version", "[Demo] restarting the game", "[Demo] pilot: second round done",
                        "[Demo] Quit after"});
  EXPECT_EQ(Field(Progress(), "sessionStep"), "");
  EXPECT_NE(Field(Progress(), "launches"), "<none>");
  EXPECT_NE(Field(Progress(), "restarts"), "<none>");
}

}  // namespace
