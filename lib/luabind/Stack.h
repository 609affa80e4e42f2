/*
 * Picks a conversion at compile time by C++ type, with bound classes handled by the primary
 * template. Containers, optionals and callbacks build on the Stack of their element or result
 * type, so nested types compose. Calls into Lua pass through detail::CallFunction, which pushes
 * the arguments between BeginCall and FinishCall. The member templates of FunctionRef, TableRef
 * and Value are defined after the specialisations because they convert through them. Code that
 * reads a value back rates it with Score, converts it with Get and then pops it.
 */
#pragma once
// How native types cross to and from Lua: Stack<T> reads an argument (Get,
// throwing the shared argument error), rates how well a Lua value fits for
// overload resolution (Score: 0 no, 1 convertible, 2 exact) and pushes a value.
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Object.h"
#include "lib/luabind/Value.h"
#include "lib/luabind/detail/Registry.h"

namespace luabind {

template <class T>
struct Stack;

namespace detail {

void RawSet(lua_State* L, int table);  // pops key and value

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// For places where the class has to be bound. Score and Value::AsObject read ClassSlot directly,
// so there an unbound type simply does not match.
template <class T>
const ClassInfo* InfoOf() {
  return Require(ClassSlot<T>::info, typeid(T).name());
}

// Pushes a pointer to a bound class, typed by its most derived bound class.
template <class T>
void PushPointer(lua_State* L, const T* p) {
  if (!p) {
    PushNil(L);
    return;
  }
  // May still be null: Require runs only after the dynamic type has been tried, so an unbound
  // static type works when the object's own class is bound.
  const ClassInfo* cls = ClassSlot<T>::info;
  void* ptr = const_cast<T*>(p);
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    // When the dynamic type is T itself, the lookup is skipped and the static class and pointer
    // are already right.
    if (typeid(*p) != typeid(T)) {
      void* q = nullptr;
      if (const ClassInfo* d = FindClassFor(p, &q)) {
        cls = d;
        // Class and pointer must change together, as the address of a base part can differ from
        // that of the derived object.
        ptr = q;
      }
    }
  } else if constexpr (std::is_polymorphic_v<T>) {
    const std::type_info& dyn = typeid(*p);
    if (dyn != typeid(T)) {
      // Only an exact match counts for types outside engine::Object; if the dynamic type is
      // unbound, the value is presented as T.
      if (const ClassInfo* d = FindClass(dyn)) {
        cls = d;
        // Casting to void* gives the start of the complete object, the address that belongs to the
        // dynamic class.
        ptr = const_cast<void*>(dynamic_cast<const void*>(p));
      }
    }
  }
  cls = Require(cls, typeid(T).name());
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    // Engine objects are pushed with the object itself so that their destruction can be noticed
    // later. Other objects are merely borrowed and must outlive their use from Lua.
    PushEngineObject(L, cls, ptr, static_cast<const engine::Object*>(p));
  } else {
    PushBorrowed(L, cls, ptr);
  }
}

template <class T>
void PushCopy(lua_State* L, T&& value) {
  using U = Bare<T>;
  Box* box = NewBox(L, InfoOf<U>(), Kind::Value, sizeof(U));
  static_assert(alignof(U) <= 16, "over-aligned types cannot be boxed");
  // Constructs the value inside the userdata. If the constructor throws, box->ptr has not been set
  // and Gc leaves the storage alone.
  new (Storage(box)) U(std::forward<T>(value));
  box->ptr = Storage(box);  // set last: the finaliser skips half-built boxes
}

