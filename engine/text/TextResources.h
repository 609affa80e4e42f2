#pragma once
// What text components share: the default font and emoji sprites, the text
// material, and the late requests through which the application answers
// names the engine cannot resolve on its own (sprite assets named in
// <sprite="Name">, material presets, fonts named in templates). The client's
// asset manager installs the requests; without them names resolve to nothing.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "engine/render/Material.h"
#include "engine/text/FontAsset.h"
#include "engine/text/SpriteAsset.h"

namespace engine::text {

class TextResources {
 public:
  // The font of text components that have none. When nothing was set it is
  // the system's CJK font (WenQuanYi Micro Hei, which covers Latin too).
  static FontAsset* DefaultFont();
  static void SetDefaultFont(std::shared_ptr<FontAsset> font);
  static void SetDefaultFont(FontAsset* font);  // held weakly (an asset kept by its owner)
  // The emoji sprites of text components that name none: the one set, else
  // the application's sprite asset "Default" (asked for once through the
  // sprite request), else a built-in set of common emoji.
  static SpriteAsset* DefaultSpriteAsset();
  static void SetDefaultSpriteAsset(std::shared_ptr<SpriteAsset> sprites);
  static void SetDefaultSpriteAsset(SpriteAsset* sprites);

  using SpriteAssetRequest = std::function<SpriteAsset*(const std::string& name, Object* asker)>;
  using MaterialRequest = std::function<Material*(const std::string& name, Object* asker)>;
  using FontRequest = std::function<FontAsset*(const std::string& name, Object* asker)>;
  static void SetSpriteAssetRequest(SpriteAssetRequest request);
  static void SetMaterialRequest(MaterialRequest request);
  static void SetFontRequest(FontRequest request);
  static SpriteAsset* RequestSpriteAsset(const std::string& name, Object* asker);
  static Material* RequestMaterial(const std::string& name, Object* asker);
  static FontAsset* RequestFont(const std::string& name, Object* asker);

  // The signed-distance text shader ("UI/TextSDF") and its shared material.
  static Shader* TextShader();
  static const std::shared_ptr<Material>& DefaultMaterial();
  // Back to nothing set (tests).
  static void Reset();
};

}  // namespace engine::text
