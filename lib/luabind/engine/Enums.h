#pragma once
// Internal to the engine bindings: enums bound once as CS tables and checked
// when a script writes them, so a component never holds a value that names no
// enumerator (the same rule template loading applies).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "lib/luabind/Class.h"

namespace luabind::engine_bind {

template <class E>
struct EnumSet {
  static inline std::string name;  // "CameraClearFlags", as error messages say it
  static inline std::vector<int64_t> values;
};

// Binds CS.<fullName> and records its values for Checked<E>.
template <class E>
void BindEnum(const std::string& fullName, std::initializer_list<std::pair<const char*, E>> values) {
  Enum<E> e(fullName);
  size_t dot = fullName.rfind('.');
  EnumSet<E>::name = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
  EnumSet<E>::values.clear();
  for (const auto& [name, value] : values) {
    e.Value(name, value);
    EnumSet<E>::values.push_back(static_cast<int64_t>(value));
  }
}

// The value as E; raises "bad value for property ... (E expected, got integer 9)".
template <class E>
E Checked(int64_t v) {
  for (int64_t ok : EnumSet<E>::values)
    if (ok == v) return static_cast<E>(v);
  throw detail::ArgError{3, EnumSet<E>::name, "integer " + std::to_string(v)};
}

}  // namespace luabind::engine_bind
