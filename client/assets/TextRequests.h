#pragma once
// Answers the text module's late requests (emoji sprite assets, material
// presets, fonts named in templates) through the asset manager.
#include <string>

namespace hearth {

std::string EmojiSpriteAssetAddress(const std::string& name);
std::string FontMaterialAddress(const std::string& name);
// Installs the three requests; each answers nothing while there is no package.
void InstallTextRequests();

}  // namespace hearth
