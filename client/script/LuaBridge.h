#pragma once
// Script-driven components. LuaBridge attaches a script instance to a scene
// object and hands it the component's configured values; LuaBinder hands
// scripts a table of the scene objects and components a view is wired with.
#include <string>
#include <vector>

#include "client/script/LuaMonoReflection.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "lib/luabind/Value.h"

namespace hearth {

struct LuaKeyValue {
  std::string Key;
  float Value = 0;
};

class LuaBridge : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "LuaBridge"; }
  std::string ScriptName = "DefaultName";
  std::vector<LuaKeyValue> LuaKV;

  // The script table at luaMonoMap[className][instName].
  static LuaMonoReflection GetInst(const std::string& className, const std::string& instName);
  const std::string& InstName() const { return _instName; }
  const LuaMonoReflection& LuaObj() const { return _luaObj; }

 protected:
  void Awake() override;
  void OnDestroy() override;

 private:
  std::string _instName;
  LuaMonoReflection _luaObj;
};

struct BindComponent {
  std::string m_key;
  engine::ObjectRef<engine::Component> m_target;
};

struct BindGameObject {
  std::string m_key;
  engine::ObjectRef<engine::GameObject> m_go;
  std::vector<BindComponent> m_components;
};

class LuaBinder : public engine::Behaviour {
 public:
  const char* TypeName() const override { return "LuaBinder"; }
  engine::ObjectRef<LuaBinder> binder;
  std::vector<BindGameObject> m_bindGameObjects;

  // A table of the wired objects, or nothing when there is no Lua state.
  luabind::Value BindView();
  // Not implemented: raises an error.
  void Dispose();
};

}  // namespace hearth
