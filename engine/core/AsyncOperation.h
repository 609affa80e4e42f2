#pragma once
// A long operation that finishes on a later frame (a load, a request). Routines
// can co_await a std::shared_ptr<AsyncOperation>. Main thread only.
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
 public:
  using Callback = std::function<void(AsyncOperation&)>;

  virtual ~AsyncOperation() = default;

  bool isDone() const { return m_done; }
  float progress() const { return m_progress; }
  int priority() const { return m_priority; }
  void SetPriority(int p) { m_priority = p; }

  // Progress in [0, 1]; ignored once done.
  void SetProgress(float p);
  // Finishes the operation (progress 1) and calls the completion callbacks once.
  void SetDone();
  // Called once when done; at once when already done.
  void OnCompleted(Callback callback);

 private:
  bool m_done = false;
  float m_progress = 0.0f;
  int m_priority = 0;
  std::vector<Callback> m_callbacks;
};

}  // namespace engine