template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p) {
  if (!p) {
    PushNil(L);
    return;
  }
  const ClassInfo* cls = ClassSlot<T>::info;
  void* ptr = const_cast<std::remove_const_t<T>*>(p.get());
  // The same exact-type lookup as in PushPointer, without a branch for engine objects.
  if constexpr (std::is_polymorphic_v<T>) {
    const std::type_info& dyn = typeid(*p);
    if (dyn != typeid(T)) {
      if (const ClassInfo* d = FindClass(dyn)) {
        cls = d;
        ptr = const_cast<void*>(dynamic_cast<const void*>(p.get()));
      }
    }
  }
  cls = Require(cls, typeid(T).name());
  Box* box = NewBox(L, cls, Kind::Shared, sizeof(std::shared_ptr<void>));
  // Converting to shared_ptr<void> keeps the control block and its deleter, so Gc can release the
  // reference without knowing T. box->ptr is kept apart from it because it may be the address of
  // the derived object.
  new (Storage(box)) std::shared_ptr<void>(std::const_pointer_cast<std::remove_const_t<T>>(p));
  box->ptr = ptr;
}

}  // namespace detail

// Bound classes (the primary template).
template <class T>
struct Stack {
  // kOptional is true on the types that accept nil; the vector conversion uses it to decide
  // whether an element with score 0 may still reach Get.
  static constexpr bool kOptional = false;
  // Returns a reference to the boxed object, not a copy, so it must not be kept beyond the life of
  // that object. The last argument refuses null here, where the pointer form allows it.
  static T& Get(lua_State* L, int idx) {
    return *static_cast<T*>(detail::CheckInstance(L, idx, detail::InfoOf<T>(), false));
  }
  static int Score(lua_State* L, int idx) {
    const detail::ClassInfo* info = detail::ClassSlot<T>::info;
    // An unbound T scores 0 instead of raising an error, so that overload resolution can move on
    // to other candidates.
    return info && detail::ToInstance(L, idx, info) ? 2 : 0;
  }
  static void Push(lua_State* L, const T& v) {
    // Engine objects, types that cannot be copied and classes marked byReference go by pointer, so
    // Lua sees the caller's object and its changes. Anything else is copied into a box that Lua
    // owns.
    if constexpr (std::is_base_of_v<engine::Object, T> || !std::is_copy_constructible_v<T>) {
      detail::PushPointer<T>(L, &v);
    } else {
      if (detail::InfoOf<T>()->byReference)
        detail::PushPointer<T>(L, &v);
      else
        detail::PushCopy(L, v);
    }
  }
  static void Push(lua_State* L, T&& v)
    requires(std::is_move_constructible_v<T> && !std::is_base_of_v<engine::Object, T>)
  {
    // A temporary is about to end, so it is moved into the box, whatever byReference says.
    detail::PushCopy(L, std::move(v));
  }
  static std::string Name() {
    const detail::ClassInfo* info = detail::ClassSlot<T>::info;
    return info ? info->fullName : "object";
  }
};

// Pointers to bound classes: nil is null, a destroyed engine object is null.
template <class T>
  requires std::is_class_v<T>
struct Stack<T*> {
  using U = std::remove_const_t<T>;
  static constexpr bool kOptional = true;
  static T* Get(lua_State* L, int idx) {
    return static_cast<T*>(detail::CheckInstance(L, idx, detail::InfoOf<U>(), true));
  }
  static int Score(lua_State* L, int idx) {
    int t = detail::TypeOf(L, idx);
    // Nil rates 1 and a matching object 2, so an overload with a better fit for nil elsewhere in
    // its arguments can still win.
    if (t == detail::kTNil || t == detail::kTNone) return 1;
    return Stack<U>::Score(L, idx);
  }
  static void Push(lua_State* L, T* p) { detail::PushPointer<U>(L, p); }
  static std::string Name() { return Stack<U>::Name(); }
};

