#pragma once
// A script table seen by native code as a component-like object: each
// operation calls the table's function of the same name with the table first.
// A missing function raises luabind::Error("no such function <name>"); an
// error inside the script function raises luabind::Error with its message.
#include <string>

#include "lib/luabind/Value.h"

namespace engine {
class Component;
}

namespace hearth {

class LuaMonoReflection {
 public:
  LuaMonoReflection() = default;
  explicit LuaMonoReflection(luabind::TableRef table) : m_table(std::move(table)) {}
  bool IsValid() const { return m_table.IsValid(); }
  const luabind::TableRef& Table() const { return m_table; }

  void Awake() { CallVoid("Awake"); }
  void OnEnable() { CallVoid("OnEnable"); }
  void Start() { CallVoid("Start"); }
  void FixedUpdate() { CallVoid("FixedUpdate"); }
  void Update() { CallVoid("Update"); }
  void LateUpdate() { CallVoid("LateUpdate"); }
  void OnDisable() { CallVoid("OnDisable"); }
  void OnDistroy() { CallVoid("OnDistroy"); }
  std::string CreateInst(const std::string& className);
  void DestroyInst(const std::string& instName);
  void LinkValue(const std::string& k, float v);
  // Stores the hosting component in the table's field "owner".
  void SetOwner(engine::Component* owner);
  engine::Component* owner() const;

 private:
  void CallVoid(const char* name);
  luabind::TableRef m_table;
};

}  // namespace hearth
