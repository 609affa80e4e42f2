#pragma once
// Declarative class binding. Write the binding next to the class:
//
//   LUABIND_REGISTER(LuaManager) {
//     luabind::Class<hearth::LuaManager>("LuaManager")
//         .StaticProperty<&LuaManager::Instance>("Instance")
//         .Method<&LuaManager::UnloadModule>("UnloadModule");
//   }
//
// Every State created afterwards sees the class as CS.LuaManager. A dotted
// name places the class in a namespace ("Quonvale.SDK.PlatformManager") or,
// when the prefix is a bound class, nests it in that class.
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>

#include "lib/luabind/detail/Binders.h"

namespace luabind {

template <class T>
class Class {
 public:
  explicit Class(const std::string& fullName) {
    m_info = &detail::DeclareClass(std::type_index(typeid(T)), fullName);
    detail::ClassSlot<T>::info = m_info;
    m_info->size = sizeof(T);
    m_info->engineObject = std::is_base_of_v<engine::Object, T>;
    if constexpr (std::is_base_of_v<engine::Object, T>)
      m_info->fromObject = [](engine::Object* o) -> void* { return dynamic_cast<T*>(o); };
    if constexpr (std::is_destructible_v<T>) m_info->destroy = [](void* p) { static_cast<T*>(p)->~T(); };
    if constexpr (std::is_copy_constructible_v<T> && !std::is_base_of_v<engine::Object, T>) {
      m_info->copy = [](void* storage, const void* from) { new (storage) T(*static_cast<const T*>(from)); };
    }
  }

  // T& and const T& results are handed out as borrowed pointers instead of
  // copies (for long-lived objects such as singletons).
  Class& ByReference() {
    m_info->byReference = true;
    return *this;
  }

  // Members of B are found on a T; a T is accepted where a B is expected.
  template <class B>
  Class& Base() {
    static_assert(std::is_base_of_v<B, T>, "Base<B>() needs B to be a base of T");
    m_info->bases.push_back({[]() -> const detail::ClassInfo* { return detail::ClassSlot<B>::info; },
                             [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }});
    return *this;
  }

  // obj:Name(...): a member function, or a free function taking self first.
  // Several methods under one name are overloads.
  template <auto F>
  Class& Method(const std::string& name) {
    AddMethod<detail::Fixed<F>>(m_info->methods, name, nullptr);
    return *this;
  }
  template <class F>
  Class& Method(const std::string& name, F f) {
    AddMethod<detail::Stored<F>>(m_info->methods, name, std::make_shared<F>(std::move(f)));
    return *this;
  }

  // CS.Class.Name(...): a static member or free function.
  template <auto F>
  Class& StaticMethod(const std::string& name) {
    detail::AddOverload<detail::StaticBinder<detail::Fixed<F>, 1>>(Slot(m_info->statics, name), nullptr, 0);
    return *this;
  }
  template <class F>
  Class& StaticMethod(const std::string& name, F f) {
    detail::AddOverload<detail::StaticBinder<detail::Stored<F>, 1>>(Slot(m_info->statics, name),
                                                                    std::make_shared<F>(std::move(f)), 0);
    return *this;
  }

  // Metamethods ("__add", "__eq", "__tostring", "__len", ...). Operands come
  // as Lua gives them, so `2 * v` and `v * 2` are two overloads of "__mul".
  template <auto F>
  Class& Meta(const std::string& name) {
    AddMeta<detail::Fixed<F>>(name, nullptr);
    return *this;
  }
  template <class F>
  Class& Meta(const std::string& name, F f) {
    AddMeta<detail::Stored<F>>(name, std::make_shared<F>(std::move(f)));
    return *this;
  }

  // obj.name: a getter (member function, or free function taking self), and an optional setter.
  template <auto G>
  Class& Property(const std::string& name) {
    AddProperty<detail::Fixed<G>, void>(name, nullptr);
    return *this;
  }
  template <auto G, auto S>
  Class& Property(const std::string& name) {
    AddProperty<detail::Fixed<G>, detail::Fixed<S>>(name, nullptr);
    return *this;
  }
  template <class G>
  Class& Property(const std::string& name, G g) {
    AddProperty<detail::Stored<G>, void>(name, std::make_shared<G>(std::move(g)));
    return *this;
  }
  template <class G, class S>
  Class& Property(const std::string& name, G g, S s) {
    AddProperty<detail::Stored<G>, detail::Stored<S>>(name, std::make_shared<std::pair<G, S>>(std::move(g), std::move(s)));
    return *this;
  }

  // obj.name for a data member: read-write unless the member is const.
  template <auto M>
  Class& Field(const std::string& name) {
    using F = std::remove_reference_t<decltype(std::declval<T&>().*M)>;
    if constexpr (std::is_const_v<F>)
      AddProperty<detail::Fixed<M>, void>(name, nullptr);
    else
      AddProperty<detail::Fixed<M>, detail::Fixed<M>>(name, nullptr);
    return *this;
  }
  template <auto M>
  Class& ReadOnlyField(const std::string& name) {
    AddProperty<detail::Fixed<M>, void>(name, nullptr);
    return *this;
  }

