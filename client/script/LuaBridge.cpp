#include "client/script/LuaBridge.h"

#include <stdexcept>

#include "client/script/LuaManager.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "lib/luabind/Stack.h"

namespace hearth {

namespace {
luabind::State* LiveState() {
  if (LuaManager::IsNull()) return nullptr;
  luabind::State* s = LuaManager::Instance()->LuaEnv();
  return s && !s->IsClosed() ? s : nullptr;
}
}  // namespace

LuaMonoReflection LuaBridge::GetInst(const std::string& className, const std::string& instName) {
  luabind::State* state = LiveState();
  if (!state) return {};
  luabind::TableRef map = state->GetGlobalTable("luaMonoMap");
  if (!map.IsValid()) return {};
  luabind::TableRef cls = map.Get(className).AsTable();
  if (!cls.IsValid()) return {};
  return LuaMonoReflection(cls.Get(instName).AsTable());
}

void LuaBridge::Awake() {
  try {
    if (!_luaObj.IsValid()) {
      luabind::State* state = LiveState();
      if (!state) throw luabind::Error("no Lua state");
      LuaMonoReflection scriptClass(state->GetGlobalTable(ScriptName));
      if (!scriptClass.IsValid()) throw luabind::Error("no script class " + ScriptName);
      _instName = scriptClass.CreateInst(ScriptName);
      _luaObj = GetInst(ScriptName, _instName);
      if (!_luaObj.IsValid()) throw luabind::Error("no instance luaMonoMap." + ScriptName + "." + _instName);
      _luaObj.SetOwner(this);
      for (const auto& kv : LuaKV) _luaObj.LinkValue(kv.Key, kv.Value);
    }
    _luaObj.Awake();
  } catch (const std::exception& e) {
    engine::Log::Exception(std::string("[LuaBridge] ") + ScriptName + ": " + e.what());
  }
}

void LuaBridge::OnDestroy() {
  if (!_luaObj.IsValid()) return;
  try {
    _luaObj.OnDistroy();
    _luaObj.DestroyInst(_instName);
  } catch (const std::exception& e) {
    engine::Log::Exception(std::string("[LuaBridge] ") + ScriptName + ": " + e.what());
  }
  _instName.clear();
}

luabind::Value LuaBinder::BindView() {
  luabind::State* state = LiveState();
  if (!state) return {};
  luabind::TableRef view = state->NewTable();
  for (const auto& entry : m_bindGameObjects) {
    luabind::TableRef e = state->NewTable();
    bool hasRect = false;
    for (const auto& c : entry.m_components) {
      e.Set(c.m_key, luabind::Value::Object(c.m_target.Get()));
      hasRect = hasRect || c.m_key == "RectTransform";
    }
    engine::GameObject* go = entry.m_go.Get();
    e.Set("Go", luabind::Value::Object(go));
    if (!hasRect) e.Set("Trans", luabind::Value::Object(go ? go->transform() : nullptr));
    if (go && go == gameObject()) view.Set("this", luabind::Value(e));
    else view.Set(entry.m_key, luabind::Value(e));
  }
  return luabind::Value(view);
}

void LuaBinder::Dispose() { throw std::logic_error("LuaBinder.Dispose is not implemented"); }

// ---- template fields -----------------------------------------------------

namespace {
bool ReadKV(LuaBridge& b, const nlohmann::json& j, const engine::FieldContext&) {
  if (!j.is_array()) return false;
  std::vector<LuaKeyValue> out;
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("Key") || !e["Key"].is_string()) return false;
    LuaKeyValue kv;
    kv.Key = e["Key"].get<std::string>();
    if (e.contains("Value")) {
      if (!e["Value"].is_number()) return false;
      kv.Value = e["Value"].get<float>();
    }
    out.push_back(std::move(kv));
  }
  b.LuaKV = std::move(out);
  return true;
}

nlohmann::json WriteKV(const LuaBridge& b, const engine::FieldContext&) {
  auto a = nlohmann::json::array();
  for (const auto& kv : b.LuaKV) a.push_back({{"Key", kv.Key}, {"Value", kv.Value}});
  return a;
}

// Each entry: {"m_key", "m_go": path, "m_components": [{"m_key", "m_target": path, "type": component type}]}.
bool ReadBindings(LuaBinder& b, const nlohmann::json& j, const engine::FieldContext& ctx) {
  if (!j.is_array()) return false;
  std::vector<BindGameObject> out;
  for (const auto& e : j) {
    if (!e.is_object()) return false;
    BindGameObject bind;
    bind.m_key = e.value("m_key", std::string());
    if (e.contains("m_go") && !engine::FieldCodec<engine::ObjectRef<engine::GameObject>>::Read(e["m_go"], bind.m_go, ctx))
      return false;
    for (const auto& c : e.value("m_components", nlohmann::json::array())) {
      if (!c.is_object()) return false;
      BindComponent comp;
      comp.m_key = c.value("m_key", std::string());
      engine::ObjectRef<engine::GameObject> target;
      if (c.contains("m_target") && !engine::FieldCodec<engine::ObjectRef<engine::GameObject>>::Read(c["m_target"], target, ctx))
        return false;
      const std::string type = c.value("type", comp.m_key);
      if (engine::GameObject* go = target.Get()) comp.m_target = go->GetComponent(type);
      bind.m_components.push_back(std::move(comp));
    }
    out.push_back(std::move(bind));
  }
  b.m_bindGameObjects = std::move(out);
  return true;
}

nlohmann::json WriteBindings(const LuaBinder& b, const engine::FieldContext& ctx) {
  auto a = nlohmann::json::array();
  for (const auto& bind : b.m_bindGameObjects) {
    nlohmann::json e{{"m_key", bind.m_key},
                     {"m_go", engine::FieldCodec<engine::ObjectRef<engine::GameObject>>::Write(bind.m_go, ctx)}};
    auto comps = nlohmann::json::array();
    for (const auto& c : bind.m_components) {
      engine::Component* target = c.m_target.Get();
      engine::ObjectRef<engine::GameObject> owner(target ? target->gameObject() : nullptr);
      comps.push_back({{"m_key", c.m_key},
                       {"m_target", engine::FieldCodec<engine::ObjectRef<engine::GameObject>>::Write(owner, ctx)},
                       {"type", target ? target->TypeName() : ""}});
    }
    e["m_components"] = comps;
    a.push_back(e);
  }
  return a;
}

const bool kRegistered = [] {
  engine::ComponentRegistry::Register<LuaBridge>("LuaBridge")
      .Field("ScriptName", &LuaBridge::ScriptName)
      .Custom("LuaKV", &ReadKV, &WriteKV);
  engine::ComponentRegistry::Register<LuaBinder>("LuaBinder")
      .Field("binder", &LuaBinder::binder)
      .Custom("m_bindGameObjects", &ReadBindings, &WriteBindings);
  return true;
}();
}  // namespace

}  // namespace hearth
