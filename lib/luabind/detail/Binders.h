#pragma once
// Internal: generated lua_CFunctions for bound callables. Each binder reads its
// arguments with Stack<T>, calls the target and pushes the result; the member
// pointer forms are template arguments, so a call does no lookups at all.
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/luabind/Stack.h"

namespace luabind::detail {

template <class... A>
struct List {};

template <class F>
struct Sig;
template <class R, class... A>
struct Sig<R (*)(A...)> {
  using Ret = R;
  using Args = List<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Sig<R (*)(A...) noexcept> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...)> {
  using Ret = R;
  using Args = List<A...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) noexcept> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const noexcept> : Sig<R (C::*)(A...)> {};
// Lambdas and other callables: the signature of operator(), as a free function.
template <class F>
  requires requires { &F::operator(); }
struct Sig<F> {
  using Op = Sig<decltype(&F::operator())>;
  using Ret = typename Op::Ret;
  using Args = typename Op::Args;
  static constexpr bool kMember = false;
};

template <class L>
struct Split;  // first argument and the rest
template <class A0, class... A>
struct Split<List<A0, A...>> {
  using First = A0;
  using Rest = List<A...>;
};

template <class A>
using Held = decltype(StackOf<A>::Get(nullptr, 0));

// Passes a converted argument on: references as lvalues, owned temporaries moved.
template <class A, class H>
decltype(auto) Pass(H& h) {
  if constexpr (std::is_reference_v<H> || std::is_lvalue_reference_v<A>)
    return static_cast<H&>(h);
  else
    return static_cast<H&&>(h);
}

template <class A>
bool ScoreOne(lua_State* L, int idx, int top, int& total) {
  if (idx > top) {
    if (!StackOf<A>::kOptional) return false;
    total += 1;
    return true;
  }
  int s = StackOf<A>::Score(L, idx);
  total += s;
  return s > 0;
}

template <class Ret, class ArgList>
struct Invoker;
template <class Ret, class... A>
struct Invoker<Ret, List<A...>> {
  template <class Call>
  static int Run(lua_State* L, int first, Call&& call) {
    return Impl(L, first, call, std::index_sequence_for<A...>{});
  }
  template <class Call, size_t... I>
  static int Impl(lua_State* L, int first, Call& call, std::index_sequence<I...>) {
    std::tuple<Held<A>...> args{StackOf<A>::Get(L, first + static_cast<int>(I))...};
    if constexpr (std::is_void_v<Ret>) {
      call(Pass<A, Held<A>>(std::get<I>(args))...);
      return 0;
    } else {
      return PushResult(L, call(Pass<A, Held<A>>(std::get<I>(args))...));
    }
  }
  static int Score(lua_State* L, int first) {
    int top = Top(L);
    if (top - first + 1 > static_cast<int>(sizeof...(A))) return -1;
    int total = 0;
    int idx = first;
    bool ok = true;
    ((ok = ok && ScoreOne<A>(L, idx++, top, total)), ...);
    return ok ? total : -1;
  }
  static std::string Signature() {
    std::string s = "(";
    bool firstName = true;
    ((s += (firstName ? "" : ", ") + StackOf<A>::Name(), firstName = false), ...);
    return s + ")";
  }
};

// Where a callable's target comes from: a template argument or stored data.
template <auto F>
struct Fixed {
  using Type = decltype(F);
  static constexpr bool kNeedsData = false;
  static constexpr Type Get(const void*) { return F; }
};
template <class F>
struct Stored {
  using Type = F;
  static constexpr bool kNeedsData = true;
  static const F& Get(const void* d) { return *static_cast<const F*>(d); }
};

template <class T>
T* Self(lua_State* L) {
  return static_cast<T*>(CheckSelf(L, 1, ClassSlot<T>::info));
}

// obj:Method(...) for a member function pointer of T (or of a base of T).
template <class T, class Target>
struct MemberBinder {
  using S = Sig<typename Target::Type>;
  using I = Invoker<typename S::Ret, typename S::Args>;
  static constexpr bool kNeedsData = Target::kNeedsData;
  static constexpr int kFirst = 2;
  static int Run(lua_State* L, const void* data) {
    T* self = Self<T>(L);
    auto f = Target::Get(data);
    return I::Run(L, 2, [self, f](auto&&... a) -> decltype(auto) { return (self->*f)(std::forward<decltype(a)>(a)...); });
  }
  static int Score(lua_State* L, int first) { return I::Score(L, first); }
  static std::string Signature() { return I::Signature(); }
};

// obj:Method(...) for a free function or lambda whose first parameter is self.
template <class T, class Target>
struct SelfFirstBinder {
  using S = Sig<typename Target::Type>;
  using SelfArg = typename Split<typename S::Args>::First;
  using I = Invoker<typename S::Ret, typename Split<typename S::Args>::Rest>;
  static constexpr bool kNeedsData = Target::kNeedsData;
  static constexpr int kFirst = 2;
  static int Run(lua_State* L, const void* data) {
    T* self = Self<T>(L);
    const auto& f = Target::Get(data);
    return I::Run(L, 2, [self, &f](auto&&... a) -> decltype(auto) {
      if constexpr (std::is_pointer_v<std::remove_reference_t<SelfArg>>)
        return f(self, std::forward<decltype(a)>(a)...);
      else
        return f(*self, std::forward<decltype(a)>(a)...);
    });
  }
  static int Score(lua_State* L, int first) { return I::Score(L, first); }
  static std::string Signature() { return I::Signature(); }
};

// A static function: every Lua argument from `First` on is a parameter.
template <class Target, int First>
struct StaticBinder {
  using S = Sig<typename Target::Type>;
  using I = Invoker<typename S::Ret, typename S::Args>;
  static constexpr bool kNeedsData = Target::kNeedsData;
  static constexpr int kFirst = First;
  static int Run(lua_State* L, const void* data) {
    const auto& f = Target::Get(data);
    return I::Run(L, First, [&f](auto&&... a) -> decltype(auto) { return f(std::forward<decltype(a)>(a)...); });
  }
  static int Score(lua_State* L, int first) { return I::Score(L, first); }
  static std::string Signature() { return I::Signature(); }
};

// Class(args...) through __call on the class table: builds a boxed copy.
template <class T, class... A>
struct ConstructorBinder {
  using I = Invoker<T, List<A...>>;
  static constexpr bool kNeedsData = false;
  static constexpr int kFirst = 2;
  static int Run(lua_State* L, const void*) {
    return I::Run(L, 2, [](auto&&... a) { return T(std::forward<decltype(a)>(a)...); });
  }
  static int Score(lua_State* L, int first) { return I::Score(L, first); }
  static std::string Signature() { return I::Signature(); }
};

template <class B>
int CallOf(lua_State* L, const Overload& ov) {
  return B::Run(L, ov.data.get());
}

template <class B>
int DirectOf(lua_State* L) {
  return Boundary(L, [](lua_State* L, const NameInfo*&) {
    return B::Run(L, B::kNeedsData ? UpvalueData(L) : nullptr);
  });
}

template <class B>
void AddOverload(Function& f, std::shared_ptr<void> data, int argShift) {
  auto ov = std::make_unique<Overload>();
  ov->qualified = f.qualified;
  ov->argShift = argShift;
  ov->call = &CallOf<B>;
  ov->direct = &DirectOf<B>;
  ov->score = &B::Score;
  ov->first = B::kFirst;
  ov->data = std::move(data);
  ov->signature = B::Signature();
  f.overloads.push_back(std::move(ov));
}

// ---- properties

template <class T, class Target>
int GetProperty(lua_State* L, const Property& p) {
  using G = typename Target::Type;
  T* self = Self<T>(L);
  const auto& g = Target::Get(p.data.get());
  if constexpr (std::is_member_object_pointer_v<G>) {
    StackOf<decltype(self->*g)>::Push(L, self->*g);
    return 1;
  } else if constexpr (std::is_member_function_pointer_v<G>) {
    return PushResult(L, (self->*g)());
  } else {
    return PushResult(L, g(*self));
  }
}

template <class F>
struct SetterArg;
template <class R, class C, class A>
struct SetterArg<R (C::*)(A)> {
  using Type = A;
};
template <class R, class C, class A>
struct SetterArg<R (C::*)(A) noexcept> {
  using Type = A;
};
template <class F>
  requires(!std::is_member_function_pointer_v<F>)
struct SetterArg<F> {
  using Type = typename Split<typename Split<typename Sig<F>::Args>::Rest>::First;
};

template <class T, class Target>
void SetProperty(lua_State* L, const Property& p, int idx) {
  using S = typename Target::Type;
  T* self = Self<T>(L);
  const auto& s = Target::Get(p.data.get());
  if constexpr (std::is_member_object_pointer_v<S>) {
    using F = Bare<decltype(self->*s)>;
    self->*s = StackOf<F>::Get(L, idx);
  } else if constexpr (std::is_member_function_pointer_v<S>) {
    using A = typename SetterArg<S>::Type;
    Held<A> v = StackOf<A>::Get(L, idx);
    (self->*s)(Pass<A, Held<A>>(v));
  } else {
    using A = typename SetterArg<S>::Type;
    Held<A> v = StackOf<A>::Get(L, idx);
    s(*self, Pass<A, Held<A>>(v));
  }
}

// Static properties: a function returning the value, or a pointer to a variable.
template <class Target>
int GetStatic(lua_State* L, const Property& p) {
  using G = typename Target::Type;
  const auto& g = Target::Get(p.data.get());
  if constexpr (std::is_pointer_v<G> && !std::is_function_v<std::remove_pointer_t<G>>) {
    StackOf<decltype(*g)>::Push(L, *g);
    return 1;
  } else {
    return PushResult(L, g());
  }
}

template <class Target>
void SetStatic(lua_State* L, const Property& p, int idx) {
  using S = typename Target::Type;
  const auto& s = Target::Get(p.data.get());
  if constexpr (std::is_pointer_v<S> && !std::is_function_v<std::remove_pointer_t<S>>) {
    using F = Bare<decltype(*s)>;
    *s = StackOf<F>::Get(L, idx);
  } else {
    using A = typename Split<typename Sig<S>::Args>::First;
    Held<A> v = StackOf<A>::Get(L, idx);
    s(Pass<A, Held<A>>(v));
  }
}

}  // namespace luabind::detail
