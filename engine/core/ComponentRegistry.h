#pragma once
// Component types describe their fields once; the description serves template
// loading, copying (Instantiate) and generic script access:
//
//   ComponentRegistry::Register<Camera>("Camera")
//       .Field("depth", &Camera::m_depth)
//       .Enum("renderType", &Camera::m_renderType, {{"Base", RenderType::Base}, {"Overlay", RenderType::Overlay}})
//       .Field("cameraStack", &Camera::m_cameraStack);
//
// Register from a static initialiser in the type's .cpp (modules link whole).
// A Field on a member of a registered base type may also be registered by
// naming the base with .Base("Behaviour"): lookups walk the base chain.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/GameObject.h"

namespace engine {

class Transform;

struct FieldInfo {
  std::string name;
  std::string kind;  // "bool", "int", "float", "vector3", "enum", "ref", "list", "custom", ...
  std::function<bool(Component&, const nlohmann::json&, const FieldContext&)> read;
  std::function<nlohmann::json(const Component&, const FieldContext&)> write;
};

struct ComponentType {
  std::string name;
  std::string baseName;  // registered base whose fields are inherited, or empty
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<Component>()> create;
  bool (*isInstance)(const Component*) = nullptr;
  uint8_t hookMask = 0;
  bool isTransform = false;
  std::vector<FieldInfo> fields;
};

template <class T>
class ComponentTypeBuilder {
 public:
  explicit ComponentTypeBuilder(ComponentType* type) : m_type(type) {}

  template <class M, class C>
  ComponentTypeBuilder& Field(std::string name, M C::*member) {
    static_assert(std::is_base_of_v<C, T>, "the member must belong to the registered type or a base");
    FieldInfo f;
    f.name = std::move(name);
    f.kind = FieldCodec<M>::kind;
    f.read = [member](Component& c, const nlohmann::json& j, const FieldContext& ctx) {
      return FieldCodec<M>::Read(j, static_cast<T&>(c).*member, ctx);
    };
    f.write = [member](const Component& c, const FieldContext& ctx) {
      return FieldCodec<M>::Write(static_cast<const T&>(c).*member, ctx);
    };
    return Add(std::move(f));
  }

  // An enum read from its name or integer value and written as its name.
  template <class E, class C>
  ComponentTypeBuilder& Enum(std::string name, E C::*member, std::vector<std::pair<std::string, E>> names) {
    static_assert(std::is_enum_v<E>);
    auto table = std::make_shared<std::vector<std::pair<std::string, E>>>(std::move(names));
    FieldInfo f;
    f.name = std::move(name);
    f.kind = "enum";
    f.read = [member, table](Component& c, const nlohmann::json& j, const FieldContext& ctx) {
      E& v = static_cast<T&>(c).*member;
      if (j.is_string()) {
        for (auto& [n, e] : *table)
          if (n == j.get<std::string>()) return (v = e, true);
        return false;
      }
      long long x;
      if (!detail::ReadInt(j, x)) return false;
      for (auto& [n, e] : *table)
        if (static_cast<long long>(e) == x) return (v = e, true);
      return false;
    };
    f.write = [member, table](const Component& c, const FieldContext&) -> nlohmann::json {
      E v = static_cast<const T&>(c).*member;
      for (auto& [n, e] : *table)
        if (e == v) return n;
      return static_cast<long long>(v);
    };
    return Add(std::move(f));
  }

  // A value reached through accessors (setters that keep caches right).
  template <class V>
  ComponentTypeBuilder& Property(std::string name, std::function<V(const T&)> get, std::function<void(T&, V)> set) {
    FieldInfo f;
    f.name = std::move(name);
    f.kind = FieldCodec<V>::kind;
    f.read = [set](Component& c, const nlohmann::json& j, const FieldContext& ctx) {
      V v{};
      if (!FieldCodec<V>::Read(j, v, ctx)) return false;
      set(static_cast<T&>(c), std::move(v));
      return true;
    };
    f.write = [get](const Component& c, const FieldContext& ctx) {
      return FieldCodec<V>::Write(get(static_cast<const T&>(c)), ctx);
    };
    return Add(std::move(f));
  }

  // Own JSON read and write, e.g. for a list of {Key, Value} records. Read returns false on bad input.
  ComponentTypeBuilder& Custom(std::string name, std::function<bool(T&, const nlohmann::json&, const FieldContext&)> read,
                               std::function<nlohmann::json(const T&, const FieldContext&)> write) {
    FieldInfo f;
    f.name = std::move(name);
    f.kind = "custom";
    f.read = [read](Component& c, const nlohmann::json& j, const FieldContext& ctx) {
      return read(static_cast<T&>(c), j, ctx);
    };
    f.write = [write](const Component& c, const FieldContext& ctx) { return write(static_cast<const T&>(c), ctx); };
    return Add(std::move(f));
  }

  ComponentTypeBuilder& Base(std::string baseName) {
    m_type->baseName = std::move(baseName);
    return *this;
  }

 private:
  ComponentTypeBuilder& Add(FieldInfo f);
  ComponentType* m_type;
};

class ComponentRegistry {
 public:
  // Registers (or re-registers, replacing the fields) a default-constructible component type.
  template <class T>
  static ComponentTypeBuilder<T> Register(std::string name) {
    static_assert(std::is_base_of_v<Component, T>);
    ComponentType t;
    t.name = std::move(name);
    t.type = typeid(T);
    t.create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
    t.isInstance = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
    t.hookMask = detail::HookMask<T>();
    t.isTransform = std::is_base_of_v<Transform, T>;
    return ComponentTypeBuilder<T>(Add(std::move(t)));
  }

  static const ComponentType* Find(std::string_view name);
  // The registered type of exactly this component's class (null when unregistered).
  static const ComponentType* FindFor(const Component& component);
  static std::vector<std::string> TypeNames();
  // Fields of the type and its registered bases (base fields first).
  static std::vector<const FieldInfo*> Fields(const ComponentType& type);
  static const FieldInfo* FindField(const ComponentType& type, std::string_view name);

  // Script access. References are paths relative to the component's root
  // object. False on an unregistered type, an unknown field, or a bad value.
  static bool GetFieldJson(const Component* component, std::string_view field, nlohmann::json& out);
  static bool SetFieldJson(Component* component, std::string_view field, const nlohmann::json& value);

 private:
  static ComponentType* Add(ComponentType type);
};

template <class T>
ComponentTypeBuilder<T>& ComponentTypeBuilder<T>::Add(FieldInfo f) {
  for (auto& existing : m_type->fields)
    if (existing.name == f.name) return (existing = std::move(f), *this);
  m_type->fields.push_back(std::move(f));
  return *this;
}

template <class T>
Object* FieldCodec<ObjectRef<T>>::Pick(GameObject* go, int componentIndex) {
  if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Object>) {
    return go;
  } else {
    if (componentIndex >= 0) return dynamic_cast<T*>(go->GetComponentAtIndex(componentIndex));
    return go->GetComponent<T>();
  }
}

inline bool GetFieldJson(const Component* c, std::string_view field, nlohmann::json& out) {
  return ComponentRegistry::GetFieldJson(c, field, out);
}
inline bool SetFieldJson(Component* c, std::string_view field, const nlohmann::json& value) {
  return ComponentRegistry::SetFieldJson(c, field, value);
}

}  // namespace engine
