#pragma once
// Writing and hashing of downloaded bytes off the main thread.
//
// The main thread receives a file's body (WebRequest stream handler), copies
// it into fixed-size chunks taken from the pool and hands full chunks to the
// file's sink. A few worker threads take sinks that have chunks waiting, one
// worker per sink at a time, so each file's bytes are written and hashed in the
// order they came. Chunks go back to the pool once written: after the first
// downloads nothing is allocated per chunk. When every chunk is in use the
// main thread waits for one (the disk or the hashing is then the slower side).
//
// A sink's life: the main thread fills in its setup fields, submits chunks,
// closes it, and once Finished() reads the results. Before the first chunk the
// worker writes the journal (or drops a stale one), opens the partial file and,
// for a resume, hashes the bytes already in it. Closing syncs and closes the
// file and takes the digest. An abandoned sink (transfer stopped) still writes
// what it has, so the partial file keeps every received byte for a resume.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "lib/assetpkg/DownloadJournal.h"
#include "lib/assetpkg/Sha256.h"

namespace assetpkg {

struct DownloadChunk {
  static constexpr size_t kCapacity = 256 * 1024;
  DownloadChunk* next = nullptr;
  size_t size = 0;
  std::unique_ptr<uint8_t[]> data{new uint8_t[kCapacity]};
  size_t Space() const { return kCapacity - size; }
};

class DownloadSink {
 public:
  // Setup, set by the main thread before the first Submit or Close.
  std::string partPath;
  std::string savePath;
  bool append = false;       // keep the partial file's bytes (a resume)
  int64_t prefixBytes = 0;   // bytes already in the partial file, hashed first
  bool writes = true;        // false: only hash the partial file (it is whole)
  std::optional<DownloadJournal> journal;  // written before the first byte
  bool dropJournal = false;  // else: remove a stale journal and partial file

  // True once a write failed: the transfer should stop.
  bool Failed() const { return m_failed.load(std::memory_order_acquire); }
  // True once the worker is done with the sink; the results below are final.
  bool Finished() const { return m_finished.load(std::memory_order_acquire); }

  // Results.
  int errorNumber = 0;       // errno of a failed journal write, open, write or sync
  std::string errorText;
  bool prefixUnreadable = false;  // the partial file could not be hashed
  Sha256::Digest digest{};        // of prefix + chunks, when nothing failed

 private:
  friend class DownloadWriterPool;
  void Fail(int err, std::string text);

  // Guarded by the pool's lock.
  DownloadChunk* m_head = nullptr;
  DownloadChunk* m_tail = nullptr;
  DownloadSink* m_nextReady = nullptr;
  bool m_scheduled = false;  // in the ready list or being worked on
  bool m_closing = false;
  bool m_abandoned = false;
  // The worker's alone (one worker per sink at a time).
  bool m_setUp = false;
  int m_fd = -1;
  Sha256 m_hash;
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_finished{false};
};

class DownloadWriterPool {
 public:
  // `workers` threads; at most `maxChunks` chunks exist while the fillers hold
  // fewer than that (each transfer holds one it is filling).
  DownloadWriterPool(int workers, int maxChunks);
  // Stops the workers; every sink must be finished (or never used).
  ~DownloadWriterPool();
  DownloadWriterPool(const DownloadWriterPool&) = delete;
  DownloadWriterPool& operator=(const DownloadWriterPool&) = delete;

  // An empty chunk; waits while all are in use and some are being written.
  DownloadChunk* Acquire();
  // Gives back a chunk that will not be submitted.
  void Release(DownloadChunk* chunk);
  // Queues `chunk` behind the sink's earlier ones (the pool takes it back).
  void Submit(DownloadSink& sink, DownloadChunk* chunk);
  // No more chunks will come; `abandon` skips the hashing of what is left.
  // May be called again, to abandon a sink already closing.
  void Close(DownloadSink& sink, bool abandon);
  // Waits until the sink is finished (closes it abandoned when it is not closing).
  void Wait(DownloadSink& sink);

  int Workers() const { return static_cast<int>(m_threads.size()); }

 private:
  void Schedule(DownloadSink& sink);  // with the lock held
  void Run(std::stop_token stop);
  // Worker side, without the lock.
  static void SetUp(DownloadSink& sink, bool abandoned);
  static void Write(DownloadSink& sink, const DownloadChunk& chunk, bool abandoned);
  static void Finish(DownloadSink& sink, bool abandoned);

  std::mutex m_mutex;
  std::condition_variable_any m_work;   // a sink is ready
  std::condition_variable m_returned;   // a chunk came back or a sink finished
  DownloadSink* m_readyHead = nullptr;
  DownloadSink* m_readyTail = nullptr;
  std::vector<std::unique_ptr<DownloadChunk>> m_chunks;  // every chunk made
  DownloadChunk* m_free = nullptr;
  size_t m_queued = 0;  // chunks submitted and not yet written
  size_t m_maxChunks = 0;
  std::vector<std::jthread> m_threads;
};

}  // namespace assetpkg