template <class T>
struct Stack<std::shared_ptr<T>> {
  static constexpr bool kOptional = true;
  static std::shared_ptr<T> Get(lua_State* L, int idx) {
    using U = std::remove_const_t<T>;
    void* p = detail::CheckInstance(L, idx, detail::InfoOf<U>(), true);
    // Nil has no box to look into, so null is returned before the storage is touched.
    if (!p) return nullptr;
    detail::Box* box = detail::ToBox(L, idx);
    // Only a Shared box stores an owner to share. For the other kinds a new shared_ptr would claim
    // an object that something else owns.
    if (box->kind != detail::Kind::Shared) detail::ThrowArg(L, idx, ("shared " + Stack<U>::Name()).c_str());
    // The aliasing constructor shares ownership with the stored pointer but points at p, the
    // address CheckInstance returned for the requested class.
    return std::shared_ptr<T>(*static_cast<std::shared_ptr<void>*>(detail::Storage(box)), static_cast<T*>(p));
  }
  static int Score(lua_State* L, int idx) { return Stack<std::remove_const_t<T>*>::Score(L, idx); }
  static void Push(lua_State* L, const std::shared_ptr<T>& p) { detail::PushShared(L, p); }
  static std::string Name() { return Stack<std::remove_const_t<T>>::Name(); }
};

template <class T>
struct Stack<engine::ObjectRef<T>> {
  static constexpr bool kOptional = true;
  // Goes through the pointer form, so nil and a destroyed object give an empty reference.
  static engine::ObjectRef<T> Get(lua_State* L, int idx) { return engine::ObjectRef<T>(Stack<T*>::Get(L, idx)); }
  static int Score(lua_State* L, int idx) { return Stack<T*>::Score(L, idx); }
  static void Push(lua_State* L, const engine::ObjectRef<T>& r) { detail::PushPointer<T>(L, r.Get()); }
  static std::string Name() { return Stack<T>::Name(); }
};

template <>
struct Stack<bool> {
  static constexpr bool kOptional = true;
  static bool Get(lua_State* L, int idx) { return detail::CheckBoolean(L, idx); }
  static int Score(lua_State* L, int idx) {
    int t = detail::TypeOf(L, idx);
    // Nil and a missing argument count as convertible, so a trailing boolean can be left out;
    // other types score 0.
    return t == detail::kTBoolean ? 2 : (t == detail::kTNil || t == detail::kTNone) ? 1 : 0;
  }
  static void Push(lua_State* L, bool b) { detail::PushBoolean(L, b); }
  static std::string Name() { return "boolean"; }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Stack<T> {
  static constexpr bool kOptional = false;
  static T Get(lua_State* L, int idx) {
    int64_t v = detail::CheckInteger(L, idx);
    // Narrower types are range-checked before the cast: for uint8_t, 255 passes while 256 and -1
    // raise the range error instead of wrapping.
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        detail::ThrowRange(idx, "integer");
    } else if constexpr (std::is_unsigned_v<T>) {
      // 64-bit unsigned values keep their bit pattern (Lua integers are signed).
    }
    return static_cast<T>(v);
  }
  static int Score(lua_State* L, int idx) { return detail::ScoreInteger(L, idx); }
  // The largest uint64_t is pushed as -1, and Get casts -1 back to the same value.
  static void Push(lua_State* L, T v) { detail::PushInteger(L, static_cast<int64_t>(v)); }
  static std::string Name() { return "integer"; }
};

template <class T>
  requires std::is_floating_point_v<T>
struct Stack<T> {
  static constexpr bool kOptional = false;
  static T Get(lua_State* L, int idx) { return static_cast<T>(detail::CheckNumber(L, idx)); }
  static int Score(lua_State* L, int idx) {
    // A float is exact and an integer only convertible, which leaves room for an integer overload
    // to win on integer arguments. Strings score 0 even when they hold digits.
    return detail::TypeOf(L, idx) == detail::kTNumber ? (detail::IsInteger(L, idx) ? 1 : 2) : 0;
  }
  static void Push(lua_State* L, T v) { detail::PushNumber(L, static_cast<double>(v)); }
  static std::string Name() { return "number"; }
};

template <class T>
  requires std::is_enum_v<T>
