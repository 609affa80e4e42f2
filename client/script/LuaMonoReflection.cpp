#include "client/script/LuaMonoReflection.h"

#include "engine/core/Component.h"
#include "lib/luabind/Stack.h"

namespace hearth {

namespace {
void Check(const luabind::CallResult& r) {
  if (!r.ok) throw luabind::Error(r.error);
}
}  // namespace

void LuaMonoReflection::CallVoid(const char* name) { Check(m_table.CallMethod(name)); }

std::string LuaMonoReflection::CreateInst(const std::string& className) {
  luabind::CallResult r = m_table.CallMethodWithResults("CreateInst", className);
  Check(r);
  if (r.values.empty() || r.values.front().IsNil()) return {};
  if (r.values.front().GetType() == luabind::Value::Type::String) return r.values.front().AsString();
  if (auto i = r.values.front().ToInteger()) return std::to_string(*i);
  return {};
}

void LuaMonoReflection::DestroyInst(const std::string& instName) { Check(m_table.CallMethod("DestroyInst", instName)); }

void LuaMonoReflection::LinkValue(const std::string& k, float v) { Check(m_table.CallMethod("LinkValue", k, v)); }

void LuaMonoReflection::SetOwner(engine::Component* owner) {
  m_table.Set("owner", luabind::Value::Object(owner));
}

engine::Component* LuaMonoReflection::owner() const { return m_table.Get("owner").AsObject<engine::Component>(); }

}  // namespace hearth
