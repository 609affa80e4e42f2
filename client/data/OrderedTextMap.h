#pragma once
// An insertion-ordered map with text keys, compact enough for large saved
// files: keys live in one character pool, entries in one array, lookup goes
// through an open-addressing index. A removed entry's place is taken by the
// next entry added (most recently removed first), and enumeration follows the
// entry array, so the order matches what scripts have always seen.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hearth {

template <class V>
class OrderedTextMap {
 public:
  size_t Count() const { return m_count; }
  bool Empty() const { return m_count == 0; }

  V* Find(std::string_view key) {
    uint32_t s = Lookup(key, Hash(key));
    return s == kNone ? nullptr : &m_slots[s].value;
  }
  const V* Find(std::string_view key) const { return const_cast<OrderedTextMap*>(this)->Find(key); }
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  // Adds a new entry; false (nothing changed) when the key exists.
  bool Add(std::string_view key, V value) {
    V* v = TryAdd(key);
    if (!v) return false;
    *v = std::move(value);
    return true;
  }
  // Adds a default value under a new key and answers it (valid until the next
  // change); null when the key exists.
  V* TryAdd(std::string_view key) {
    uint64_t h = Hash(key);
    if (Lookup(key, h) != kNone) return nullptr;
    if (m_pool.size() + key.size() > UINT32_MAX) throw std::length_error("[CSharpLuaTable] keys exceed 4 GiB");
    if ((m_used + 1) * 4 > m_index.size() * 3) Rehash();
    uint32_t slot;
    if (!m_free.empty()) {
      slot = m_free.back();
      m_free.pop_back();
    } else {
      slot = static_cast<uint32_t>(m_slots.size());
      m_slots.emplace_back();
    }
    Slot& s = m_slots[slot];
    s.off = static_cast<uint32_t>(m_pool.size());
    s.len = static_cast<uint32_t>(key.size());
    s.hash = static_cast<uint32_t>(h);
    s.alive = true;
    s.value = V();
    m_pool.append(key);
    ++m_count;
    Insert(slot, s.hash);
    return &s.value;
  }

  bool Remove(std::string_view key) {
    uint64_t h = Hash(key);
    if (m_index.empty()) return false;
    size_t mask = m_index.size() - 1;
    for (size_t b = h & mask;; b = (b + 1) & mask) {
      uint32_t e = m_index[b];
      if (e == kEmpty) return false;
      if (e != kTomb && KeyOf(e - 1) == key) {
        m_index[b] = kTomb;
        Slot& s = m_slots[e - 1];
        s.alive = false;
        s.value = V();
        m_free.push_back(e - 1);
        --m_count;
        return true;
      }
    }
  }

  // Visits entries in order: f(std::string_view key, V& value).
  template <class F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < m_slots.size(); ++i)
      if (m_slots[i].alive) f(KeyOf(static_cast<uint32_t>(i)), m_slots[i].value);
  }
  template <class F>
  void ForEachMutable(F&& f) {
    for (size_t i = 0; i < m_slots.size(); ++i)
      if (m_slots[i].alive) f(KeyOf(static_cast<uint32_t>(i)), m_slots[i].value);
  }

  void Clear() { *this = OrderedTextMap(); }
  void ShrinkToFit() {
    m_pool.shrink_to_fit();
    m_slots.shrink_to_fit();
  }
  void Reserve(size_t entries, size_t keyChars) {
    m_slots.reserve(entries);
    m_pool.reserve(keyChars);
    if (m_count == 0 && entries > 0) {  // an index that holds them without growing
      size_t size = 8;
      while (size * 3 < (entries + 1) * 4) size *= 2;
      if (size > m_index.size()) {
        m_index.assign(size, kEmpty);
        m_used = 0;
        for (size_t i = 0; i < m_slots.size(); ++i)
          if (m_slots[i].alive) Insert(static_cast<uint32_t>(i), m_slots[i].hash);
      }
    }
  }

 private:
  static constexpr uint32_t kEmpty = 0, kTomb = UINT32_MAX, kNone = UINT32_MAX;
  struct Slot {
    uint32_t off = 0, len = 0, hash = 0;
    bool alive = false;
    V value{};
  };

  static uint64_t Hash(std::string_view k) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : k) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  std::string_view KeyOf(uint32_t slot) const {
    return std::string_view(m_pool).substr(m_slots[slot].off, m_slots[slot].len);
  }
  uint32_t Lookup(std::string_view key, uint64_t h) const {
    if (m_index.empty()) return kNone;
    size_t mask = m_index.size() - 1;
    uint32_t h32 = static_cast<uint32_t>(h);
    for (size_t b = h32 & mask;; b = (b + 1) & mask) {
      uint32_t e = m_index[b];
      if (e == kEmpty) return kNone;
      if (e != kTomb && m_slots[e - 1].hash == h32 && KeyOf(e - 1) == key) return e - 1;
    }
  }
  void Insert(uint32_t slot, uint32_t h32) {
    size_t mask = m_index.size() - 1;
    for (size_t b = h32 & mask;; b = (b + 1) & mask) {
      if (m_index[b] == kEmpty) {
        m_index[b] = slot + 1;
        ++m_used;
        return;
      }
    }
  }
  void Rehash() {
    size_t size = 8;
    while (size * 2 < (m_count + 1) * 3) size *= 2;  // at most 2/3 full after growing
    m_index.assign(size, kEmpty);
    m_used = 0;
    for (size_t i = 0; i < m_slots.size(); ++i)
      if (m_slots[i].alive) Insert(static_cast<uint32_t>(i), m_slots[i].hash);
  }

  std::string m_pool;
  std::vector<Slot> m_slots;
  std::vector<uint32_t> m_index;
  std::vector<uint32_t> m_free;
  size_t m_count = 0, m_used = 0;  // m_used counts tombstones too
};

}  // namespace hearth
