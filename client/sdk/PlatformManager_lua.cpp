// Script binding: CS.Quonvale.SDK.PlatformManager, the facade over every SDK
// manager. Callbacks are script functions receiving one result record
// (CS.Quonvale.SDK.<Record>), called on the main thread.
#include "client/sdk/PlatformManager.h"
#include "lib/luabind/Class.h"

namespace Quonvale::SDK {
namespace {
// A free function because StaticProperty takes the accessor as a template argument. It returns a
// reference, so scripts work on the same instance as the C++ code.
PlatformManager& Instance() { return PlatformManager::GetInstance(); }
using P = PlatformManager;
}  // namespace

// The strings below are the names scripts use, independent of the C++ identifiers. Renaming a C++
// method only needs its member pointer changed, while changing a string breaks the scripts that
// use it.
LUABIND_REGISTER(PlatformManager) {
  // Registers the values by name, so scripts need not depend on the underlying numbers. An
  // enumerator added in C++ stays invisible to scripts until it gets a Value line here.
  luabind::Enum<LoginManager::LoginType>("Quonvale.SDK.LoginType")
      .Value("Tourist", LoginManager::LoginType::Tourist)
      .Value("Account", LoginManager::LoginType::Account);
  // These are the two binding kinds SDKManager asks for in BindPhone and BindAppleID.
  luabind::Enum<BindManager::BindType>("Quonvale.SDK.BindType")
      .Value("Phone", BindManager::BindType::Phone)
      .Value("Apple", BindManager::BindType::Apple);
  // Scripts that call CheckRealName directly compare the result's State with these values;
  // SDKManager turns the same four states into the numeric codes 1 to 4 for analytics.
  luabind::Enum<RatingManager::RealNameState>("Quonvale.SDK.RealNameState")
      .Value("OnDialogShown", RatingManager::RealNameState::OnDialogShown)
      .Value("OnVerifyButtonClicked", RatingManager::RealNameState::OnVerifyButtonClicked)
      .Value("OnVerifySuccess", RatingManager::RealNameState::OnVerifySuccess)
      .Value("OnVerifyFailed", RatingManager::RealNameState::OnVerifyFailed);
  using S = AdsManager::CsjRewardAdState;
  // The same seven states are handled one by one in SDKManager::PlayAD, so a new state needs
  // attention in both places.
  luabind::Enum<S>("Quonvale.SDK.CsjRewardAdState")
      .Value("OnAdShow", S::OnAdShow)
      .Value("OnAdVideoBarClick", S::OnAdVideoBarClick)
      .Value("OnAdClose", S::OnAdClose)
      .Value("OnVideoComplete", S::OnVideoComplete)
      .Value("OnVideoError", S::OnVideoError)
      .Value("OnRewardArrived", S::OnRewardArrived)
      .Value("OnSkippedVideo", S::OnSkippedVideo);

  // GetInstance is registered as a static property, so it is not listed among the methods. Plain
  // methods are bound by member pointer, from which the signature is deduced. That fails for
  // Share, since &P::Share is ambiguous between its two overloads; each is therefore wrapped in a
  // lambda, and the leading plus turns the lambda into an ordinary function pointer. Both go under
  // the one name "Share" and differ in whether the content string is present.
  luabind::Class<PlatformManager>("Quonvale.SDK.PlatformManager")
      .ByReference()
      .StaticProperty<&Instance>("GetInstance")
      .Method<&P::InitSDK>("InitSDK")
      .Method<&P::ShowPrivacyView>("ShowPrivacyView")
      .Method<&P::CheckRealName>("CheckRealName")
      .Method<&P::CheckRealNameApi>("CheckRealNameApi")
      .Method<&P::GetAntiAddiction>("GetAntiAddiction")
      .Method<&P::ExitGame>("ExitGame")
      .Method<&P::SetClipboard>("SetClipboard")
      .Method<&P::GetClipboard>("GetClipboard")
      .Method<&P::GetDeviceId>("GetDeviceId")
      .Method<&P::Login>("Login")
      .Method<&P::Logout>("Logout")
      .Method<&P::QueryBindedState>("QueryBindedState")
      .Method<&P::Bind>("Bind")
      .Method<&P::ChangeBind>("ChangeBind")
      .Method<&P::GetProductList>("GetProductList")
      .Method<&P::Purchase>("Purchase")
      .Method<&P::QueryOrder>("QueryOrder")
      .Method<&P::ReplenishOrder>("ReplenishOrder")
      .Method<&P::QueryHistoryRecords>("QueryHistoryRecords")
      .Method<&P::UploadGameData>("UploadGameData")
      .Method<&P::RequestGameData>("RequestGameData")
      .Method<&P::DeleteGameData>("DeleteGameData")
      .Method<&P::IsRewardAdReady>("IsRewardAdReady")
      .Method<&P::ShowCsjToolsView>("ShowCsjToolsView")
      .Method<&P::LoadRewardAd>("LoadRewardAd")
      .Method<&P::PlayRewardAds>("PlayRewardAds")
      .Method<&P::GetRedeemCodeSwitchState>("GetRedeemCodeSwitchState")
      .Method<&P::UseRedeemCode>("UseRedeemCode")
      .Method<&P::Track>("Track")
      .Method<&P::TimeEvent>("TimeEvent")
      .Method<&P::SetAccountId>("SetAccountId")
      .Method<&P::SetUserProperties>("SetUserProperties")
      .Method<&P::SetSuperCommonProperties>("SetSuperCommonProperties")
      .Method<&P::GetMailList>("GetMailList")
      .Method<&P::ReadMail>("ReadMail")
      .Method<&P::GetMailAttach>("GetMailAttach")
      .Method<&P::DeleteMail>("DeleteMail")
      .Method<&P::GetCommonConfig>("GetCommonConfig")
      .Method<&P::GetXmlValueForKey>("GetXmlValueForKey")
      .Method<&P::GetPlistValueForKey>("GetPlistValueForKey")
      .Method<&P::IsNotchScreen>("IsNotchScreen")
      .Method<&P::GetNotchScreenHeight>("GetNotchScreenHeight")
      .Method<&P::SaveToAlbum>("SaveToAlbum")
      .Method<&P::OpenUrl>("OpenUrl")
      .Method<&P::RegisterBackgroundListener>("RegisterBackgroundListener")
      .Method<&P::RegisterForegroundListener>("RegisterForegroundListener")
      .Method("Share", +[](P& p, const std::vector<uint8_t>& data, int32_t platform, const std::string& content,
                           std::function<void(const SocialManager::ShareResult&)> cb) { p.Share(data, platform, content, std::move(cb)); })
      .Method("Share", +[](P& p, const std::vector<uint8_t>& data, int32_t platform,
                           std::function<void(const SocialManager::ShareResult&)> cb) { p.Share(data, platform, std::move(cb)); })
      .Method<&P::GetSocialList>("GetSocialList");
}

}  // namespace Quonvale::SDK
