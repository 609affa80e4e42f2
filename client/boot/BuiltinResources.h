#pragma once
// Templates shipped inside the application (not in the content package):
// "Prefabs/Cameras", "Prefabs/UICanvas", "Prefabs/Reporter", the loading view.
// A name maps to "<builtin folder>/<name>.json".
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {
class GameObject;
class Transform;
}  // namespace engine

namespace hearth {

class BuiltinResources {
 public:
  static void SetRoot(std::string folder);
  static const std::string& Root();
  static bool Exists(std::string_view name);
  // The parsed template, or nothing (missing, unreadable or not JSON: logged).
  static std::optional<nlohmann::json> LoadTemplate(std::string_view name);
  // Loads and instantiates a template; null on any failure (logged).
  static engine::GameObject* Instantiate(std::string_view name, engine::Transform* parent = nullptr);
};

}  // namespace hearth