struct Stack<T> {
  static constexpr bool kOptional = false;
  static T Get(lua_State* L, int idx) { return static_cast<T>(detail::CheckInteger(L, idx)); }
  static int Score(lua_State* L, int idx) { return detail::ScoreInteger(L, idx); }
  static void Push(lua_State* L, T v) { detail::PushInteger(L, static_cast<int64_t>(v)); }
  static std::string Name() { return "integer"; }
};

namespace detail {
inline int ScoreString(lua_State* L, int idx) {
  int t = TypeOf(L, idx);
  // A number is accepted where a string is wanted, but rates below a real string.
  return t == kTString ? 2 : t == kTNumber ? 1 : 0;
}
}  // namespace detail

template <>
struct Stack<std::string> {
  static constexpr bool kOptional = false;
  static std::string Get(lua_State* L, int idx) { return std::string(detail::CheckBytes(L, idx)); }
  static int Score(lua_State* L, int idx) { return detail::ScoreString(L, idx); }
  static void Push(lua_State* L, const std::string& s) { detail::PushBytes(L, s.data(), s.size()); }
  static std::string Name() { return "string"; }
};

template <>
struct Stack<std::string_view> {
  static constexpr bool kOptional = false;
  // The view points into memory owned by Lua and is valid only while that string stays reachable,
  // for example on the stack during the call. Use std::string to keep the text.
  static std::string_view Get(lua_State* L, int idx) { return detail::CheckBytes(L, idx); }
  static int Score(lua_State* L, int idx) { return detail::ScoreString(L, idx); }
  static void Push(lua_State* L, std::string_view s) { detail::PushBytes(L, s.data(), s.size()); }
  static std::string Name() { return "string"; }
};

template <>
struct Stack<const char*> {
  static constexpr bool kOptional = false;
  // Lua ends its strings with a zero byte, so this works as a C string; text with an embedded zero
  // looks shorter to C functions. The lifetime is that of the string_view form.
  static const char* Get(lua_State* L, int idx) { return detail::CheckBytes(L, idx).data(); }
  static int Score(lua_State* L, int idx) { return detail::ScoreString(L, idx); }
  static void Push(lua_State* L, const char* s) {
    if (s)
      detail::PushBytes(L, s, std::char_traits<char>::length(s));
    else
      detail::PushNil(L);
  }
  static std::string Name() { return "string"; }
};

