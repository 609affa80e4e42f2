#pragma once
// The one engine log: a filter, listeners and a console sink.
//
// Write() may be called from any thread. Delivery (console and listeners) runs
// under one recursive mutex, so listeners are called one message at a time and
// may themselves log, add or remove listeners. A listener is never re-entered by
// a message it logs itself while handling another: that nested message reaches
// the console and every other listener, so logging from a listener can't loop.
// A listener must not wait on another thread that logs (it holds the lock).
#include <functional>
#include <string_view>

namespace engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

const char* LogTypeName(LogType type);

class Log {
 public:
  using Listener = std::function<void(std::string_view text, std::string_view stack, LogType type)>;

  static void Write(LogType type, std::string_view text, std::string_view stack = {});
  static void Info(std::string_view text) { Write(LogType::Log, text); }
  static void Warning(std::string_view text) { Write(LogType::Warning, text); }
  static void Error(std::string_view text) { Write(LogType::Error, text); }
  static void Assert(std::string_view text) { Write(LogType::Assert, text); }
  static void Exception(std::string_view text, std::string_view stack = {}) {
    Write(LogType::Exception, text, stack);
  }

  // Keeps messages at `level` and more severe: Log keeps everything (default),
  // Warning drops plain logs, Error (same as Assert or Exception) keeps only
  // errors, assertions and exceptions. Filtered messages reach nobody.
  static void SetFilter(LogType level);
  static LogType Filter();
  static bool Passes(LogType type);

  // Returns an id for RemoveListener. Listeners added while a message is being
  // delivered receive the next message.
  static int AddListener(Listener listener);
  static void RemoveListener(int id);

  // Console sink: Log and Warning to stdout, the rest to stderr, each text as
  // given on its own line. On by default.
  static void SetConsoleEnabled(bool enabled);
  static bool ConsoleEnabled();

  // Back to defaults: no listeners, filter Log, console on.
  static void Reset();
};

}  // namespace engine
