#include "client/boot/BuiltinResources.h"

#include "client/boot/PackagedData.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Template.h"

namespace hearth {

namespace {
std::string& RootRef() {
  static std::string root = "content/builtin";
  return root;
}
std::optional<std::string> PathOf(std::string_view name) {
  if (!IsContainedRelativePath(name)) return std::nullopt;
  return RootRef() + "/" + std::string(name) + ".json";
}
}  // namespace

void BuiltinResources::SetRoot(std::string folder) { RootRef() = std::move(folder); }
const std::string& BuiltinResources::Root() { return RootRef(); }

bool BuiltinResources::Exists(std::string_view name) {
  auto path = PathOf(name);
  return path && ReadWholeFile(*path).has_value();
}

std::optional<nlohmann::json> BuiltinResources::LoadTemplate(std::string_view name) {
  auto path = PathOf(name);
  if (!path) {
    engine::Log::Error("[BuiltinResources] invalid template name: " + std::string(name));
    return std::nullopt;
  }
  auto text = ReadWholeFile(*path);
  if (!text) return std::nullopt;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded()) {
    engine::Log::Error("[BuiltinResources] template " + std::string(name) + " is not valid JSON: " + *path);
    return std::nullopt;
  }
  return j;
}

engine::GameObject* BuiltinResources::Instantiate(std::string_view name, engine::Transform* parent) {
  auto tree = LoadTemplate(name);
  if (!tree) return nullptr;
  std::string error;
  engine::GameObject* go = engine::Template::Instantiate(*tree, parent, &error);
  if (!go) engine::Log::Error("[BuiltinResources] cannot instantiate " + std::string(name) + ": " + error);
  return go;
}

}  // namespace hearth
