/*
 * Reads whole files, replaces files atomically, orders operations on the same path and runs work
 * on background threads. A write goes to a temporary sibling that is flushed and then renamed over
 * the target. PathTurn hands out numbered tickets per path, kept in queues under one mutex and one
 * condition variable. Background threads sit in a process-wide list, where they are joined once
 * finished, on JoinBackground or at exit.
 */
#include "client/data/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace hearth::safefile {
namespace {

std::string Errno() { return std::strerror(errno); }

// write may take only part of the bytes or be interrupted by a signal, so it loops until nothing
// is left. On false, errno still holds the reason for the caller.
bool WriteFd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Together with the process id, this gives concurrent writes to one target different temporary
// names.
std::atomic<uint64_t> g_tempCounter{0};

// `next` is the ticket to hand out, `serving` the one whose turn it is.
struct Queue {
  uint64_t next = 0, serving = 0;
};
std::mutex g_turnMutex;
std::condition_variable g_turnChanged;
std::map<std::string, Queue> g_queues;

// Different spellings of a path must share a queue: "a/../b.txt" and "b.txt" get the same key. The
// work is textual, so links are not resolved.
std::string TurnKey(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  return (ec ? fs::path(path) : p).lexically_normal().string();
}

struct Workers {
  std::mutex mutex;
  std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
  // The caller must hold `mutex`; the unused parameter is a reminder of that.
  void ReapFinished(std::unique_lock<std::mutex>&) {
    for (auto it = threads.begin(); it != threads.end();) {
      if (it->second->load()) {
        it->first.join();
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  void JoinAll() {
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> all;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Joining happens outside the lock, so running work can still call RunInBackground without a
      // deadlock.
      all.swap(threads);
    }
    for (auto& t : all) t.first.join();
  }
  // Destroying a std::thread that was not joined would terminate the process.
  ~Workers() { JoinAll(); }
};
Workers& TheWorkers() {
  static Workers w;
  return w;
}

}  // namespace

bool WriteAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (path.empty()) return fail("empty path");
  fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) return fail("the path is a folder");
  fs::path folder = target.parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  if (folder.empty()) folder = ".";
  if (!target.has_filename()) return fail("the path names no file");
  // The temporary is a hidden sibling, so the rename never crosses file systems.
  fs::path temp = folder / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(g_tempCounter.fetch_add(1)));
  mode_t mode = 0644;
  struct stat st;
  // An existing target passes its permission bits on to the replacement.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(Errno());
  // The content must be on disk before the rename, or a crash could leave the new name with
  // incomplete data.
  if (!WriteFd(fd, bytes) || ::fsync(fd) != 0) {
    // Saved first, because close and unlink may overwrite errno.
    std::string why = Errno();
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(why);
  }
  if (::close(fd) != 0) {
    std::string why = Errno();
    ::unlink(temp.c_str());
    return fail(why);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string why = Errno();
    ::unlink(temp.c_str());
    return fail(why);
  }
  // The rename itself reaches the disk with the folder's entry.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure to open the folder is not reported, since the new content is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<std::string> ReadAll(const std::string& path, std::string* error, bool* missing) {
  if (missing) *missing = false;
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (path.empty()) return fail("empty path");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR counts as missing too: a parent in the path is a plain file, so nothing can exist
    // below it.
    if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
    return fail(Errno());
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    std::string why = S_ISDIR(st.st_mode) ? "the path is a folder" : Errno();
    ::close(fd);
    return fail(why);
  }
  std::string out;
  // The size is only a hint; the loop reads until end of file, so a file that grows meanwhile is
  // still read on.
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string why = Errno();
      ::close(fd);
      return fail(why);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

PathTurn::PathTurn(const std::string& path) : m_key(TurnKey(path)), m_active(true) {
  std::lock_guard<std::mutex> lock(g_turnMutex);
  // The place in line is fixed at construction, not in Wait, so create turns in the order the
  // operations should run.
  m_ticket = g_queues[m_key].next++;
}

PathTurn::PathTurn(PathTurn&& other) noexcept
    : m_key(std::move(other.m_key)), m_ticket(other.m_ticket), m_active(other.m_active), m_waited(other.m_waited) {
  // Leaves the source inert; otherwise both destructors would advance the queue for one ticket.
  other.m_active = false;
}

void PathTurn::Wait() {
  if (!m_active || m_waited) return;
  std::unique_lock<std::mutex> lock(g_turnMutex);
  g_turnChanged.wait(lock, [&] { return g_queues[m_key].serving == m_ticket; });
  m_waited = true;
}

PathTurn::~PathTurn() {
  if (!m_active) return;
  Wait();  // an operation given up still keeps its place, so order holds
  std::lock_guard<std::mutex> lock(g_turnMutex);
  Queue& q = g_queues[m_key];
  ++q.serving;
  // No tickets are outstanding, so the entry can go. With tickets 0 and 1, the first release
  // leaves serving 1 and next 2, the second makes both 2 and erases it.
  if (q.serving == q.next) g_queues.erase(m_key);
  // One condition variable serves all paths, so waking a single waiter could pick one whose turn
  // has not come.
  g_turnChanged.notify_all();
}

void RunInBackground(std::function<void()> work) {
  Workers& w = TheWorkers();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::unique_lock<std::mutex> lock(w.mutex);
  // Reaping on each start keeps finished threads from piling up.
  w.ReapFinished(lock);
  // `work` must not throw, as an exception leaving a thread ends the process. The flag is shared
  // because thread and list both need it.
  w.threads.emplace_back(std::thread([work = std::move(work), finished] {
                           work();
                           finished->store(true);
                         }),
                         finished);
}

// Must not be called from background work, which would then try to join its own thread.
void JoinBackground() { TheWorkers().JoinAll(); }

}  // namespace hearth::safefile
