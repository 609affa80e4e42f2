#include "engine/core/PlayerPrefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs_private.h"

namespace engine {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct PrefsState {
  bool loaded = false;
  bool dirty = false;
  bool corrupt = false;  // the file on disk failed to parse; keep it as .bad on the next save
  std::string loadedPath;
  Json values = Json::object();
  std::function<bool(detail::PrefsWriteStep)> fault;
};

PrefsState& State() {
  static PrefsState s;
  return s;
}

std::string PathNow() {
  const std::string& dir = Application::persistentDataPath();
  return dir.empty() ? std::string() : (fs::path(dir) / "prefs.json").string();
}

PrefsState& Loaded() {
  PrefsState& s = State();
  std::string path = PathNow();
  if (s.loaded && s.loadedPath == path) return s;
  s.loaded = true;
  s.loadedPath = path;
  s.dirty = false;
  s.corrupt = false;
  s.values = Json::object();
  if (path.empty()) return s;
  std::error_code ec;
  if (!fs::exists(path, ec)) return s;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  Json parsed = Json::parse(buf.str(), nullptr, false);
  if (!in || parsed.is_discarded() || !parsed.is_object()) {
    s.corrupt = true;
    Log::Error("[PlayerPrefs] '" + path + "' is corrupt; reading it as empty (kept as prefs.json.bad on save)");
    return s;
  }
  // Keep only values of the three kinds.
  for (auto& [k, v] : parsed.items())
    if (v.is_number() || v.is_string()) s.values[k] = v;
  return s;
}

bool Fault(detail::PrefsWriteStep step) {
  auto& f = State().fault;
  return f && f(step);
}

// Writes `text` to `path` through a temporary file, flushed and synced, then renamed over.
bool WriteAtomically(const std::string& path, const std::string& text, std::string& why) {
  std::string tmp = path + ".tmp";
  int fd = Fault(detail::PrefsWriteStep::Open) ? -1 : ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = std::string("cannot create ") + tmp + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = Fault(detail::PrefsWriteStep::Write) ? (errno = ENOSPC, -1)
                                                     : ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::string("write failed: ") + std::strerror(errno ? errno : EIO);
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && (Fault(detail::PrefsWriteStep::Sync) || ::fsync(fd) != 0)) {
    why = std::string("fsync failed: ") + std::strerror(errno ? errno : EIO);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    why = std::string("close failed: ") + std::strerror(errno);
    ok = false;
  }
  if (ok && (Fault(detail::PrefsWriteStep::Rename) || ::rename(tmp.c_str(), path.c_str()) != 0)) {
    why = std::string("rename failed: ") + std::strerror(errno ? errno : EIO);
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

namespace detail {
void SetPrefsWriteFault(std::function<bool(PrefsWriteStep)> fault) { State().fault = std::move(fault); }
}  // namespace detail

void PlayerPrefs::SetInt(std::string_view key, int value) {
  auto& s = Loaded();
  s.values[std::string(key)] = value;
  s.dirty = true;
}

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
  auto& v = Loaded().values;
  auto it = v.find(std::string(key));
  if (it == v.end() || !it->is_number_integer()) return defaultValue;
  return it->get<int>();
}

void PlayerPrefs::SetFloat(std::string_view key, float value) {
  auto& s = Loaded();
  s.values[std::string(key)] = static_cast<double>(value);
  s.dirty = true;
}

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  auto& v = Loaded().values;
  auto it = v.find(std::string(key));
  if (it == v.end() || !it->is_number_float()) return defaultValue;
  return it->get<float>();
}

void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
  auto& s = Loaded();
  s.values[std::string(key)] = std::string(value);
  s.dirty = true;
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  auto& v = Loaded().values;
  auto it = v.find(std::string(key));
  if (it == v.end() || !it->is_string()) return std::string(defaultValue);
  return it->get<std::string>();
}

bool PlayerPrefs::HasKey(std::string_view key) { return Loaded().values.contains(std::string(key)); }

void PlayerPrefs::DeleteKey(std::string_view key) {
  auto& s = Loaded();
  if (s.values.erase(std::string(key)) > 0) s.dirty = true;
}

void PlayerPrefs::DeleteAll() {
  auto& s = Loaded();
  if (!s.values.empty()) s.dirty = true;
  s.values = Json::object();
}

bool PlayerPrefs::Save() {
  auto& s = Loaded();
  if (s.loadedPath.empty()) {
    Log::Error("[PlayerPrefs] Save: the writable folder is not configured");
    return false;
  }
  if (s.corrupt) {
    std::error_code ec;
    fs::copy_file(s.loadedPath, s.loadedPath + ".bad", fs::copy_options::overwrite_existing, ec);
    if (ec) {
      Log::Error("[PlayerPrefs] Save: cannot keep the corrupt file as prefs.json.bad (" + ec.message() +
                 "); not overwriting it");
      return false;
    }
  }
  // Invalid UTF-8 in a string value must not turn into an exception here.
  std::string text = s.values.dump(1, '\t', false, Json::error_handler_t::replace);
  std::string why;
  if (!WriteAtomically(s.loadedPath, text, why)) {
    Log::Error("[PlayerPrefs] Save to '" + s.loadedPath + "' failed: " + why);
    return false;
  }
  s.corrupt = false;
  s.dirty = false;
  return true;
}

bool PlayerPrefs::IsDirty() { return State().loaded && State().dirty; }

std::string PlayerPrefs::FilePath() { return PathNow(); }

void PlayerPrefs::Unload() {
  PrefsState& s = State();
  auto fault = std::move(s.fault);
  s = PrefsState{};
  s.fault = std::move(fault);
}

}  // namespace engine
