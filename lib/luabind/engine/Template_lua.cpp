// CS.Engine.Template: builds scene objects from template JSON (text or a file),
// so scripts and example screens can open a template without the game's start-up.
#include <nlohmann/json.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Template.h"
#include "engine/core/Transform.h"
#include "lib/luabind/Class.h"

namespace {
using engine::GameObject;
using engine::Template;
using engine::Transform;

// The new object, or nil and the reason.
std::tuple<GameObject*, std::string> FromText(const std::string& text, Transform* parent) {
  nlohmann::json tree = nlohmann::json::parse(text, nullptr, false);
  if (tree.is_discarded()) return {nullptr, "template text is not JSON"};
  std::string error;
  GameObject* go = Template::Instantiate(tree, parent, &error);
  return {go, go ? "" : error};
}

std::tuple<GameObject*, std::string> FromFile(const std::string& path, Transform* parent) {
  std::string error;
  GameObject* go = Template::LoadFile(path, parent, &error);
  return {go, go ? "" : error};
}
}  // namespace

LUABIND_REGISTER(EngineTemplate) {
  luabind::Class<Template>("Engine.Template")
      .StaticMethod("Instantiate", +[](const std::string& text) { return FromText(text, nullptr); })
      .StaticMethod("Instantiate", +[](const std::string& text, Transform* parent) { return FromText(text, parent); })
      .StaticMethod("LoadFile", +[](const std::string& path) { return FromFile(path, nullptr); })
      .StaticMethod("LoadFile", +[](const std::string& path, Transform* parent) { return FromFile(path, parent); });
}
