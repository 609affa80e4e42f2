#pragma once
// JSON forms of component field values, one codec per value type. Read returns
// false when the JSON has the wrong type (the field keeps its value).
//   bool, int, float, double, string: JSON scalars (ints accept 2.0, not 2.5)
//   vectors [x,y(,z(,w))], Rect [x,y,w,h], Color [r,g,b(,a)] or "#RRGGBB(AA)",
//   Color32 [r,g,b(,a)] bytes, Quaternion [x,y,z] Euler degrees or [x,y,z,w]
//   ObjectRef<T>: path from the root ("" none, "." the root itself); lists as arrays.
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace engine {

class GameObject;
class Component;

// Where object references are resolved and how they are written.
struct FieldContext {
  const GameObject* root = nullptr;  // references are paths relative to this object
  // Copies use index paths (names may repeat) and keep references that point
  // outside the copied tree as they are.
  bool copyMode = false;
  std::vector<std::shared_ptr<ObjectLife>>* externals = nullptr;
};

namespace detail {
using Json = nlohmann::json;
// Resolves a reference value to a game object or one of its components.
// `pick` selects the component of the wanted type; returns false on a bad value.
bool ReadObjectRef(const Json& j, const FieldContext& ctx, Object*& out,
                   Object* (*pick)(GameObject* go, int componentIndex));
Json WriteObjectRef(const Object* target, const FieldContext& ctx);
GameObject* OwnerOf(Object* o);

inline bool ReadFloats(const Json& j, float* out, size_t minCount, size_t maxCount) {
  if (!j.is_array() || j.size() < minCount || j.size() > maxCount) return false;
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) return false;
    out[i] = j[i].get<float>();
  }
  return true;
}
inline bool ReadInt(const Json& j, long long& out) {
  if (j.is_number_integer() || j.is_number_unsigned()) {
    out = j.get<long long>();
    return true;
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
      out = static_cast<long long>(d);
      return true;
    }
  }
  return false;
}
bool ParseHexColor(const std::string& s, float rgba[4]);
}  // namespace detail

template <class V, class Enable = void>
struct FieldCodec;  // no codec: a compile error naming the type

template <>
struct FieldCodec<bool> {
  static constexpr const char* kind = "bool";
  static bool Read(const nlohmann::json& j, bool& v, const FieldContext&) {
    if (!j.is_boolean()) return false;
    v = j.get<bool>();
    return true;
  }
  static nlohmann::json Write(bool v, const FieldContext&) { return v; }
};

template <class I>
struct FieldCodec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr const char* kind = "int";
  static bool Read(const nlohmann::json& j, I& v, const FieldContext&) {
    long long x;
    if (!detail::ReadInt(j, x)) return false;
    if (x < static_cast<long long>(std::numeric_limits<I>::min()) ||
        (x > 0 && static_cast<unsigned long long>(x) > static_cast<unsigned long long>(std::numeric_limits<I>::max())))
      return false;
    v = static_cast<I>(x);
    return true;
  }
  static nlohmann::json Write(I v, const FieldContext&) { return v; }
};

template <class F>
struct FieldCodec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  static constexpr const char* kind = std::is_same_v<F, float> ? "float" : "double";
  static bool Read(const nlohmann::json& j, F& v, const FieldContext&) {
    if (!j.is_number()) return false;
    v = j.get<F>();
    return true;
  }
  static nlohmann::json Write(F v, const FieldContext&) { return v; }
};

// Enums as their integer value; register names with ComponentTypeBuilder::Enum.
template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr const char* kind = "enum";
  static bool Read(const nlohmann::json& j, E& v, const FieldContext& c) {
    std::underlying_type_t<E> x;
    if (!FieldCodec<std::underlying_type_t<E>>::Read(j, x, c)) return false;
    v = static_cast<E>(x);
    return true;
  }
  static nlohmann::json Write(E v, const FieldContext&) { return static_cast<std::underlying_type_t<E>>(v); }
};

template <>
struct FieldCodec<std::string> {
  static constexpr const char* kind = "string";
  static bool Read(const nlohmann::json& j, std::string& v, const FieldContext&) {
    if (!j.is_string()) return false;
    v = j.get<std::string>();
    return true;
  }
  static nlohmann::json Write(const std::string& v, const FieldContext&) { return v; }
};

#define HEARTH_FLOAT_CODEC(Type, Kind, Min, Max, ...)                                  \
  template <>                                                                          \
  struct FieldCodec<Type> {                                                            \
    static constexpr const char* kind = Kind;                                          \
    static bool Read(const nlohmann::json& j, Type& v, const FieldContext&) {          \
      float f[Max] = {};                                                               \
      if (!detail::ReadFloats(j, f, Min, Max)) return false;                           \
      Type r = v;                                                                      \
      float* d[] = {__VA_ARGS__};                                                      \
      for (size_t i = 0; i < j.size(); ++i) *d[i] = f[i];                              \
      v = r;                                                                           \
      return true;                                                                     \
    }                                                                                  \
    static nlohmann::json Write(const Type& v, const FieldContext&) {                  \
      Type r = v;                                                                      \
      float* d[] = {__VA_ARGS__};                                                      \
      nlohmann::json a = nlohmann::json::array();                                      \
      for (float* p : d) a.push_back(*p);                                              \
      return a;                                                                        \
    }                                                                                  \
  };
