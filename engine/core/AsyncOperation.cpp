#include "engine/core/AsyncOperation.h"

#include <algorithm>

namespace engine {

void AsyncOperation::SetProgress(float p) {
  if (m_done) return;
  m_progress = std::clamp(p, 0.0f, 1.0f);
}

void AsyncOperation::SetDone() {
  if (m_done) return;
  m_done = true;
  m_progress = 1.0f;
  // Callbacks may add callbacks or drop the last owner of this operation.
  auto keep = weak_from_this().lock();
  auto callbacks = std::move(m_callbacks);
  m_callbacks.clear();
  for (auto& cb : callbacks)
    if (cb) cb(*this);
}

void AsyncOperation::OnCompleted(Callback callback) {
  if (!callback) return;
  if (m_done)
    callback(*this);
  else
    m_callbacks.push_back(std::move(callback));
}

}  // namespace engine
