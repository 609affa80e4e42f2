#pragma once
// References to Lua values held by native code, and the small dynamic value
// type used for argument lists of any shape.
//
// A reference keeps a weak link to its State: once the state is closed every
// reference becomes inert (calls report "state closed", reads give nil), and
// dropping it later is safe.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/luabind/detail/Api.h"

namespace luabind {

class State;
class Value;

namespace detail {
// Shared by a State and every reference into it; cleared when the state closes.
struct StateLink {
  lua_State* L = nullptr;
  State* state = nullptr;
};
std::shared_ptr<StateLink> LinkOf(lua_State* L);
}  // namespace detail

// A registry reference to any Lua value.
class Ref {
 public:
  Ref() = default;
  Ref(const Ref& other);
  Ref(Ref&& other) noexcept;
  Ref& operator=(const Ref& other);
  Ref& operator=(Ref&& other) noexcept;
  ~Ref();

  // Holds a value and its state is still open.
  bool IsValid() const;
  bool IsEmpty() const { return !IsValid(); }
  void Reset();
  // The main thread of the state; null once the state is closed.
  lua_State* Handle() const;

  // Internal: refers to the value at `idx` of `L` / pushes the value (nil when empty).
  static Ref FromStack(lua_State* L, int idx);
  void Push(lua_State* L) const;
  bool operator==(const Ref& other) const;

 protected:
  std::shared_ptr<detail::StateLink> m_link;
  int m_ref = -2;  // no reference
};

// What a call into Lua gave: success, or the error message and its traceback.
struct CallResult {
  bool ok = false;
  std::string error;
  std::string traceback;
  std::vector<Value> values;  // the returned values, when asked for

  explicit operator bool() const { return ok; }
  // "message\nstack traceback: ..." for logs.
  std::string Text() const;
};

// One argument that is a list of Values (a vector, array or span of them).
template <class... A>
concept IsValueList = sizeof...(A) == 1 && (std::is_convertible_v<const A&, std::span<const Value>> && ...);

class FunctionRef : public Ref {
 public:
  FunctionRef() = default;
  explicit FunctionRef(Ref ref) : Ref(std::move(ref)) {}

  // Calls the function with native arguments; errors are returned, never thrown.
  template <class... A>
    requires(!IsValueList<A...>)
  CallResult Call(const A&... args) const;
  template <class... A>
    requires(!IsValueList<A...>)
  CallResult CallWithResults(const A&... args) const;
  // Calls with a dynamic argument list.
  // Defined after Value (CallResult's destructor needs the complete type).
  CallResult Call(std::span<const Value> args) const;
  CallResult CallWithResults(std::span<const Value> args) const;
  CallResult CallList(std::span<const Value> args, bool wantResults) const;
  // Calls and converts the first result to R (nullopt on error or mismatch).
  template <class R, class... A>
  std::optional<R> Invoke(const A&... args) const;
};

class TableRef : public Ref {
 public:
  TableRef() = default;
  explicit TableRef(Ref ref) : Ref(std::move(ref)) {}

  // Reads honour metatables (__index); an error while reading gives nil.
  Value Get(std::string_view key) const;
  Value Get(int64_t index) const;
  template <class T>
  std::optional<T> GetAs(std::string_view key) const;
  template <class T>
  std::optional<T> GetAs(int64_t index) const;
  // Writes honour __newindex; false when the write failed or the state is closed.
  bool Set(std::string_view key, const Value& value) const;
  bool Set(int64_t index, const Value& value) const;
  template <class T>
  bool Set(std::string_view key, const T& value) const;
  // The raw sequence length (no __len).
  size_t Length() const;
  // Visits every raw key/value pair (next order).
  void ForEach(const std::function<void(const Value& key, const Value& value)>& visit) const;
  // Calls table[name](table, args...); "no such function <name>" when absent.
  template <class... A>
  CallResult CallMethod(std::string_view name, const A&... args) const;
  template <class... A>
  CallResult CallMethodWithResults(std::string_view name, const A&... args) const;

  // Internal: pushes table[name] checked to be a function; false (nothing pushed) otherwise.
  bool PushMethod(lua_State* L, std::string_view name) const;
};

// A native object as a value: either a userdata that came from Lua, or an
// object to hand to Lua (weak handle, shared pointer, copy or borrowed pointer).
struct NativeObject {
  Ref ref;
  const detail::ClassInfo* cls = nullptr;
  void* ptr = nullptr;
  std::shared_ptr<void> keep;
  detail::Kind kind = detail::Kind::Borrowed;
};

class Value {
 public:
  enum class Type { Nil, Boolean, Integer, Number, String, Object, Table, Function, Other };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : m_v(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) : m_v(static_cast<int64_t>(i)) {}
  Value(double d) : m_v(d) {}
  Value(float f) : m_v(static_cast<double>(f)) {}
  Value(const char* s) : m_v(std::string(s ? s : "")) {}
  Value(std::string s) : m_v(std::move(s)) {}
  Value(std::string_view s) : m_v(std::string(s)) {}
  Value(TableRef t) : m_v(std::move(t)) {}
  Value(FunctionRef f) : m_v(std::move(f)) {}
  Value(NativeObject o) : m_v(std::move(o)) {}
  // Any other Lua value (threads, foreign userdata).
  static Value FromRef(Ref r);
  // Native objects, typed by their bound class (defined in Stack.h).
  template <class T>
  static Value Object(T* object);
  template <class T>
  static Value Object(std::shared_ptr<T> object);
  template <class T>
  static Value Copy(T object);

  Type GetType() const { return static_cast<Type>(m_v.index()); }
  bool IsNil() const { return GetType() == Type::Nil; }
  // Lua truthiness: everything but nil and false.
  bool Truthy() const;
  bool AsBool(bool fallback = false) const;
  // Integers, and floats with an exact integer value.
  std::optional<int64_t> ToInteger() const;
  int64_t AsInteger(int64_t fallback = 0) const { return ToInteger().value_or(fallback); }
  double AsNumber(double fallback = 0) const;
  // The bytes of a string value; empty for other types.
  const std::string& AsString() const;
  TableRef AsTable() const;
  FunctionRef AsFunction() const;
  const NativeObject* AsNative() const { return std::get_if<NativeObject>(&m_v); }
  // The object as T when it is a live bound object of T or of a class derived from it.
  template <class T>
  T* AsObject() const;

  // Internal.
  void Push(lua_State* L) const;
  static Value FromStack(lua_State* L, int idx);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, NativeObject, TableRef, FunctionRef, Ref> m_v;
};

inline CallResult FunctionRef::Call(std::span<const Value> args) const { return CallList(args, false); }
inline CallResult FunctionRef::CallWithResults(std::span<const Value> args) const { return CallList(args, true); }

namespace detail {
// Call plumbing shared by the templates: pushes the traceback handler and the
// function; null (and `error` set) when the state is closed.
lua_State* BeginCall(const Ref& fn, int& base);
CallResult FinishCall(lua_State* L, int base, int nargs, bool wantResults);
CallResult AbortCall(lua_State* L, int base, const std::string& error);
CallResult ClosedResult();
// Pushes table[key] with metatables honoured; false (nothing pushed) on error.
bool PushField(const Ref& table, lua_State* L, std::string_view key);
bool PushIndex(const Ref& table, lua_State* L, int64_t index);
// Pops the value on top and stores it as table[key] (honouring __newindex).
bool SetFieldFromTop(const Ref& table, lua_State* L, std::string_view key);
void* ObjectOf(const NativeObject& o, const ClassInfo* want);
}  // namespace detail

}  // namespace luabind

#include "lib/luabind/Stack.h"
