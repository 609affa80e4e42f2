// The crash-report agent: the report's content, and a real signal writing it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "client/sdk/CrashReporter.h"
#include "engine/core/Application.h"

namespace {

std::string TempFolder(const char* name) {
  // No process ID in the name: a death test's child runs this again and must find the same folder.
  auto dir = std::filesystem::path(::testing::TempDir()) / name;
  // Reports left by an earlier run would upset the count of files below. The death test's child
  // empties the folder again, which loses nothing, as it does so before it aborts.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Call before CrashReporter::Init, as both tests do; the report folder is this path plus "/crash".
void Configure(const std::string& writable) {
  engine::ApplicationOptions o;
  o.persistentDataPath = writable;
  engine::Application::Configure(o);
}

TEST(CrashReporter, ReportNamesAppUserSignalThreadAndBacktrace) {
  std::string dir = TempFolder("hearth-crash-report");
  Configure(dir);
  hearth::CrashReporter::Init("0a1b2c3d4e");
  hearth::CrashReporter::SetUserId("u10001");
  EXPECT_EQ(hearth::CrashReporter::ReportFolder(), dir + "/crash");
  std::string file = dir + "/report.txt";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Writes to an open descriptor, so the content can be checked without crashing the test process.
  hearth::CrashReporter::WriteReport(fd, SIGSEGV);
  ::close(fd);
  std::string text = ReadAll(file);
  EXPECT_NE(text.find("app_id: 0a1b2c3d4e\n"), std::string::npos) << text;
  EXPECT_NE(text.find("user_id: u10001\n"), std::string::npos);
  EXPECT_NE(text.find("signal: 11 (SIGSEGV)\n"), std::string::npos);
  EXPECT_NE(text.find("thread: "), std::string::npos);
  EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
  EXPECT_NE(text.find("client_sdk_tests"), std::string::npos);  // frames of this binary
  EXPECT_NE(text.find("end\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(CrashReporterDeathTest, AnAbortWritesAReportAndStillEndsTheProcess) {
  // In this style the child starts the test binary afresh and runs this test up to the statement,
  // instead of carrying on from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string dir = TempFolder("hearth-crash-death");
  // The handler must write its report and then let SIGABRT end the process; a normal exit from the
  // handler would fail this check.
  EXPECT_EXIT(
      {
        Configure(dir);
        hearth::CrashReporter::Init("0a1b2c3d4e");
        hearth::CrashReporter::EnableExceptionHandler();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  int reports = 0;
  for (auto& e : std::filesystem::directory_iterator(dir + "/crash")) {
    ++reports;
    std::string text = ReadAll(e.path().string());
    EXPECT_NE(text.find("signal: 6 (SIGABRT)"), std::string::npos) << text;
  }
  // The parent reads what the child left on disk. Exactly one file shows that the abort was
  // reported, and not twice.
  EXPECT_EQ(reports, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
