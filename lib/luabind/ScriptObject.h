#pragma once
// A script table seen as a native interface: calling operation "X" calls the
// table's function X (found through its metatable too) with the table first.
//
//   class LuaMonoReflection : public luabind::ScriptObject {
//    public:
//     using ScriptObject::ScriptObject;
//     void Awake() { Call("Awake"); }
//     std::string CreateInst(const std::string& c) { return CallAs<std::string>("CreateInst", c); }
//   };
//
// A missing function throws luabind::Error("no such function X"); a script
// error throws ScriptError. Thrown inside a bound function, either becomes a
// Lua error in the calling script. Once the state is closed calls do nothing.
#include <string>
#include <string_view>

#include "lib/luabind/Value.h"

namespace luabind {

class ScriptError : public Error {
 public:
  ScriptError(const std::string& message, std::string traceback) : Error(message), m_traceback(std::move(traceback)) {}
  const std::string& Traceback() const { return m_traceback; }

 private:
  std::string m_traceback;
};

class ScriptObject {
 public:
  ScriptObject() = default;
  explicit ScriptObject(TableRef table) : m_table(std::move(table)) {}

  const TableRef& Table() const { return m_table; }
  bool IsValid() const { return m_table.IsValid(); }
  // The table has a function under `name`.
  bool Has(std::string_view name) const;

  template <class... A>
  void Call(std::string_view name, const A&... args) const {
    if (!m_table.IsValid()) return;
    Check(name, m_table.CallMethod(name, args...));
  }

  // Converts the first result; throws Error when it does not convert.
  template <class R, class... A>
  R CallAs(std::string_view name, const A&... args) const {
    if (!m_table.IsValid()) return R{};
    CallResult r = m_table.CallMethodWithResults(name, args...);
    Check(name, r);
    lua_State* L = m_table.Handle();
    if (!L) return R{};
    Value first = r.values.empty() ? Value() : r.values.front();
    first.Push(L);
    std::optional<R> out;
    try {
      if (Stack<R>::Score(L, -1) > 0) out = Stack<R>::Get(L, detail::Top(L));
    } catch (...) {
    }
    std::string got = detail::Describe(L, -1);
    detail::Pop(L, 1);
    if (!out) throw Error(std::string(name) + " returned " + got + ", " + Stack<R>::Name() + " expected");
    return std::move(*out);
  }

  // Never throws: the result says what happened.
  template <class... A>
  CallResult TryCall(std::string_view name, const A&... args) const {
    return m_table.CallMethod(name, args...);
  }

 private:
  void Check(std::string_view name, const CallResult& r) const;

  TableRef m_table;
};

}  // namespace luabind
