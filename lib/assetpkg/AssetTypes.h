#pragma once
// Asset types by name. A loader turns the bytes of one file into an engine
// object; loads name the type they want ("TextAsset", "GameObject", ...).
// Built in: "TextAsset" (any file, as an engine::TextAsset with its bytes) and
// "GameObject" (template files .prefab/.json, as an assetpkg::TemplateAsset).
// Other modules register their kinds ("Texture2D", "Sprite", "SpriteAtlas",
// "Material", "AnimationClip", "SpineSkinData", "DialogueTree").
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Object;
}

namespace assetpkg {

// Makes the object of one file; null with `error` set when the bytes do not form
// an asset of the type. `path` is the project-relative path of the file.
using AssetLoader = std::function<std::shared_ptr<engine::Object>(std::span<const uint8_t> bytes,
                                                                   const std::string& path, std::string* error)>;

struct AssetType {
  std::string name;
  AssetLoader load;
  // Extensions (".png", compared without letter case) of the files the type can
  // load; empty means every file.
  std::vector<std::string> extensions;
  // Extensions whose files are of this type by nature (asset information).
  std::vector<std::string> mainExtensions;

  bool Accepts(std::string_view path) const;
};

class AssetTypes {
 public:
  // Adds a type; false (and an error log) for an empty name, a missing loader
  // or a name already registered.
  static bool Register(AssetType type);
  static bool Register(std::string name, AssetLoader load, std::vector<std::string> extensions = {});
  // Removes a type; built-in types can be removed too (tests replace them).
  static bool Unregister(std::string_view name);
  // The type of that exact name, or null; stays valid until it is unregistered.
  static const AssetType* Find(std::string_view name);
  // The natural type of a file: the first type whose main extensions hold the
  // file's extension, else "TextAsset".
  static std::string TypeOfPath(std::string_view path);
  // Every registered name, in registration order.
  static std::vector<std::string> Names();
};

}  // namespace assetpkg
