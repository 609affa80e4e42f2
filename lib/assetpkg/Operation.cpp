#include "lib/assetpkg/Operation.h"

#include <algorithm>
#include <exception>

#include "engine/core/Time.h"
#include "lib/assetpkg/Internal.h"

namespace assetpkg {

const char* OperationStatusName(OperationStatus status) {
  switch (status) {
    case OperationStatus::None: return "None";
    case OperationStatus::Processing: return "Processing";
    case OperationStatus::Succeeded: return "Succeeded";
    case OperationStatus::Failed: return "Failed";
  }
  return "?";
}

PackageOperation::~PackageOperation() = default;

void PackageOperation::Start(int priority) {
  if (m_status != OperationStatus::None) return;
  m_status = OperationStatus::Processing;
  SetPriority(priority);
  m_startFrame = engine::Time::frameCount();
  OperationQueue::Instance().Add(std::static_pointer_cast<PackageOperation>(shared_from_this()));
}

void PackageOperation::Finish(bool success, std::string error) {
  if (IsDone()) return;
  auto keep = weak_from_this().lock();  // a callback may drop the last owner
  m_status = success ? OperationStatus::Succeeded : OperationStatus::Failed;
  m_error = success ? std::string() : std::move(error);
  SetDone();
  OnFinished();
}

void DeferredOperation::Begin(Work work, int priority) {
  m_work = std::move(work);
  Start(priority);
}

void DeferredOperation::Step() {
  Result result = m_work ? m_work() : Result{};
  m_work = nullptr;
  Finish(result.success, std::move(result.error));
}

std::shared_ptr<FixedResultOperation> FixedResultOperation::Create(bool success, std::string error) {
  struct Made : FixedResultOperation {};
  auto op = std::make_shared<Made>();
  op->Begin([success, error = std::move(error)] { return Result{success, error}; });
  return op;
}

OperationQueue& OperationQueue::Instance() {
  static OperationQueue queue;
  return queue;
}

void OperationQueue::Add(std::shared_ptr<PackageOperation> op) {
  op->m_sequence = m_nextSequence++;
  op->m_queued = true;
  m_ops.push_back(std::move(op));
}

void OperationQueue::Update() {
  if (m_updating || m_ops.empty()) return;
  m_updating = true;
  int frame = engine::Time::frameCount();
  m_ready.clear();
  for (const auto& op : m_ops)
    if (!op->IsDone() && op->m_startFrame != frame) m_ready.push_back(op);  // != also after a clock reset
  std::sort(m_ready.begin(), m_ready.end(), [](const auto& a, const auto& b) {
    if (a->priority() != b->priority()) return a->priority() > b->priority();
    return a->m_sequence < b->m_sequence;
  });
  for (const auto& op : m_ready) {
    if (op->IsDone()) continue;
    try {
      op->Step();
    } catch (const std::exception& e) {
      LogError(std::string("operation failed with an exception: ") + e.what());
      op->Finish(false, std::string("internal error: ") + e.what());
    } catch (...) {
      LogError("operation failed with an unknown exception");
      op->Finish(false, "internal error");
    }
  }
  m_ready.clear();
  // Callbacks may have added operations; keep those and every unfinished one.
  std::erase_if(m_ops, [](const auto& op) {
    if (!op->IsDone()) return false;
    op->m_queued = false;
    return true;
  });
  m_updating = false;
}

void OperationQueue::AbortAll(const std::string& why) {
  std::vector<std::shared_ptr<PackageOperation>> ops;
  ops.swap(m_ops);
  for (const auto& op : ops) {
    op->m_queued = false;
    if (op->IsDone()) continue;
    try {
      op->Abort(why);
    } catch (...) {
      LogError("aborting an operation threw an exception");
    }
    op->Finish(false, why);
  }
}

}  // namespace assetpkg
