// The two asset types every package knows: "TextAsset" and "GameObject".
#include <nlohmann/json.hpp>

#include "engine/core/Template.h"
#include "engine/core/TextAsset.h"
#include "lib/assetpkg/AssetTypes.h"
#include "lib/assetpkg/Internal.h"
#include "lib/assetpkg/TemplateAsset.h"

namespace assetpkg {

TemplateAsset::TemplateAsset(std::string name, nlohmann::json tree) : m_tree(std::move(tree)) {
  SetName(std::move(name));
}

engine::GameObject* TemplateAsset::Instantiate(engine::Transform* parent, std::string* error) const {
  if (IsDestroyed()) {
    if (error) *error = "the template asset was destroyed";
    return nullptr;
  }
  return engine::Template::Instantiate(m_tree, parent, error);
}

void TemplateAsset::OnDestroyRequested(bool) {
  m_tree = nlohmann::json();
  MarkDestroyed();
}

std::string AssetNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

AssetType MakeTextAssetType() {
  AssetType type;
  type.name = "TextAsset";
  type.load = [](std::span<const uint8_t> bytes, const std::string& path, std::string*) {
    return std::make_shared<engine::TextAsset>(AssetNameOf(path),
                                               std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  return type;
}

AssetType MakeTemplateAssetType() {
  AssetType type;
  type.name = "GameObject";
  type.extensions = {".prefab", ".json"};
  type.mainExtensions = {".prefab"};
  type.load = [](std::span<const uint8_t> bytes, const std::string& path,
                 std::string* error) -> std::shared_ptr<engine::Object> {
    nlohmann::json tree = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (tree.is_discarded()) {
      *error = "not valid JSON";
      return nullptr;
    }
    if (!tree.is_object()) {
      *error = "a template's root must be a JSON object";
      return nullptr;
    }
    return std::make_shared<TemplateAsset>(AssetNameOf(path), std::move(tree));
  };
  return type;
}

}  // namespace assetpkg
