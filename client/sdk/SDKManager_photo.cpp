// SharePhoto with a texture: encodes it as PNG; the ticket is its instance ID.
#include "client/sdk/SDKManager.h"
#include "engine/render/Texture.h"

namespace hearth {

int32_t SDKManager::SharePhoto(int32_t type, engine::Texture2D* tex, const std::string& content, const std::string&) {
  if (!tex) return 0;
  int32_t ticket = tex->GetInstanceID();
  std::vector<uint8_t> png = tex->EncodeToPNG();
  if (type == 0) {
    Quonvale::SDK::PlatformManager::GetInstance().SaveToAlbum(
        png, [this, ticket](const Quonvale::SDK::MediaManager::SaveAlbumResult& r) { OnPhoto(ticket, r.IsSuccess, true); });
  } else {
    Quonvale::SDK::PlatformManager::GetInstance().Share(
        png, type, content, [this, ticket](const Quonvale::SDK::SocialManager::ShareResult& r) { OnPhoto(ticket, r.IsSuccess, false); });
  }
  return ticket;
}

}  // namespace hearth
