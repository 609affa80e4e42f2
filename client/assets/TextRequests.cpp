// The text module's asset types and late requests, answered from the
// content package: font assets ("FontAsset": .asset descriptions and font
// files), emoji sprite assets ("SpriteAsset"), sprite assets named in text
// ("Assets/Res/Font/Emoji/{name}.asset"), material presets
// ("Assets/Res/Font/{name}.mat") and fonts named by address in templates.
// Every asset is recorded under the asking text component as its owner.
#include "client/assets/TextRequests.h"

#include "client/assets/AssetManager.h"
#include "engine/core/Application.h"
#include "engine/text/FontAsset.h"
#include "engine/text/SpriteAsset.h"
#include "engine/text/TextResources.h"
#include "lib/assetpkg/AssetTypes.h"

namespace hearth {
namespace {

std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

const bool g_registered = [] {
  assetpkg::AssetType font;
  font.name = "FontAsset";
  font.extensions = {".asset", ".ttf", ".otf", ".ttc"};
  font.mainExtensions = {".ttf", ".otf", ".ttc"};
  font.load = [](std::span<const uint8_t> bytes, const std::string& path, std::string* error) -> std::shared_ptr<engine::Object> {
    return engine::text::FontAsset::Load(bytes.data(), bytes.size(), BaseName(path), error);
  };
  assetpkg::AssetType sprites;
  sprites.name = "SpriteAsset";
  sprites.extensions = {".asset"};
  sprites.load = [](std::span<const uint8_t> bytes, const std::string& path, std::string* error) -> std::shared_ptr<engine::Object> {
    return engine::text::SpriteAsset::Parse(bytes.data(), bytes.size(), BaseName(path), error);
  };
  return assetpkg::AssetTypes::Register(std::move(font)) && assetpkg::AssetTypes::Register(std::move(sprites));
}();

}  // namespace

std::string EmojiSpriteAssetAddress(const std::string& name) { return "Assets/Res/Font/Emoji/" + name + ".asset"; }
std::string FontMaterialAddress(const std::string& name) { return "Assets/Res/Font/" + name + ".mat"; }

void InstallTextRequests() {
  using engine::text::TextResources;
  TextResources::SetSpriteAssetRequest([](const std::string& name, engine::Object* asker) -> engine::text::SpriteAsset* {
    if (AssetManager::IsNull() || !AssetManager::Instance()->ResPackage()) return nullptr;
    AssetManager* am = AssetManager::Instance();
    const std::string address = EmojiSpriteAssetAddress(name);
    if (!am->IsPathValid(address)) return nullptr;
    return dynamic_cast<engine::text::SpriteAsset*>(am->LoadAssetSync(AssetRefer::Of(asker), address, "SpriteAsset", false));
  });
  TextResources::SetMaterialRequest([](const std::string& name, engine::Object* asker) -> engine::Material* {
    if (!engine::Application::isPlaying() || AssetManager::IsNull()) return nullptr;
    AssetManager* am = AssetManager::Instance();
    if (!am->ResPackage() || !am->IsPathValid(FontMaterialAddress(name))) return nullptr;
    auto* material = dynamic_cast<engine::Material*>(
        am->LoadAssetSync(AssetRefer::Of(asker), FontMaterialAddress(name), "Material", false));
    // The preset draws from the glyph atlas the default font renders into.
    auto* font = dynamic_cast<engine::text::FontAsset*>(am->HotUpdateFont());
    if (material && font && material->HasProperty("_MainTex"))
      material->SetTexture("_MainTex", engine::text::GlyphAtlas::Get().texture());
    return material;
  });
  TextResources::SetFontRequest([](const std::string& address, engine::Object* asker) -> engine::text::FontAsset* {
    if (AssetManager::IsNull() || !AssetManager::Instance()->ResPackage()) return nullptr;
    AssetManager* am = AssetManager::Instance();
    if (!am->IsPathValid(address)) return nullptr;
    return dynamic_cast<engine::text::FontAsset*>(am->LoadAssetSync(AssetRefer::Of(asker), address, "FontAsset", false));
  });
}

}  // namespace hearth
