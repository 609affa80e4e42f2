// Script binding: CS.SDKManager, the game-side SDK facade (results arrive as script events).
#include "client/script/LuaValues.h"
#include "client/sdk/SDKManager.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
// Gives StaticProperty a plain function whose address can serve as a template argument. It returns
// a reference, so the binding receives the one shared object that C++ callers use.
SDKManager& Instance() { return SDKManager::Instance(); }
// Properties: JSON object text, or a table turned into it.
std::string PropertiesText(const luabind::Value& v) {
  // A string counts as finished JSON and goes on unparsed, so its syntax is up to the script.
  if (v.GetType() == luabind::Value::Type::String) return v.AsString();
  // Nil becomes an empty object, so an event without properties still carries valid JSON text.
  if (v.GetType() == luabind::Value::Type::Nil) return "{}";
  // Other values are converted and written as compact one-line JSON: a table {level=3} becomes
  // {"level":3}. dump throws when a string inside is not valid UTF-8.
  return LuaToJson(v).dump();
}
}  // namespace

// Members whose C++ signature already suits scripts are bound by pointer; lambdas stand where an
// argument or result needs converting first. The two Track entries differ in argument count, the
// longer one taking a type number in front. SharePhoto goes to SharePhotoBytes: it drops the
// title, turns missing content into empty text and returns that call's ticket.
LUABIND_REGISTER(SDKManager) {
  // The numbers come from the C++ enum, 1 to 6. A new kind has to be added both there and in this
  // list before scripts can name it.
  luabind::Enum<SDKManager::TrackType>("SDKManager.TrackType")
      .Value("Normal", SDKManager::TrackType::Normal)
      .Value("UserSet", SDKManager::TrackType::UserSet)
      .Value("UserSetOnce", SDKManager::TrackType::UserSetOnce)
      .Value("UserAdd", SDKManager::TrackType::UserAdd)
      .Value("Public", SDKManager::TrackType::Public)
      .Value("Timer", SDKManager::TrackType::Timer);
  // State fields are exposed read-only: scripts may look at userId or m_realNameType, but changes
  // go through the methods.
  luabind::Class<SDKManager>("SDKManager")
      .ByReference()
      .StaticProperty<&Instance>("Instance")
      .Method<&SDKManager::ShowPrivacyView>("ShowPrivacyView")
      .Method<&SDKManager::InitSDK>("InitSDK")
      .Method<&SDKManager::CheckRealName>("CheckRealName")
      .Method<&SDKManager::GetCommonConfig>("GetCommonConfig")
      .Method("GetCommonParams", +[](SDKManager& s, const std::string& key) {
        auto v = s.GetCommonParams(key);
        // Only a filled optional may be dereferenced; a parameter that does not exist gives the
        // script an empty Value.
        return v ? JsonToLua(*v) : luabind::Value();
      })
      .Method<&SDKManager::GetGameGateway>("GetGameGateway")
      .Method<&SDKManager::IsWhiteList>("IsWhiteList")
      .Method<&SDKManager::GetDeviceId>("GetDeviceId")
      .Method<&SDKManager::GetXmlValue>("GetXmlValue")
      .Method<&SDKManager::Login>("Login")
      .Method<&SDKManager::Logout>("Logout")
      .Method<&SDKManager::QueryBindedState>("QueryBindedState")
      .Method<&SDKManager::BindPhone>("BindPhone")
      .Method<&SDKManager::BindAppleID>("BindAppleID")
      .Method<&SDKManager::ReBindPhone>("ReBindPhone")
      .Method("Track", +[](SDKManager& s, const std::string& name, luabind::Value args) { s.Track(name, PropertiesText(args)); })
      .Method("Track", +[](SDKManager& s, int32_t type, const std::string& name, luabind::Value args) {
        // The type number is forwarded as it came; only the properties are converted here.
        s.Track(type, name, PropertiesText(args));
      })
      .Method("TrackEvent", +[](SDKManager& s, int32_t type, const std::string& name, luabind::Value args) {
        s.TrackEvent(type, name, PropertiesText(args));
      })
      .Method<&SDKManager::PlayAD>("PlayAD")
      .Method<&SDKManager::LoadingAD>("LoadingAD")
      .Method<&SDKManager::AdReady>("AdReady")
      .Method<&SDKManager::ShowADDebugView>("ShowADDebugView")
      .Method<&SDKManager::UploadGameData>("UploadGameData")
      .Method<&SDKManager::RequestGameData>("RequestGameData")
      .Method<&SDKManager::DeleteGameData>("DeleteGameData")
      .Method("IapStorePrice", +[](SDKManager& s, luabind::Value list) { s.IapStorePrice(PropertiesText(list)); })
      .Method<&SDKManager::IapPurchase>("IapPurchase")
      .Method<&SDKManager::QueryOrder>("QueryOrder")
      .Method<&SDKManager::ReplenishOrder>("ReplenishOrder")
      .Method<&SDKManager::QueryHistoryRecords>("QueryHistoryRecords")
      .Method<&SDKManager::GetMailList>("GetMailList")
      .Method<&SDKManager::ReadMail>("ReadMail")
      .Method<&SDKManager::GetMailAttach>("GetMailAttach")
      .Method<&SDKManager::DeleteMail>("DeleteMail")
      .Method<&SDKManager::GetRedeemCodeSwitchState>("GetRedeemCodeSwitchState")
      .Method<&SDKManager::UseRedeemCode>("UseRedeemCode")
      // tex: PNG bytes as a string (the engine texture form is native-only for now).
      .Method("SharePhoto", +[](SDKManager& s, int32_t type, const std::vector<uint8_t>& png, std::optional<std::string> content,
                                std::optional<std::string>) { return s.SharePhotoBytes(type, png, content.value_or("")); })
      .Method<&SDKManager::GetSocialList>("GetSocialList")
      .Method<&SDKManager::OnApplicationPause>("OnApplicationPause")
      .Method<&SDKManager::ReportException>("ReportException")
      .Method<&SDKManager::LoginWithoutEvent>("LoginWithoutEvent")
      .ReadOnlyField<&SDKManager::userId>("userId")
      .ReadOnlyField<&SDKManager::devId>("devId")
      .ReadOnlyField<&SDKManager::m_realNameType>("m_realNameType")
      .ReadOnlyField<&SDKManager::isSanbox>("isSanbox");
}

}  // namespace hearth
