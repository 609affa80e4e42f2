#pragma once
// The crash-report agent of debug mode: signal handlers that write a small
// report (signal, thread, backtrace, application and user IDs) into
// <writable folder>/crash/. Sending reports anywhere is out of scope.
#include <string>

namespace hearth {

class CrashReporter {
 public:
  static void Init(const std::string& appId);
  static void SetDebugMode(bool debug);
  // Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT.
  static void EnableExceptionHandler();
  static void SetUserId(const std::string& userId);
  static bool Enabled();
  static std::string ReportFolder();
  // Writes a report for `signal` now (from a handler or a test) into `fd`.
  static void WriteReport(int fd, int signal);
};

}  // namespace hearth