// Byte arrays cross as strings of bytes.
template <>
struct Stack<std::vector<uint8_t>> {
  static constexpr bool kOptional = false;
  static std::vector<uint8_t> Get(lua_State* L, int idx) {
    std::string_view s = detail::CheckBytes(L, idx);
    // Copied by length, so zero bytes are kept.
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  static int Score(lua_State* L, int idx) { return detail::ScoreString(L, idx); }
  static void Push(lua_State* L, const std::vector<uint8_t>& b) {
    detail::PushBytes(L, reinterpret_cast<const char*>(b.data()), b.size());
  }
  static std::string Name() { return "string"; }
};

template <>
struct Stack<Value> {
  static constexpr bool kOptional = true;
  static Value Get(lua_State* L, int idx) { return Value::FromStack(L, idx); }
  // Anything fits, but only as convertible, so an overload with an exact type is preferred.
  static int Score(lua_State*, int) { return 1; }
  static void Push(lua_State* L, const Value& v) { v.Push(L); }
  static std::string Name() { return "any"; }
};

template <>
struct Stack<FunctionRef> {
  static constexpr bool kOptional = false;
  static FunctionRef Get(lua_State* L, int idx) {
    detail::CheckType(L, idx, detail::kTFunction, "function");
    return FunctionRef(Ref::FromStack(L, idx));
  }
  static int Score(lua_State* L, int idx) { return detail::TypeOf(L, idx) == detail::kTFunction ? 2 : 0; }
  static void Push(lua_State* L, const FunctionRef& f) { f.Push(L); }
  static std::string Name() { return "function"; }
};

template <>
struct Stack<TableRef> {
  static constexpr bool kOptional = false;
  static TableRef Get(lua_State* L, int idx) {
    detail::CheckType(L, idx, detail::kTTable, "table");
    return TableRef(Ref::FromStack(L, idx));
  }
  // A table is exact here, while vectors and maps rate it 1, so between such overloads the one
  // taking a TableRef wins.
  static int Score(lua_State* L, int idx) { return detail::TypeOf(L, idx) == detail::kTTable ? 2 : 0; }
  static void Push(lua_State* L, const TableRef& t) { t.Push(L); }
  static std::string Name() { return "table"; }
};

template <class T>
struct Stack<std::optional<T>> {
  static constexpr bool kOptional = true;
  static std::optional<T> Get(lua_State* L, int idx) {
    int t = detail::TypeOf(L, idx);
    // Nil is handled before the inner type is asked, so an optional works even for types that
    // refuse nil.
    if (t == detail::kTNil || t == detail::kTNone) return std::nullopt;
    return std::optional<T>(Stack<T>::Get(L, idx));
  }
  static int Score(lua_State* L, int idx) {
    int t = detail::TypeOf(L, idx);
    if (t == detail::kTNil || t == detail::kTNone) return 1;
    return Stack<T>::Score(L, idx);
  }
  static void Push(lua_State* L, const std::optional<T>& v) {
    if (v)
      Stack<T>::Push(L, *v);
    else
      detail::PushNil(L);
  }
  static std::string Name() { return Stack<T>::Name() + "?"; }
};

template <class T>
struct Stack<std::vector<T>> {
  static constexpr bool kOptional = false;
  static std::vector<T> Get(lua_State* L, int idx) {
    // Elements are pushed while reading, which would make a relative index point at the wrong
    // slot.
    idx = detail::AbsIndex(L, idx);
    detail::CheckType(L, idx, detail::kTTable, "table");
    size_t n = detail::RawLength(L, idx);
    std::vector<T> out;
    out.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
      detail::RawGetIndex(L, idx, static_cast<int64_t>(i));
      // Checked before Get so that the error names the table argument and the position: {1.5,
      // true} read as a vector of double fails with "at [2]". Types that accept nil skip this
      // check and leave the decision to Get.
      if (!Stack<T>::Score(L, -1) && !Stack<T>::kOptional) {
        throw detail::ArgError{idx, "table of " + Stack<T>::Name(),
                               "table with " + detail::Describe(L, -1) + " at [" + std::to_string(i) + "]"};
      }
      // An absolute index is passed because a nested conversion may push further values.
      out.push_back(Stack<T>::Get(L, detail::Top(L)));
      detail::Pop(L, 1);
    }
    return out;
  }
  // The elements are not examined, so overloads taking vectors of different types tie and the
  // first is chosen.
  static int Score(lua_State* L, int idx) { return detail::TypeOf(L, idx) == detail::kTTable ? 1 : 0; }
  static void Push(lua_State* L, const std::vector<T>& v) {
    detail::NewTable(L, static_cast<int>(v.size()), 0);
    int t = detail::Top(L);
    for (size_t i = 0; i < v.size(); ++i) {
      // Elements of std::vector<bool> are proxy objects, not bool references, hence the direct
      // push.
      if constexpr (std::is_same_v<T, bool>)
        detail::PushBoolean(L, v[i]);
      else
        Stack<T>::Push(L, v[i]);
      // C++ index 0 becomes Lua index 1. The set consumes the pushed element, so the table is on
      // top again for the next round.
      detail::RawSetIndex(L, t, static_cast<int64_t>(i + 1));
    }
  }
  static std::string Name() { return "table"; }
};