HEARTH_FLOAT_CODEC(Vector2, "vector2", 2, 2, &r.x, &r.y)
HEARTH_FLOAT_CODEC(Vector3, "vector3", 2, 3, &r.x, &r.y, &r.z)
HEARTH_FLOAT_CODEC(Vector4, "vector4", 4, 4, &r.x, &r.y, &r.z, &r.w)
HEARTH_FLOAT_CODEC(Rect, "rect", 4, 4, &r.x, &r.y, &r.width, &r.height)
#undef HEARTH_FLOAT_CODEC

template <>
struct FieldCodec<Color> {
  static constexpr const char* kind = "color";
  static bool Read(const nlohmann::json& j, Color& v, const FieldContext&) {
    float f[4] = {0, 0, 0, 1};
    if (j.is_string()) {
      if (!detail::ParseHexColor(j.get<std::string>(), f)) return false;
    } else if (!detail::ReadFloats(j, f, 3, 4)) {
      return false;
    }
    v = {f[0], f[1], f[2], f[3]};
    return true;
  }
  static nlohmann::json Write(const Color& c, const FieldContext&) { return {c.r, c.g, c.b, c.a}; }
};

template <>
struct FieldCodec<Color32> {
  static constexpr const char* kind = "color32";
  static bool Read(const nlohmann::json& j, Color32& v, const FieldContext&) {
    if (!j.is_array() || j.size() < 3 || j.size() > 4) return false;
    int c[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < j.size(); ++i) {
      long long x;
      if (!detail::ReadInt(j[i], x) || x < 0 || x > 255) return false;
      c[i] = static_cast<int>(x);
    }
    v = Color32(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(c[3]));
    return true;
  }
  static nlohmann::json Write(const Color32& c, const FieldContext&) { return {c.r, c.g, c.b, c.a}; }
};

template <>
struct FieldCodec<Quaternion> {
  static constexpr const char* kind = "quaternion";
  static bool Read(const nlohmann::json& j, Quaternion& v, const FieldContext&) {
    float f[4] = {};
    if (!detail::ReadFloats(j, f, 3, 4)) return false;
    v = j.size() == 3 ? Quaternion::Euler(f[0], f[1], f[2]) : Quaternion(f[0], f[1], f[2], f[3]).normalized();
    return true;
  }
  static nlohmann::json Write(const Quaternion& q, const FieldContext&) { return {q.x, q.y, q.z, q.w}; }
};

#define HEARTH_INT_VECTOR_CODEC(Type, Kind, N, ...)                          \
  template <>                                                                \
  struct FieldCodec<Type> {                                                  \
    static constexpr const char* kind = Kind;                                \
    static bool Read(const nlohmann::json& j, Type& v, const FieldContext&) { \
      if (!j.is_array() || j.size() != N) return false;                      \
      Type r;                                                                \
      int* d[] = {__VA_ARGS__};                                              \
      for (size_t i = 0; i < N; ++i) {                                       \
        long long x;                                                         \
        if (!detail::ReadInt(j[i], x) || x < INT32_MIN || x > INT32_MAX) return false; \
        *d[i] = static_cast<int>(x);                                         \
      }                                                                      \
      v = r;                                                                 \
      return true;                                                           \
    }                                                                        \
    static nlohmann::json Write(const Type& v, const FieldContext&) {        \
      Type r = v;                                                            \
      int* d[] = {__VA_ARGS__};                                              \
      nlohmann::json a = nlohmann::json::array();                            \
      for (int* p : d) a.push_back(*p);                                      \
      return a;                                                              \
    }                                                                        \
  };
HEARTH_INT_VECTOR_CODEC(Vector2Int, "vector2int", 2, &r.x, &r.y)
HEARTH_INT_VECTOR_CODEC(Vector3Int, "vector3int", 3, &r.x, &r.y, &r.z)
HEARTH_INT_VECTOR_CODEC(RectInt, "rectint", 4, &r.x, &r.y, &r.width, &r.height)
#undef HEARTH_INT_VECTOR_CODEC

template <class T>
struct FieldCodec<ObjectRef<T>> {
  static constexpr const char* kind = "ref";
  static Object* Pick(GameObject* go, int componentIndex);
  static bool Read(const nlohmann::json& j, ObjectRef<T>& v, const FieldContext& c) {
    Object* o = nullptr;
    if (!detail::ReadObjectRef(j, c, o, &Pick)) return false;
    v = ObjectRef<T>(static_cast<T*>(o));
    return true;
  }
  static nlohmann::json Write(const ObjectRef<T>& v, const FieldContext& c) {
    return detail::WriteObjectRef(v.Get(), c);
  }
};

// Lists: all elements must read, else the list keeps its value.
template <class V>
struct FieldCodec<std::vector<V>> {
  static constexpr const char* kind = "list";
  static bool Read(const nlohmann::json& j, std::vector<V>& v, const FieldContext& c) {
    if (!j.is_array()) return false;
    std::vector<V> out(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      V e{};
      if (!FieldCodec<V>::Read(j[i], e, c)) return false;
      out[i] = std::move(e);
    }
    v = std::move(out);
    return true;
  }
  static nlohmann::json Write(const std::vector<V>& v, const FieldContext& c) {
    nlohmann::json a = nlohmann::json::array();
    for (const V& e : v) a.push_back(FieldCodec<V>::Write(e, c));
    return a;
  }
};

}  // namespace engine
