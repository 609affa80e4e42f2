#pragma once
// A template file (.prefab or .json) loaded as an asset: the parsed JSON tree,
// kept so every instantiation builds fresh scene objects through
// engine::Template. This is the asset kind of the type name "GameObject".
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Object.h"

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace assetpkg {

class TemplateAsset : public engine::Object {
 public:
  TemplateAsset(std::string name, nlohmann::json tree);
  const char* TypeName() const override { return "TemplateAsset"; }

  const nlohmann::json& Tree() const { return m_tree; }
  // A new copy of the tree in the scene under `parent` (null: scene root); null
  // with `error` when the tree does not build (nothing is left in the scene).
  engine::GameObject* Instantiate(engine::Transform* parent = nullptr, std::string* error = nullptr) const;

 protected:
  void OnDestroyRequested(bool immediate) override;

 private:
  nlohmann::json m_tree;
};

}  // namespace assetpkg
