#include "engine/core/Log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

namespace {

struct ListenerEntry {
  int id;
  Log::Listener fn;
  bool removed = false;
  bool delivering = false;  // set while this listener handles a message
};

struct LogState {
  std::recursive_mutex mutex;
  std::vector<std::shared_ptr<ListenerEntry>> listeners;
  int nextId = 1;
  LogType filter = LogType::Log;
  bool console = true;
};

LogState& State() {
  static LogState* s = new LogState();  // usable from static destructors of other modules
  return *s;
}

// Severity groups: errors, assertions and exceptions; warnings; plain logs.
int Rank(LogType t) {
  switch (t) {
    case LogType::Error:
    case LogType::Assert:
    case LogType::Exception:
      return 0;
    case LogType::Warning:
      return 1;
    case LogType::Log:
      return 2;
  }
  return 2;
}

}  // namespace

const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error:
      return "Error";
    case LogType::Assert:
      return "Assert";
    case LogType::Warning:
      return "Warning";
    case LogType::Log:
      return "Log";
    case LogType::Exception:
      return "Exception";
  }
  return "Log";
}

bool Log::Passes(LogType type) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  return Rank(type) <= Rank(s.filter);
}

void Log::Write(LogType type, std::string_view text, std::string_view stack) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (Rank(type) > Rank(s.filter)) return;
  if (s.console) {
    FILE* out = (type == LogType::Log || type == LogType::Warning) ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
  }
  // A snapshot, so listeners may add or remove listeners while we deliver.
  auto snapshot = s.listeners;
  for (auto& entry : snapshot) {
    if (entry->removed || entry->delivering) continue;
    entry->delivering = true;
    try {
      entry->fn(text, stack, type);
    } catch (...) {
      // A failing listener must not take the log (or its caller) down.
    }
    entry->delivering = false;
  }
}

void Log::SetFilter(LogType level) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.filter = level;
}

LogType Log::Filter() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  return s.filter;
}

int Log::AddListener(Listener listener) {
  if (!listener) return 0;
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  int id = s.nextId++;
  s.listeners.push_back(std::make_shared<ListenerEntry>(ListenerEntry{id, std::move(listener)}));
  return id;
}

void Log::RemoveListener(int id) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  for (size_t i = 0; i < s.listeners.size(); ++i)
    if (s.listeners[i]->id == id) {
      s.listeners[i]->removed = true;
      s.listeners.erase(s.listeners.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void Log::SetConsoleEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.console = enabled;
}

bool Log::ConsoleEnabled() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  return s.console;
}

void Log::Reset() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  for (auto& l : s.listeners) l->removed = true;
  s.listeners.clear();
  s.filter = LogType::Log;
  s.console = true;
}

}  // namespace engine
