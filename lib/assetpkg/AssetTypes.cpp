#include "lib/assetpkg/AssetTypes.h"

#include <algorithm>
#include <cctype>
#include <list>

#include "lib/assetpkg/Address.h"
#include "lib/assetpkg/Internal.h"

namespace assetpkg {

// The two built-in types (BuiltinTypes.cpp).
AssetType MakeTextAssetType();
AssetType MakeTemplateAssetType();

namespace {

bool SameExtension(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool HasAny(const std::vector<std::string>& list, std::string_view ext) {
  if (ext.empty()) return false;
  for (const std::string& e : list)
    if (SameExtension(e, ext)) return true;
  return false;
}

std::list<AssetType>& Registry() {
  static std::list<AssetType> types = [] {
    std::list<AssetType> t;
    t.push_back(MakeTextAssetType());
    t.push_back(MakeTemplateAssetType());
    return t;
  }();
  return types;
}

}  // namespace

bool AssetType::Accepts(std::string_view path) const {
  return extensions.empty() || HasAny(extensions, LastExtension(path));
}

bool AssetTypes::Register(AssetType type) {
  if (type.name.empty() || !type.load) {
    LogError("AssetTypes::Register: a type needs a name and a loader");
    return false;
  }
  if (Find(type.name)) {
    LogError("AssetTypes::Register: type \"" + type.name + "\" is already registered");
    return false;
  }
  Registry().push_back(std::move(type));
  return true;
}

bool AssetTypes::Register(std::string name, AssetLoader load, std::vector<std::string> extensions) {
  AssetType type{std::move(name), std::move(load), extensions, extensions};
  return Register(std::move(type));
}

bool AssetTypes::Unregister(std::string_view name) {
  auto& types = Registry();
  auto it = std::find_if(types.begin(), types.end(), [&](const AssetType& t) { return t.name == name; });
  if (it == types.end()) return false;
  types.erase(it);
  return true;
}

const AssetType* AssetTypes::Find(std::string_view name) {
  for (const AssetType& t : Registry())
    if (t.name == name) return &t;
  return nullptr;
}

std::string AssetTypes::TypeOfPath(std::string_view path) {
  std::string_view ext = LastExtension(path);
  for (const AssetType& t : Registry())
    if (HasAny(t.mainExtensions, ext)) return t.name;
  return "TextAsset";
}

std::vector<std::string> AssetTypes::Names() {
  std::vector<std::string> names;
  for (const AssetType& t : Registry()) names.push_back(t.name);
  return names;
}

}  // namespace assetpkg
