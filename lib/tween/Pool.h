#pragma once
// Free lists of tween objects, one per concrete type. Objects come in blocks
// laid out side by side, so tweens made together sit together in memory and
// the per-frame walk stays in cache. Pooled objects are never freed, so a
// stale TweenHandle can always read the generation it compares.
#include <vector>

namespace tween::detail {

template <class T>
class Pool {
 public:
  static constexpr int kBlock = 128;
  static T* Acquire() {
    auto& free = List();
    if (free.empty()) {
      T* block = new T[kBlock];
      Blocks().push_back(block);
      for (int i = kBlock; i-- > 0;) free.push_back(block + i);  // lowest address handed out first
    }
    T* t = free.back();
    free.pop_back();
    return t;
  }
  static void Release(T* t) { List().push_back(t); }
  static size_t FreeCount() { return List().size(); }

 private:
  static std::vector<T*>& List() {
    static auto* list = new std::vector<T*>();  // reachable for the whole run
    return *list;
  }
  static std::vector<T*>& Blocks() {
    static auto* blocks = new std::vector<T*>();
    return *blocks;
  }
};

}  // namespace tween::detail
