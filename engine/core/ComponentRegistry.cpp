#include "engine/core/ComponentRegistry.h"

#include <map>
#include <unordered_map>

#include "engine/core/Transform.h"

namespace engine {

namespace {

struct Registry {
  std::vector<std::unique_ptr<ComponentType>> types;
  std::map<std::string, ComponentType*, std::less<>> byName;
  std::unordered_map<std::type_index, ComponentType*> byType;
};

Registry& Reg() {
  static Registry* r = new Registry();  // filled from static initialisers of every module
  return *r;
}

}  // namespace

ComponentType* ComponentRegistry::Add(ComponentType type) {
  Registry& r = Reg();
  auto it = r.byName.find(type.name);
  if (it != r.byName.end()) {
    ComponentType* existing = it->second;
    r.byType.erase(existing->type);
    *existing = std::move(type);
    r.byType[existing->type] = existing;
    return existing;
  }
  r.types.push_back(std::make_unique<ComponentType>(std::move(type)));
  ComponentType* t = r.types.back().get();
  r.byName[t->name] = t;
  r.byType[t->type] = t;
  return t;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) {
  Registry& r = Reg();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::FindFor(const Component& component) {
  Registry& r = Reg();
  auto it = r.byType.find(std::type_index(typeid(component)));
  return it == r.byType.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::TypeNames() {
  std::vector<std::string> out;
  for (auto& [name, t] : Reg().byName) out.push_back(name);
  return out;
}

std::vector<const FieldInfo*> ComponentRegistry::Fields(const ComponentType& type) {
  std::vector<const ComponentType*> chain;
  for (const ComponentType* t = &type; t && chain.size() < 16; t = t->baseName.empty() ? nullptr : Find(t->baseName))
    chain.insert(chain.begin(), t);
  std::vector<const FieldInfo*> out;
  for (const ComponentType* t : chain)
    for (const FieldInfo& f : t->fields) {
      bool overridden = false;
      for (auto*& o : out)
        if (o->name == f.name) o = &f, overridden = true;
      if (!overridden) out.push_back(&f);
    }
  return out;
}

const FieldInfo* ComponentRegistry::FindField(const ComponentType& type, std::string_view name) {
  int guard = 0;
  for (const ComponentType* t = &type; t && guard++ < 16; t = t->baseName.empty() ? nullptr : Find(t->baseName))
    for (const FieldInfo& f : t->fields)
      if (f.name == name) return &f;
  return nullptr;
}

namespace {
FieldContext ScriptContext(const Component* c) {
  FieldContext ctx;
  if (c->transform()) ctx.root = c->transform()->root()->gameObject();
  return ctx;
}
}  // namespace

bool ComponentRegistry::GetFieldJson(const Component* component, std::string_view field, nlohmann::json& out) {
  if (IsNull(component)) return false;
  const ComponentType* type = FindFor(*component);
  const FieldInfo* f = type ? FindField(*type, field) : nullptr;
  if (!f) return false;
  out = f->write(*component, ScriptContext(component));
  return true;
}

bool ComponentRegistry::SetFieldJson(Component* component, std::string_view field, const nlohmann::json& value) {
  if (IsNull(component)) return false;
  const ComponentType* type = FindFor(*component);
  const FieldInfo* f = type ? FindField(*type, field) : nullptr;
  if (!f) return false;
  return f->read(*component, value, ScriptContext(component));
}

// The core types: a Transform's local values and a Behaviour's switch.
namespace {
const bool kRegistered = [] {
  ComponentRegistry::Register<Transform>("Transform")
      .Property<Vector3>("localPosition", [](const Transform& t) { return t.localPosition(); },
                         [](Transform& t, Vector3 v) { t.SetLocalPosition(v); })
      .Property<Quaternion>("localRotation", [](const Transform& t) { return t.localRotation(); },
                            [](Transform& t, Quaternion q) { t.SetLocalRotation(q); })
      .Property<Vector3>("localScale", [](const Transform& t) { return t.localScale(); },
                         [](Transform& t, Vector3 v) { t.SetLocalScale(v); });
  ComponentRegistry::Register<Behaviour>("Behaviour")
      .Property<bool>("enabled", [](const Behaviour& b) { return b.enabled(); },
                      [](Behaviour& b, bool v) { b.SetEnabled(v); });
  return true;
}();
}  // namespace

}  // namespace engine
