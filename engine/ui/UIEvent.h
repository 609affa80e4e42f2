#pragma once
// A list of listeners a component raises (a button's click, a toggle's new
// state). Listeners added while the event runs first hear the next one;
// listeners removed while it runs are not called any more. Invoking does not
// allocate. A tag identifies a listener for removal by its owner (the script
// binding tags script functions with themselves).
#include <any>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... A>
class UIEvent {
 public:
  using Fn = std::function<void(A...)>;

  // Returns an id for RemoveListener.
  int AddListener(Fn fn, std::any tag = {}) {
    int id = ++m_nextId;
    m_entries.push_back(std::make_unique<Entry>(Entry{id, std::move(fn), std::move(tag), false}));
    return id;
  }
  bool RemoveListener(int id) {
    bool found = false;
    for (auto& e : m_entries)
      if (e->id == id && !e->removed) e->removed = found = true;
    Compact();
    return found;
  }
  // Removes every listener whose tag matches; returns how many.
  template <class Pred>
  int RemoveListenersIf(Pred pred) {
    int n = 0;
    for (auto& e : m_entries)
      if (!e->removed && pred(e->tag)) e->removed = true, ++n;
    Compact();
    return n;
  }
  void RemoveAllListeners() {
    for (auto& e : m_entries) e->removed = true;
    Compact();
  }
  int listenerCount() const {
    int n = 0;
    for (auto& e : m_entries) n += e->removed ? 0 : 1;
    return n;
  }
  void Invoke(A... args) {
    ++m_depth;
    const size_t n = m_entries.size();
    for (size_t i = 0; i < n && i < m_entries.size(); ++i) {
      Entry* e = m_entries[i].get();  // stays put while the list grows
      if (!e->removed && e->fn) e->fn(args...);
    }
    --m_depth;
    Compact();
  }

 private:
  struct Entry {
    int id;
    Fn fn;
    std::any tag;
    bool removed;
  };
  void Compact() {
    if (m_depth == 0) std::erase_if(m_entries, [](const std::unique_ptr<Entry>& e) { return e->removed; });
  }
  std::vector<std::unique_ptr<Entry>> m_entries;
  int m_nextId = 0;
  int m_depth = 0;
};

}  // namespace engine