namespace detail {
template <class M>
struct StringMapStack {
  using T = typename M::mapped_type;
  static constexpr bool kOptional = false;
  static M Get(lua_State* L, int idx) {
    idx = AbsIndex(L, idx);
    CheckType(L, idx, kTTable, "table");
    M out;
    // A nil key starts the traversal at the first entry.
    PushNil(L);
    while (Next(L, idx)) {
      // Number keys are refused, not converted: turning a key into a string in place would confuse
      // the traversal, which needs the original key to find the next one.
      if (TypeOf(L, -2) != kTString) throw ArgError{idx, "table with string keys", "table with " + Describe(L, -2) + " key"};
      // No exception for kOptional as in the vector form, since a value met in a Lua table
      // traversal is not nil.
      if (!Stack<T>::Score(L, -1))
        throw ArgError{idx, "table of " + Stack<T>::Name(), "table with " + Describe(L, -1) + " value"};
      std::string key(ToBytes(L, -2));
      out.emplace(std::move(key), Stack<T>::Get(L, Top(L)));
      // Pops the value and keeps the key, from which Next continues.
      Pop(L, 1);
    }
    return out;
  }
  static int Score(lua_State* L, int idx) { return TypeOf(L, idx) == kTTable ? 1 : 0; }
  static void Push(lua_State* L, const M& m) {
    NewTable(L, 0, static_cast<int>(m.size()));
    int t = Top(L);
    for (const auto& [k, v] : m) {
      PushBytes(L, k.data(), k.size());
      Stack<T>::Push(L, v);
      // Takes both key and value, so the table is on top again after each entry.
      RawSet(L, t);
    }
  }
  static std::string Name() { return "table"; }
};
}  // namespace detail

template <class T>
struct Stack<std::map<std::string, T>> : detail::StringMapStack<std::map<std::string, T>> {};
template <class T>
struct Stack<std::unordered_map<std::string, T>> : detail::StringMapStack<std::unordered_map<std::string, T>> {};

// A Lua function as a std::function; once the state is gone a call does
// nothing (and returns a default R).
template <class R, class... A>
struct Stack<std::function<R(A...)>> {
  static constexpr bool kOptional = true;
  static std::function<R(A...)> Get(lua_State* L, int idx) {
    int t = detail::TypeOf(L, idx);
    // Nil gives an empty std::function, which callers must test before calling.
    if (t == detail::kTNil || t == detail::kTNone) return {};
    FunctionRef f = Stack<FunctionRef>::Get(L, idx);
    // The closure owns the reference to the Lua function, so the callback can be stored after the
    // current call returns.
    return [f = std::move(f)](A... args) -> R {
      if constexpr (std::is_void_v<R>) {
        CallResult r = f.Call(args...);
        // A failure is reported, not thrown, so the native caller carries on. IsValid keeps calls
        // made after the state has closed silent.
        if (!r.ok && f.IsValid()) detail::Report("[luabind] callback failed: " + r.Text());
      } else {
        std::optional<R> r = f.template Invoke<R>(args...);
        // Invoke has already reported a failed call. R must be default-constructible for this
        // fallback, which also covers a result that does not convert.
        return r ? std::move(*r) : R{};
      }
    };
  }
  static int Score(lua_State* L, int idx) {
    int t = detail::TypeOf(L, idx);
    return t == detail::kTFunction ? 2 : (t == detail::kTNil || t == detail::kTNone) ? 1 : 0;
  }
  static std::string Name() { return "function"; }
};

