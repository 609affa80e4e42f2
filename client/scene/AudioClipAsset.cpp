// The "AudioClip" asset type: .ogg and .wav files of the content package decode
// into engine clips at the output rate.
#include "engine/audio/AudioClip.h"
#include "lib/assetpkg/AssetTypes.h"

namespace hearth {
namespace {

assetpkg::AssetType MakeAudioClipType() {
  assetpkg::AssetType type;
  type.name = "AudioClip";
  type.extensions = {".ogg", ".wav"};
  type.mainExtensions = {".ogg", ".wav"};
  type.load = [](std::span<const uint8_t> bytes, const std::string& path,
                 std::string* error) -> std::shared_ptr<engine::Object> {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return engine::audio::AudioClip::Decode(bytes, std::move(name), error);
  };
  return type;
}

const bool g_registered = assetpkg::AssetTypes::Register(MakeAudioClipType());

}  // namespace
}  // namespace hearth
