#pragma once
// Asynchronous operations of the package manager. Every operation finishes on a
// later frame than the one that started it: the manager's frame pump steps the
// operations started before the current frame, in priority order (higher
// first, then in start order), and fires their completion callbacks on the
// main thread. They are engine asynchronous operations, so routines can await them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AsyncOperation.h"

namespace assetpkg {

enum class OperationStatus { None, Processing, Succeeded, Failed };

const char* OperationStatusName(OperationStatus status);

class PackageOperation : public engine::AsyncOperation {
 public:
  virtual ~PackageOperation();
  PackageOperation(const PackageOperation&) = delete;
  PackageOperation& operator=(const PackageOperation&) = delete;

  OperationStatus Status() const { return m_status; }
  bool IsDone() const { return m_status == OperationStatus::Succeeded || m_status == OperationStatus::Failed; }
  bool Succeeded() const { return m_status == OperationStatus::Succeeded; }
  // Why the operation failed; empty otherwise.
  const std::string& Error() const { return m_error; }
  // 0 to 1; 1 once done.
  float Progress() const { return progress(); }
  // Completion callbacks: engine::AsyncOperation::OnCompleted (fired once, on
  // the main thread; at once when already done).

 protected:
  PackageOperation() = default;

  // Queues the operation (status Processing): it is stepped from the next frame
  // on. Starting a started or finished operation does nothing.
  void Start(int priority = 0);
  // Finishes now and fires the callbacks; a second call does nothing.
  void Finish(bool success, std::string error = {});
  // One frame's work; call Finish when done. Not called after Finish.
  virtual void Step() = 0;
  // Called instead of further steps when the operation is dropped unfinished
  // (the package manager shuts down); the default finishes as failed.
  virtual void Abort(const std::string& why) { Finish(false, why); }
  // Called by Finish after the engine-level callbacks.
  virtual void OnFinished() {}

 private:
  friend class OperationQueue;

  OperationStatus m_status = OperationStatus::None;
  std::string m_error;
  int m_startFrame = 0;
  uint64_t m_sequence = 0;
  bool m_queued = false;
};

// An operation whose single frame of work is a function given at start; it
// finishes with the function's result on the next frame.
class DeferredOperation : public PackageOperation {
 public:
  struct Result {
    bool success = true;
    std::string error;
  };
  using Work = std::function<Result()>;

 protected:
  DeferredOperation() = default;
  void Begin(Work work, int priority = 0);
  void Step() override;

 private:
  Work m_work;
};

// Finishes on the next frame with a result fixed at start: the steps that have
// nothing to do in this build's play modes, and the failures of unavailable ones.
class FixedResultOperation : public DeferredOperation {
 public:
  static std::shared_ptr<FixedResultOperation> Create(bool success, std::string error = {});
};

}  // namespace assetpkg