namespace detail {

// Decay strips references and const and turns a string literal's array type into const char*, so
// that each finds its specialisation.
template <class T>
using StackOf = Stack<std::decay_t<T>>;

// Pushes a call result; tuples and pairs become several results.
template <class R>
int PushResult(lua_State* L, R&& r) {
  // Forwarding lets a returned temporary be moved into its box instead of copied or borrowed.
  StackOf<R>::Push(L, std::forward<R>(r));
  return 1;
}
template <class... T>
int PushResult(lua_State* L, std::tuple<T...>&& r) {
  // The comma fold pushes from left to right, so the first tuple element is the first Lua result;
  // an empty tuple gives none.
  std::apply([L](auto&&... v) { (StackOf<decltype(v)>::Push(L, v), ...); }, r);
  return sizeof...(T);
}
template <class A, class B>
int PushResult(lua_State* L, std::pair<A, B>&& r) {
  StackOf<A>::Push(L, r.first);
  StackOf<B>::Push(L, r.second);
  return 2;
}

template <class... A>
void PushAll([[maybe_unused]] lua_State* L, const A&... args) {  // L is unused for no arguments
  (StackOf<const A>::Push(L, args), ...);
}

template <class... A>
CallResult CallFunction(const Ref& fn, bool wantResults, const A&... args) {
  int base = 0;
  lua_State* L = BeginCall(fn, base);
  // No Lua state to call into; nothing has been pushed yet.
  if (!L) return ClosedResult();
  try {
    PushAll(L, args...);
  } catch (const std::exception& e) {
    // Converting an argument can throw, for instance for an unbound class. The arguments already
    // pushed are dealt with by AbortCall through base, and the caller gets a failed result instead
    // of an exception.
    return AbortCall(L, base, e.what());
  }
  // The argument count comes from the parameter pack, so each Stack<T>::Push must leave exactly
  // one value.
  return FinishCall(L, base, static_cast<int>(sizeof...(A)), wantResults);
}

}  // namespace detail

template <class... A>
  requires(!IsValueList<A...>)
CallResult FunctionRef::Call(const A&... args) const {
  return detail::CallFunction(*this, false, args...);
}

template <class... A>
  requires(!IsValueList<A...>)
CallResult FunctionRef::CallWithResults(const A&... args) const {
  return detail::CallFunction(*this, true, args...);
}

template <class R, class... A>
std::optional<R> FunctionRef::Invoke(const A&... args) const {
  // Results are requested because the first one is converted below; none at all counts as nil.
  CallResult r = detail::CallFunction(*this, true, args...);
  if (!r.ok) {
    if (IsValid()) detail::Report("[luabind] call failed: " + r.Text());
    return std::nullopt;
  }
  Value v = r.values.empty() ? Value() : r.values.front();
  // Fetched after the call, since the script may have closed the state meanwhile.
  lua_State* L = Handle();
  if (!L) return std::nullopt;
  detail::StackCheck check(L, 0, "FunctionRef::Invoke");
  v.Push(L);
  std::optional<R> out;
  try {
    // A result of the wrong type gives nullopt without a report, and a conversion that throws ends
    // the same way. Callers cannot tell this from a failed call by the return value.
    if (Stack<R>::Score(L, -1) > 0) out = Stack<R>::Get(L, detail::Top(L));
  } catch (...) {
  }
  detail::Pop(L, 1);
  return out;
}

template <class T>
std::optional<T> TableRef::GetAs(std::string_view key) const {
  lua_State* L = Handle();
  // When PushField fails there is nothing to pop, so returning here keeps the stack level.
  if (!L || !detail::PushField(*this, L, key)) return std::nullopt;
  std::optional<T> out;
  try {
    // Score comes first so that a plain mismatch does not cost an exception; the catch covers
    // values that fit by type but fail in Get, such as an integer out of range.
    if (Stack<T>::Score(L, -1) > 0) out = Stack<T>::Get(L, detail::Top(L));
  } catch (...) {
  }
  detail::Pop(L, 1);
  return out;
}

template <class T>
std::optional<T> TableRef::GetAs(int64_t index) const {
  lua_State* L = Handle();
  // Works like the overload for string keys, with an integer key passed on unshifted: Lua arrays
  // start at 1.
  if (!L || !detail::PushIndex(*this, L, index)) return std::nullopt;
  std::optional<T> out;
  try {
    if (Stack<T>::Score(L, -1) > 0) out = Stack<T>::Get(L, detail::Top(L));
  } catch (...) {
  }
  detail::Pop(L, 1);
  return out;
}

