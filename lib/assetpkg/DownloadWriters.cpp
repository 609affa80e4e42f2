#include "lib/assetpkg/DownloadWriters.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace assetpkg {

void DownloadSink::Fail(int err, std::string text) {
  if (Failed()) return;
  errorNumber = err;
  errorText = std::move(text);
  m_failed.store(true, std::memory_order_release);
}

DownloadWriterPool::DownloadWriterPool(int workers, int maxChunks)
    : m_maxChunks(static_cast<size_t>(std::max(maxChunks, 2))) {
  m_chunks.reserve(m_maxChunks);
  for (int i = 0; i < std::max(workers, 1); ++i)
    m_threads.emplace_back([this](std::stop_token stop) { Run(stop); });
}

DownloadWriterPool::~DownloadWriterPool() {
  for (auto& t : m_threads) t.request_stop();
  m_threads.clear();  // joins; the workers finish the sinks still queued first
}

DownloadChunk* DownloadWriterPool::Acquire() {
  std::unique_lock lock(m_mutex);
  // Waiting only makes sense while some chunk is on its way back; chunks held
  // by their fillers do not come back, so then one more is made.
  m_returned.wait(lock, [&] { return m_free || m_chunks.size() < m_maxChunks || m_queued == 0; });
  if (!m_free) return m_chunks.emplace_back(std::make_unique<DownloadChunk>()).get();
  DownloadChunk* chunk = m_free;
  m_free = chunk->next;
  chunk->next = nullptr;
  chunk->size = 0;
  return chunk;
}

void DownloadWriterPool::Release(DownloadChunk* chunk) {
  if (!chunk) return;
  std::lock_guard lock(m_mutex);
  chunk->size = 0;
  chunk->next = m_free;
  m_free = chunk;
  m_returned.notify_all();
}

void DownloadWriterPool::Submit(DownloadSink& sink, DownloadChunk* chunk) {
  if (!chunk) return;
  if (chunk->size == 0) return Release(chunk);
  std::lock_guard lock(m_mutex);
  chunk->next = nullptr;
  if (sink.m_tail)
    sink.m_tail->next = chunk;
  else
    sink.m_head = chunk;
  sink.m_tail = chunk;
  ++m_queued;
  Schedule(sink);
}

void DownloadWriterPool::Close(DownloadSink& sink, bool abandon) {
  std::lock_guard lock(m_mutex);
  sink.m_closing = true;
  sink.m_abandoned = sink.m_abandoned || abandon;
  if (!sink.Finished()) Schedule(sink);
}

void DownloadWriterPool::Wait(DownloadSink& sink) {
  std::unique_lock lock(m_mutex);
  if (!sink.m_closing) {
    sink.m_closing = true;
    sink.m_abandoned = true;
    Schedule(sink);
  }
  m_returned.wait(lock, [&] { return sink.Finished(); });
}

void DownloadWriterPool::Schedule(DownloadSink& sink) {
  if (sink.m_scheduled) return;  // queued, or a worker has it and looks again when done
  sink.m_scheduled = true;
  sink.m_nextReady = nullptr;
  if (m_readyTail)
    m_readyTail->m_nextReady = &sink;
  else
    m_readyHead = &sink;
  m_readyTail = &sink;
  m_work.notify_one();
}

void DownloadWriterPool::Run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "pkg-writer");
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_work.wait(lock, stop, [&] { return m_readyHead != nullptr; })) return;
    DownloadSink* sink = m_readyHead;
    m_readyHead = sink->m_nextReady;
    if (!m_readyHead) m_readyTail = nullptr;
    sink->m_nextReady = nullptr;
    DownloadChunk* chunk = sink->m_head;
    if (chunk) {
      sink->m_head = chunk->next;
      if (!sink->m_head) sink->m_tail = nullptr;
    }
    const bool finish = !chunk && sink->m_closing;
    const bool abandoned = sink->m_abandoned;
    lock.unlock();

    if (!sink->m_setUp) SetUp(*sink, abandoned);
    if (chunk) Write(*sink, *chunk, abandoned);
    if (finish) Finish(*sink, abandoned);

    lock.lock();
    if (chunk) {
      chunk->size = 0;
      chunk->next = m_free;
      m_free = chunk;
      --m_queued;
    }
    sink->m_scheduled = false;
    if (finish) {
      // The last touch of the sink: its owner may free it as soon as it sees this.
      sink->m_finished.store(true, std::memory_order_release);
    } else if (sink->m_head || sink->m_closing) {
      Schedule(*sink);  // behind the other ready sinks, so files share the workers
    }
    if (chunk || finish) m_returned.notify_all();
  }
}

void DownloadWriterPool::SetUp(DownloadSink& sink, bool abandoned) {
  sink.m_setUp = true;
  if (sink.journal) {
    std::string error;
    if (!sink.journal->Write(sink.savePath, &error)) {
      sink.Fail(errno ? errno : EIO, error);
      return;
    }
  } else if (sink.dropJournal) {
    DownloadJournal::Drop(sink.savePath);
  }
  if (sink.writes) {
    sink.m_fd = ::open(sink.partPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (sink.append ? O_APPEND : O_TRUNC), 0644);
    if (sink.m_fd < 0) {
      const int err = errno ? errno : EIO;
      sink.Fail(err, "cannot open " + sink.partPath + ": " + std::strerror(err));
      return;
    }
  }
  if (sink.append && sink.prefixBytes > 0 && !abandoned &&
      !Sha256::UpdateFromFile(sink.m_hash, sink.partPath, sink.prefixBytes)) {
    sink.prefixUnreadable = true;
    sink.m_failed.store(true, std::memory_order_release);
  }
}

void DownloadWriterPool::Write(DownloadSink& sink, const DownloadChunk& chunk, bool abandoned) {
  if (sink.Failed() || sink.m_fd < 0) return;
  const uint8_t* p = chunk.data.get();
  size_t left = chunk.size;
  while (left > 0) {
    ssize_t n = ::write(sink.m_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 && errno ? errno : ENOSPC;  // a write of 0 bytes: no room
      sink.Fail(err, "cannot write " + sink.partPath + ": " + std::strerror(err));
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!abandoned) sink.m_hash.Update(chunk.data.get(), chunk.size);
}

void DownloadWriterPool::Finish(DownloadSink& sink, bool abandoned) {
  if (sink.m_fd >= 0) {
    // A stopped transfer keeps its bytes for a resume without waiting for the disk.
    if (!abandoned && !sink.Failed() && ::fdatasync(sink.m_fd) != 0 && errno != EINVAL) {
      const int err = errno;
      sink.Fail(err, "cannot write " + sink.partPath + ": " + std::strerror(err));
    }
    if (::close(sink.m_fd) != 0 && errno != EINTR && !sink.Failed()) {
      const int err = errno;
      sink.Fail(err, "cannot write " + sink.partPath + ": " + std::strerror(err));
    }
    sink.m_fd = -1;
  }
  if (!abandoned && !sink.Failed()) sink.digest = sink.m_hash.Final();
}

}  // namespace assetpkg
