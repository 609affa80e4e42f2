#pragma once
// Record shapes for JSON (nlohmann-json): a list as {"target": [...]}, a
// dictionary as {"keys": [...], "values": [...]}, a two-level dictionary,
// and the usual server response {"code", "message", "data"}.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hearth {

template <class T>
struct Serialization {
  std::vector<T> target;
  Serialization() = default;
  explicit Serialization(std::vector<T> list) : target(std::move(list)) {}
  const std::vector<T>& ToList() const { return target; }
};

template <class T>
void to_json(nlohmann::json& j, const Serialization<T>& s) { j = nlohmann::json{{"target", s.target}}; }
template <class T>
void from_json(const nlohmann::json& j, Serialization<T>& s) { s.target = j.value("target", std::vector<T>{}); }

// The dictionary form keeps its map in insertion order (keys/values pairs).
template <class K, class V>
struct SerializationMap {
  std::vector<K> keys;
  std::vector<V> values;
  std::vector<std::pair<K, V>> target;  // the map, in its order; not written to JSON

  SerializationMap() = default;
  explicit SerializationMap(std::vector<std::pair<K, V>> map) : target(std::move(map)) {}
  const std::vector<std::pair<K, V>>& ToDictionary() const { return target; }

  void OnBeforeSerialize() {
    keys.clear();
    values.clear();
    for (auto& [k, v] : target) {
      keys.push_back(k);
      values.push_back(v);
    }
  }
  // The first min(|keys|, |values|) pairs, in list order; a repeated key throws.
  void OnAfterDeserialize() {
    target.clear();
    size_t n = std::min(keys.size(), values.size());
    for (size_t i = 0; i < n; ++i) {
      for (auto& p : target)
        if (p.first == keys[i]) throw std::invalid_argument("[Serialization] repeated key in keys");
      target.emplace_back(keys[i], values[i]);
    }
  }
};

template <class K, class V>
void to_json(nlohmann::json& j, const SerializationMap<K, V>& s) {
  SerializationMap<K, V> copy = s;
  copy.OnBeforeSerialize();
  j = nlohmann::json{{"keys", copy.keys}, {"values", copy.values}};
}
template <class K, class V>
void from_json(const nlohmann::json& j, SerializationMap<K, V>& s) {
  s.keys = j.value("keys", std::vector<K>{});
  s.values = j.value("values", std::vector<V>{});
  s.OnAfterDeserialize();
}

template <class K1, class K2, class V>
class MultiKeyDictionary : public std::map<K1, std::map<K2, V>> {
 public:
  // The inner map, created empty when absent.
  std::map<K2, V>& operator[](const K1& key) { return std::map<K1, std::map<K2, V>>::operator[](key); }
  bool ContainsKey(const K1& key1, const K2& key2) const {
    auto it = this->find(key1);
    return it != this->end() && it->second.count(key2) != 0;
  }
};

template <class T>
struct ServerData {
  int32_t code = 0;
  std::string message;
  T data{};
};

template <class T>
void to_json(nlohmann::json& j, const ServerData<T>& s) {
  j = nlohmann::json{{"code", s.code}, {"message", s.message}, {"data", s.data}};
}
template <class T>
void from_json(const nlohmann::json& j, ServerData<T>& s) {
  s.code = j.value("code", 0);
  s.message = j.value("message", std::string());
  if (j.contains("data") && !j["data"].is_null()) s.data = j["data"].template get<T>();
}

}  // namespace hearth