template <class T>
bool TableRef::Set(std::string_view key, const T& value) const {
  lua_State* L = Handle();
  if (!L) return false;
  // A conversion that throws halfway, for example inside a vector, may leave a partly filled table
  // behind; the saved height removes it.
  int top = detail::Top(L);
  try {
    detail::StackOf<T>::Push(L, value);
  } catch (...) {
    detail::SetTop(L, top);
    return false;
  }
  return detail::SetFieldFromTop(*this, L, key);
}

template <class... A>
CallResult TableRef::CallMethod(std::string_view name, const A&... args) const {
  lua_State* L = Handle();
  if (!L) return detail::ClosedResult();
  if (!PushMethod(L, name)) return detail::AbortCall(L, detail::Top(L), "no such function " + std::string(name));
  // The function is held by a reference and popped, so the stack is level again before
  // CallFunction sets up its own frame.
  FunctionRef fn(Ref::FromStack(L, -1));
  detail::Pop(L, 1);
  // Passing the table itself first makes it `self`, as the colon syntax does in Lua.
  return detail::CallFunction(fn, false, *this, args...);
}

template <class... A>
CallResult TableRef::CallMethodWithResults(std::string_view name, const A&... args) const {
  lua_State* L = Handle();
  if (!L) return detail::ClosedResult();
  if (!PushMethod(L, name)) return detail::AbortCall(L, detail::Top(L), "no such function " + std::string(name));
  FunctionRef fn(Ref::FromStack(L, -1));
  // The same sequence as in CallMethod; only the request for results differs.
  detail::Pop(L, 1);
  return detail::CallFunction(fn, true, *this, args...);
}

template <class T>
Value Value::Object(T* object) {
  NativeObject o;
  if (!object) return Value();
  o.cls = detail::InfoOf<std::remove_const_t<T>>();
  o.ptr = const_cast<std::remove_const_t<T>*>(object);
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    o.kind = detail::Kind::Object;
    // Holds the life record, not the object, so the Value can outlast the engine object without
    // keeping it alive. For other types nothing is held and the caller must keep the object in
    // existence.
    o.keep = object->Life();
    void* p = nullptr;
    // Prefers the deepest bound class of the object; if none is found, the static type set above
    // stays.
    if (const detail::ClassInfo* d = detail::FindClassFor(object, &p)) {
      o.cls = d;
      o.ptr = p;
    }
  }
  return Value(std::move(o));
}

template <class T>
Value Value::Object(std::shared_ptr<T> object) {
  if (!object) return Value();
  NativeObject o;
  o.cls = detail::InfoOf<std::remove_const_t<T>>();
  // Read before the move below, which empties `object`.
  o.ptr = const_cast<std::remove_const_t<T>*>(object.get());
  o.kind = detail::Kind::Shared;
  o.keep = std::const_pointer_cast<std::remove_const_t<T>>(std::move(object));
  return Value(std::move(o));
}

template <class T>
Value Value::Copy(T object) {
  NativeObject o;
  o.cls = detail::InfoOf<T>();
  auto p = std::make_shared<T>(std::move(object));
  // Taken before p is moved into keep, which then owns the copy for as long as the Value holds it.
  o.ptr = p.get();
  o.keep = std::move(p);
  o.kind = detail::Kind::Value;
  return Value(std::move(o));
}

template <class T>
T* Value::AsObject() const {
  const NativeObject* o = AsNative();
  const detail::ClassInfo* want = detail::ClassSlot<T>::info;
  // Null both for a Value that holds no native object and for a T that is not bound.
  if (!o || !want) return nullptr;
  return static_cast<T*>(detail::ObjectOf(*o, want));
}

}  // namespace luabind
