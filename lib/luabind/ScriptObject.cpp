/*
 * Turns a failed call into an exception, checking again for the function to tell a missing one
 * from a script error.
 */
#include "lib/luabind/ScriptObject.h"

#include "lib/luabind/detail/Internal.h"

namespace luabind {

bool ScriptObject::Has(std::string_view name) const {
  lua_State* L = m_table.Handle();
  if (!L || !m_table.PushMethod(L, name)) return false;
  // PushMethod left the function on the stack.
  lua_pop(L, 1);
  return true;
}

void ScriptObject::Check(std::string_view name, const CallResult& r) const {
  if (r.ok || !m_table.IsValid()) return;
  if (!Has(name)) throw Error("no such function " + std::string(name));
  throw ScriptError(r.error, r.traceback);
}

}  // namespace luabind
