// CS.Engine.Object / Component / Behaviour / GameObject / Transform: engine
// objects cross as weak handles that read as null once destroyed.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "lib/luabind/Class.h"

namespace {
using engine::Behaviour;
using engine::Component;
using engine::GameObject;
using engine::Object;
using engine::Transform;
}  // namespace

LUABIND_REGISTER(EngineObject) {
  luabind::Class<Object>("Engine.Object")
      .Property("name", [](const Object& o) { return o.GetName(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
      .Method<&Object::GetInstanceID>("GetInstanceID")
      .Method("TypeName", +[](const Object& o) { return std::string(o.TypeName()); })
      .StaticMethod("Destroy", +[](Object* o) { Object::Destroy(o); })
      .StaticMethod("DestroyImmediate", +[](Object* o) { Object::DestroyImmediate(o); })
      .StaticMethod("IsNullObject", +[](luabind::Value v) {
        const Object* o = v.AsObject<Object>();
        return o == nullptr;
      });

  luabind::Class<Component>("Engine.Component")
      .Base<Object>()
      .Property<&Component::gameObject>("gameObject")
      .Property<&Component::transform>("transform")
      .Method("GetComponent", +[](const Component& c, std::string_view type) {
        return c.gameObject() ? c.gameObject()->GetComponent(type) : nullptr;
      });

  luabind::Class<Behaviour>("Engine.Behaviour")
      .Base<Component>()
      .Property<&Behaviour::enabled, &Behaviour::SetEnabled>("enabled")
      .Property<&Behaviour::isActiveAndEnabled>("isActiveAndEnabled");
}

LUABIND_REGISTER(EngineGameObject) {
  luabind::Class<GameObject>("Engine.GameObject")
      .Base<Object>()
      .Constructor(+[]() { return GameObject::Create("New Game Object"); })
      .Constructor(+[](std::string name) { return GameObject::Create(std::move(name)); })
      .StaticMethod<&GameObject::Find>("Find")
      .StaticMethod<&GameObject::FindWithTag>("FindWithTag")
      .StaticMethod<&GameObject::FindGameObjectsWithTag>("FindGameObjectsWithTag")
      .StaticMethod("Instantiate", +[](GameObject* original, Transform* parent) {
        return original ? GameObject::Instantiate(original, parent) : nullptr;
      })
      .Property<&GameObject::tag, &GameObject::SetTag>("tag")
      .Property<&GameObject::layer, &GameObject::SetLayer>("layer")
      .Property<&GameObject::activeSelf>("activeSelf")
      .Property<&GameObject::activeInHierarchy>("activeInHierarchy")
      .Property<&GameObject::activeSelf, &GameObject::SetActive>("active")
      .Property<&GameObject::transform>("transform")
      .Method<&GameObject::SetActive>("SetActive")
      .Method<&GameObject::CompareTag>("CompareTag")
      .Method("GetComponent", +[](const GameObject& g, std::string_view type) { return g.GetComponent(type); })
      .Method("AddComponent", +[](GameObject& g, std::string_view type) { return g.AddComponent(type); })
      .Method("GetComponentAtIndex", +[](const GameObject& g, int i) { return g.GetComponentAtIndex(i); })
      .Property<&GameObject::componentCount>("componentCount");
}

LUABIND_REGISTER(EngineTransform) {
  luabind::Class<Transform>("Engine.Transform")
      .Base<Component>()
      .Property<&Transform::parent>("parent")
      .Method("SetParent", +[](Transform& t, Transform* parent) { return t.SetParent(parent); })
      .Method("SetParent", +[](Transform& t, Transform* parent, bool worldPositionStays) {
        return t.SetParent(parent, worldPositionStays);
      })
      .Property<&Transform::root>("root")
      .Property<&Transform::childCount>("childCount")
      .Method<&Transform::GetChild>("GetChild")
      .Method<&Transform::Find>("Find")
      .Method<&Transform::IsChildOf>("IsChildOf")
      .Method<&Transform::GetSiblingIndex>("GetSiblingIndex")
      .Method<&Transform::SetSiblingIndex>("SetSiblingIndex")
      .Method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
      .Method<&Transform::SetAsLastSibling>("SetAsLastSibling")
      .Method<&Transform::DetachChildren>("DetachChildren")
      .Property<&Transform::position, &Transform::SetPosition>("position")
      .Property<&Transform::localPosition, &Transform::SetLocalPosition>("localPosition")
      .Property<&Transform::rotation, &Transform::SetRotation>("rotation")
      .Property<&Transform::localRotation, &Transform::SetLocalRotation>("localRotation")
      .Property<&Transform::eulerAngles, &Transform::SetEulerAngles>("eulerAngles")
      .Property<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>("localEulerAngles")
      .Property<&Transform::localScale, &Transform::SetLocalScale>("localScale")
      .Property<&Transform::lossyScale>("lossyScale")
      .Property<&Transform::forward>("forward")
      .Property<&Transform::up>("up")
      .Property<&Transform::right>("right")
      .Method<&Transform::TransformPoint>("TransformPoint")
      .Method<&Transform::InverseTransformPoint>("InverseTransformPoint")
      .Method<&Transform::TransformDirection>("TransformDirection")
      .Method<&Transform::InverseTransformDirection>("InverseTransformDirection")
      .Method("Translate", +[](Transform& t, engine::Vector3 d) { t.Translate(d); })
      .Method("Translate", +[](Transform& t, float x, float y, float z) { t.Translate(engine::Vector3(x, y, z)); })
      .Method("Rotate", +[](Transform& t, engine::Vector3 e) { t.Rotate(e); })
      .Method("Rotate", +[](Transform& t, float x, float y, float z) { t.Rotate(engine::Vector3(x, y, z)); });
}
