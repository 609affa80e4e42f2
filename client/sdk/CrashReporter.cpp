/*
 * Writes a text report when the process gets a fatal signal, then lets it die from that signal.
 * Init prepares the folder and must run before EnableExceptionHandler, which installs OnSignal and
 * saves the earlier handlers. On a signal, OnSignal either passes it to the earlier handler or
 * builds a file name and calls WriteReport. Normal code and the handler share only the fixed
 * global buffers, so the crash path needs no std::string.
 */
#include "client/sdk/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "engine/core/Application.h"
#include "engine/core/Log.h"

namespace hearth {
namespace {

// Everything the handler reads is prepared up front in fixed buffers: a
// signal handler may only use async-signal-safe calls.
char g_appId[64];
// Can be set at any time, even with the handlers installed, as it is read only when a report is
// written.
char g_userId[128];
char g_folder[1024];
std::atomic<bool> g_enabled{false};
bool g_debug = false;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Runs parallel to kSignals: entry 2 holds the earlier handler for SIGFPE. The size and the loops
// over 5 must grow with that list.
struct sigaction g_previous[5];

int IndexOf(int sig) {
  for (int i = 0; i < 5; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

// Cuts long text to fit and always ends it with a zero: a 64-byte buffer keeps at most 63 bytes.
void Copy(char* dst, size_t size, const std::string& s) {
  size_t n = std::min(size - 1, s.size());
  std::memcpy(dst, s.data(), n);
  dst[n] = 0;
}

void Put(int fd, const char* s) { (void)!write(fd, s, std::strlen(s)); }

// Fills the buffer from the end: -11 becomes 11, stores '1', '1', then '-'. Negating as unsigned
// also works for the lowest long long, which has no positive counterpart.
void PutNumber(int fd, long long v) {
  char buf[24];
  int i = sizeof buf;
  bool neg = v < 0;
  unsigned long long u = neg ? -static_cast<unsigned long long>(v) : v;
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && i > 1);
  if (neg) buf[--i] = '-';
  (void)!write(fd, buf + i, sizeof buf - i);
}

void OnSignal(int sig, siginfo_t* info, void* context) {
  // A handler installed before ours (the Java VM's, which turns faults in
  // Java code into exceptions) sees the signal first; when it returns, the
  // fault was handled and is no crash.
  int idx = IndexOf(sig);
  // SIGABRT skips the earlier handler, so an abort goes straight to the report.
  if (idx >= 0 && sig != SIGABRT) {
    const struct sigaction& prev = g_previous[idx];
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
    // SA_SIGINFO decides which handler form is valid, so this one-argument form is tested
    // separately. SIG_DFL and SIG_IGN are markers and can't be called.
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
      prev.sa_handler(sig);
      return;
    }
  }
  // Large enough for the longest case: 1023 bytes of folder, 7 of prefix, 19 digits and 5 for the
  // ending make 1054.
  char path[1200];
  size_t n = std::strlen(g_folder);
  std::memcpy(path, g_folder, n);
  const char* name = "/crash-";
  std::memcpy(path + n, name, 7);
  n += 7;
  long long stamp = static_cast<long long>(time(nullptr));
  char digits[24];
  int d = 0;
  // Digits come out lowest first, so 1234 is stored as 4321 and then copied backwards.
  do {
    digits[d++] = static_cast<char>('0' + stamp % 10);
    stamp /= 10;
  } while (stamp);
  while (d) path[n++] = digits[--d];
  // Five bytes, so the closing zero is copied too; the parts before it have none.
  std::memcpy(path + n, ".txt", 5);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    CrashReporter::WriteReport(fd, sig);
    close(fd);
  }
  // Back to the default action, so the process ends as it would have.
  signal(sig, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one takes effect when OnSignal
  // returns.
  raise(sig);
}

}  // namespace

void CrashReporter::Init(const std::string& appId) {
  Copy(g_appId, sizeof g_appId, appId);
  std::string folder = engine::Application::persistentDataPath() + "/crash";
  std::error_code ec;
  // With an error code this doesn't throw. If the folder can't be made, open fails later and the
  // signal still ends the process.
  std::filesystem::create_directories(folder, ec);
  Copy(g_folder, sizeof g_folder, folder);
  void* warm[2];
  backtrace(warm, 2);  // loads the unwinder now, not inside a handler
}

void CrashReporter::SetDebugMode(bool debug) { g_debug = debug; }

void CrashReporter::EnableExceptionHandler() {
  // A second installation would save OnSignal as its own predecessor, and it would then call
  // itself without end.
  if (g_enabled.exchange(true)) return;
  static char altStack[64 * 1024];  // handlers also run after a stack overflow
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = &OnSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < 5; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
  if (g_debug) engine::Log::Info("[CrashReporter] handlers installed, reports in " + std::string(g_folder));
}

void CrashReporter::SetUserId(const std::string& userId) { Copy(g_userId, sizeof g_userId, userId); }

bool CrashReporter::Enabled() { return g_enabled.load(); }

std::string CrashReporter::ReportFolder() { return g_folder; }

// Leaves fd open for the caller to close.
void CrashReporter::WriteReport(int fd, int sig) {
  Put(fd, "crash report\napp_id: ");
  Put(fd, g_appId);
  Put(fd, "\nuser_id: ");
  Put(fd, g_userId);
  Put(fd, "\nsignal: ");
  PutNumber(fd, sig);
  Put(fd, " (");
  const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGFPE ? "SIGFPE"
                   : sig == SIGILL ? "SIGILL" : sig == SIGABRT ? "SIGABRT" : "other";
  Put(fd, name);
  Put(fd, ")\nthread: ");
  PutNumber(fd, static_cast<long long>(syscall(SYS_gettid)));
  Put(fd, "\npid: ");
  PutNumber(fd, static_cast<long long>(getpid()));
  Put(fd, "\nbacktrace:\n");
  void* frames[64];
  int count = backtrace(frames, 64);
  // Writes straight to the descriptor; backtrace_symbols would allocate memory, which a handler
  // must not do.
  backtrace_symbols_fd(frames, count, fd);
  // A report without this last line was cut short.
  Put(fd, "end\n");
}

}  // namespace hearth
