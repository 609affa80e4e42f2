#pragma once
// Templates: JSON trees of game objects with their components' fields (the
// format is in docs/formats.md, "Templates").
//
// Loading checks the whole tree first: malformed structure or an unknown
// component type fails the load with an error naming the element's path, and
// nothing is left in the scene. A field of the wrong type or an unknown field
// is a warning naming object path, component and field; the rest loads.
// Components are awoken once the whole tree is built and its fields set.
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/FieldCodec.h"

namespace engine {

class GameObject;
class Transform;

class Template {
 public:
  static GameObject* Instantiate(const nlohmann::json& tree, Transform* parent = nullptr, std::string* error = nullptr);
  static GameObject* LoadFile(const std::string& path, Transform* parent = nullptr, std::string* error = nullptr);
  // The template JSON of a live tree (registered components only).
  static nlohmann::json Serialize(const GameObject* root);

  // Engine use: the forms behind Instantiate and copying.
  static nlohmann::json Serialize(const GameObject* root, const FieldContext& context);
  static GameObject* Build(const nlohmann::json& tree, Transform* parent, std::string* error,
                           const FieldContext& context);
};

}  // namespace engine