  // CS.Class.name: a static function returning the value (and an optional
  // setter taking it), or the address of a static variable.
  template <auto G>
  Class& StaticProperty(const std::string& name) {
    AddStaticProperty<detail::Fixed<G>, void>(name);
    return *this;
  }
  template <auto G, auto S>
  Class& StaticProperty(const std::string& name) {
    AddStaticProperty<detail::Fixed<G>, detail::Fixed<S>>(name);
    return *this;
  }
  template <auto P>
  Class& StaticField(const std::string& name) {
    if constexpr (std::is_const_v<std::remove_pointer_t<decltype(P)>>)
      AddStaticProperty<detail::Fixed<P>, void>(name);
    else
      AddStaticProperty<detail::Fixed<P>, detail::Fixed<P>>(name);
    return *this;
  }

  // CS.Class(args...): builds a boxed copy from T(args...).
  template <class... A>
  Class& Constructor() {
    detail::AddOverload<detail::ConstructorBinder<T, A...>>(Constructors(), nullptr, 1);
    return *this;
  }
  // CS.Class(args...) through a factory returning T, T* or std::shared_ptr<T>.
  template <class F>
  Class& Constructor(F factory) {
    detail::AddOverload<detail::StaticBinder<detail::Stored<F>, 2>>(Constructors(), std::make_shared<F>(std::move(factory)), 1);
    return *this;
  }

 private:
  detail::Function& Slot(std::vector<std::unique_ptr<detail::Function>>& list, const std::string& name) {
    return detail::FindOrAdd(list, *m_info, name);
  }

  detail::Function& Constructors() {
    if (!m_info->constructors) {
      m_info->constructors = std::make_unique<detail::Function>();
      m_info->constructors->name = m_info->name;
      m_info->constructors->qualified = m_info->fullName;
      m_info->constructors->argShift = 1;
    }
    return *m_info->constructors;
  }

  template <class Target>
  void AddMethod(std::vector<std::unique_ptr<detail::Function>>& list, const std::string& name,
                 std::shared_ptr<void> data) {
    using S = detail::Sig<typename Target::Type>;
    if constexpr (S::kMember)
      detail::AddOverload<detail::MemberBinder<T, Target>>(Slot(list, name), std::move(data), 0);
    else
      detail::AddOverload<detail::SelfFirstBinder<T, Target>>(Slot(list, name), std::move(data), 0);
  }

  template <class Target>
  void AddMeta(const std::string& name, std::shared_ptr<void> data) {
    using S = detail::Sig<typename Target::Type>;
    if constexpr (S::kMember)
      detail::AddOverload<detail::MemberBinder<T, Target>>(Slot(m_info->metas, name), std::move(data), 0);
    else
      detail::AddOverload<detail::StaticBinder<Target, 1>>(Slot(m_info->metas, name), std::move(data), 0);
  }

  // Stored getter/setter pairs share one data block: a std::pair<G, S>.
  template <class G, class S>
  struct First {
    using Type = G;
    static constexpr bool kNeedsData = true;
    static const G& Get(const void* d) { return static_cast<const std::pair<G, S>*>(d)->first; }
  };
  template <class G, class S>
  struct Second {
    using Type = S;
    static constexpr bool kNeedsData = true;
    static const S& Get(const void* d) { return static_cast<const std::pair<G, S>*>(d)->second; }
  };

  template <class GT, class ST>
  void AddProperty(const std::string& name, std::shared_ptr<void> data) {
    detail::Property& p = detail::AddProperty(m_info->properties, *m_info, name);
    p.data = std::move(data);
    if constexpr (std::is_void_v<ST>) {
      p.get = &detail::GetProperty<T, GT>;
    } else if constexpr (GT::kNeedsData && ST::kNeedsData) {
      using G = typename GT::Type;
      using S = typename ST::Type;
      p.get = &detail::GetProperty<T, First<G, S>>;
      p.set = &detail::SetProperty<T, Second<G, S>>;
    } else {
      p.get = &detail::GetProperty<T, GT>;
      p.set = &detail::SetProperty<T, ST>;
    }
  }

  template <class GT, class ST>
  void AddStaticProperty(const std::string& name) {
    detail::Property& p = detail::AddProperty(m_info->staticProperties, *m_info, name);
    p.get = &detail::GetStatic<GT>;
    if constexpr (!std::is_void_v<ST>) p.set = &detail::SetStatic<ST>;
  }

  detail::ClassInfo* m_info;
};

// A table of names to integers: CS.Engine.LogType.Error.
template <class E>
class Enum {
 public:
  explicit Enum(const std::string& fullName) : m_info(&detail::DeclareEnum(fullName)) {}
  Enum& Value(const std::string& name, E value) {
    m_info->values.emplace_back(name, static_cast<int64_t>(value));
    return *this;
  }

 private:
  detail::EnumInfo* m_info;
};

}  // namespace luabind

// Declares a registration block; it runs once, before the first State is built.
#define LUABIND_REGISTER(Name)                                                                    \
  static void LuabindRegister_##Name();                                                           \
  static const ::luabind::detail::Registrar luabindRegistrar_##Name(&LuabindRegister_##Name); \
  static void LuabindRegister_##Name()
