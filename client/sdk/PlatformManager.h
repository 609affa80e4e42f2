/*
 * Gives callers one stateless object through which they reach the account, commerce and service
 * singletons. A call goes straight to the matching manager's own GetInstance(), with its arguments
 * unchanged, except that the shorter Share overload fills in an empty text. Operations that report
 * an outcome take a callback by value and move it on, while simple queries return their value
 * directly. Nothing is checked, cached or put in order here, so rules about call order and about
 * when a callback runs lie with the managers and the caller.
 */
#pragma once
// The single facade that forwards every SDK operation to the manager owning it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/sdk/AccountManagers.h"
#include "client/sdk/CommerceManagers.h"
#include "client/sdk/ServiceManagers.h"

namespace Quonvale::SDK {

// Has no data members, so behaviour depends only on the managers behind it. A new operation needs
// a forwarder here and, if scripts are to reach it, an entry in the script binding as well.
class PlatformManager {
 public:
  static PlatformManager& GetInstance();

  void InitSDK(InitialManager::Callback callback, bool isDebug) { InitialManager::GetInstance().InitSDK(std::move(callback), isDebug); }

  // Takes one callback for each answer. SDKManager goes on to InitSDK from accept and quits the
  // engine from reject.
  void ShowPrivacyView(std::function<void()> accept, std::function<void()> reject) {
    RatingManager::GetInstance().ShowPrivacyView(std::move(accept), std::move(reject));
  }
  // The result carries a State, not a plain yes or no, so the caller must look at it before
  // treating the check as passed. SDKManager moves on only for OnVerifySuccess.
  void CheckRealName(std::function<void(const RatingManager::CheckRealNameResult&)> cb) { RatingManager::GetInstance().CheckRealName(std::move(cb)); }
  void CheckRealNameApi(const std::string& realName, const std::string& idCard,
                        std::function<void(const RatingManager::RealNameApiResult&)> cb) {
    RatingManager::GetInstance().CheckRealNameApi(realName, idCard, std::move(cb));
  }
  void GetAntiAddiction(std::function<void(const RatingManager::AntiAddictionResult&)> cb) { RatingManager::GetInstance().GetAntiAddiction(std::move(cb)); }
  // All four arguments are strings, so the compiler cannot catch a swapped pair; keep the order
  // title, message, confirm, cancel.
  void ExitGame(const std::string& title, const std::string& message, const std::string& confirm, const std::string& cancel) {
    RatingManager::GetInstance().ExitGame(title, message, confirm, cancel);
  }
  void SetClipboard(const std::string& text) { RatingManager::GetInstance().SetClipboard(text); }
  std::string GetClipboard() { return RatingManager::GetInstance().GetClipboard(); }

  std::string GetDeviceId() { return LoginManager::GetInstance().GetDeviceId(); }
  void Login(LoginManager::LoginType type, LoginManager::Callback cb) { LoginManager::GetInstance().Login(type, std::move(cb)); }
  void Logout() { LoginManager::GetInstance().Logout(); }

  // Forwards to BindQuery and shares its callback type with Bind, so a query and a bind both
  // report an SdkBindResult.
  void QueryBindedState(BindManager::BindCallback cb) { BindManager::GetInstance().BindQuery(std::move(cb)); }
  void Bind(BindManager::BindType type, BindManager::BindCallback cb) { BindManager::GetInstance().Bind(type, std::move(cb)); }
  void ChangeBind(BindManager::ChangeCallback cb) { BindManager::GetInstance().ChangeBind(std::move(cb)); }

  void GetProductList(const std::string& jsonList, std::function<void(const PayManager::GetProductListResult&)> cb) {
    PayManager::GetInstance().GetProductList(jsonList, std::move(cb));
  }
  // The three leading strings are easy to swap unnoticed: product ID, then name, then price.
  void Purchase(const std::string& productId, const std::string& productName, const std::string& price,
                std::function<void(const PayManager::PurchasePayResult&)> cb) {
    PayManager::GetInstance().Purchase(productId, productName, price, std::move(cb));
  }
  void QueryOrder(std::function<void(const PayManager::PurchaseQueryOrderResult&)> cb) { PayManager::GetInstance().QueryOrder(std::move(cb)); }
  // The order ID comes before the product ID. Empty values are passed on as they are; SDKManager
  // filters them out before it calls.
  void ReplenishOrder(const std::string& orderId, const std::string& productId,
                      std::function<void(const PayManager::PurchaseReplenishOrderResult&)> cb) {
    PayManager::GetInstance().ReplenishOrder(orderId, productId, std::move(cb));
  }
  void QueryHistoryRecords(std::function<void(const PayManager::HistoryOrderRecords&)> cb) { PayManager::GetInstance().QueryHistoryRecords(std::move(cb)); }

  // Takes text, not bytes. SDKManager encodes its binary save as Base64 before it gets here.
  void UploadGameData(const std::string& data, std::function<void(const GameDataManager::UploadGameDataResult&)> cb) {
    GameDataManager::GetInstance().UploadGameData(data, std::move(cb));
  }
  void RequestGameData(std::function<void(const GameDataManager::RequestGameDataResult&)> cb) { GameDataManager::GetInstance().RequestGameData(std::move(cb)); }
  void DeleteGameData(std::function<void(const GameDataManager::DeleteGameDataResult&)> cb) { GameDataManager::GetInstance().DeleteGameData(std::move(cb)); }

  bool IsRewardAdReady() { return AdsManager::GetInstance().IsRewardAdReady(); }
  void ShowCsjToolsView() { AdsManager::GetInstance().ShowCsjToolsView(); }
  void LoadRewardAd() { AdsManager::GetInstance().LoadRewardAd(); }
  void PlayRewardAds(AdsManager::Callback cb) { AdsManager::GetInstance().PlayRewardAds(std::move(cb)); }

  // The callback receives a bare bool instead of a result record, so no error text reaches the
  // caller this way.
  void GetRedeemCodeSwitchState(std::function<void(bool)> cb) { RedeemCodeManager::GetInstance().GetRedeemCodeSwitch(std::move(cb)); }
  void UseRedeemCode(const std::string& code, std::function<void(const RedeemCodeManager::UseRedeemCodeResult&)> cb) {
    RedeemCodeManager::GetInstance().UseRedeemCode(code, std::move(cb));
  }

  void Track(const std::string& eventName, const std::string& properties) { ThinkingDataManager::GetInstance().Track(eventName, properties); }
  void TimeEvent(const std::string& eventName) { ThinkingDataManager::GetInstance().TimeEvent(eventName); }
  // Ends in the analytics manager's Login, which is separate from the player login made through
  // LoginManager above. SDKManager calls it once that login has succeeded.
  void SetAccountId(const std::string& accountId) { ThinkingDataManager::GetInstance().Login(accountId); }
  // The type string selects the kind of update; SDKManager::TrackEvent supplies it, for example
  // "UserSet" or "UserAdd".
  void SetUserProperties(const std::string& properties, const std::string& type) { ThinkingDataManager::GetInstance().SetUserProperties(properties, type); }
  void SetSuperCommonProperties(const std::string& properties) { ThinkingDataManager::GetInstance().SetSuperCommonProperties(properties); }

  void GetMailList(std::function<void(const MailManager::MailListResult&)> cb) { MailManager::GetInstance().GetMailList(std::move(cb)); }
  // The three mail actions share one callback type. SDKManager captures the mail ID in its
  // callback to know which mail the result belongs to.
  void ReadMail(int32_t mailId, MailManager::ActionCallback cb) { MailManager::GetInstance().ReadMail(mailId, std::move(cb)); }
  void GetMailAttach(int32_t mailId, MailManager::ActionCallback cb) { MailManager::GetInstance().GetMailAttach(mailId, std::move(cb)); }
  void DeleteMail(int32_t mailId, MailManager::ActionCallback cb) { MailManager::GetInstance().DeleteMail(mailId, std::move(cb)); }

  void GetCommonConfig(ConfigManager::Callback cb) { ConfigManager::GetInstance().GetConfigs(std::move(cb)); }
  std::string GetXmlValueForKey(const std::string& key) { return ConfigManager::GetInstance().GetXmlValue(key); }
  std::string GetPlistValueForKey(const std::string& key) { return ConfigManager::GetInstance().GetPlistValue(key); }

  bool IsNotchScreen() { return NotchScreenManager::GetInstance().IsNotchScreen(); }
  int32_t GetNotchScreenHeight() { return NotchScreenManager::GetInstance().GetNotchScreenHeight(); }

  void SaveToAlbum(const std::vector<uint8_t>& data, std::function<void(const MediaManager::SaveAlbumResult&)> cb) {
    MediaManager::GetInstance().SaveToAlbum(data, std::move(cb));
  }
  void OpenUrl(const std::string& url) { UtilsManager::GetInstance().OpenUrl(url); }

  void RegisterBackgroundListener(std::function<void()> cb) { LifeCycleManager::GetInstance().RegisterEnterBackgroundListener(std::move(cb)); }
  void RegisterForegroundListener(std::function<void()> cb) { LifeCycleManager::GetInstance().RegisterReturnForegroundListener(std::move(cb)); }

  void Share(const std::vector<uint8_t>& data, int32_t platform, const std::string& content,
             std::function<void(const SocialManager::ShareResult&)> cb) {
    SocialManager::GetInstance().Share(data, platform, content, std::move(cb));
  }
  // Same as the overload above with an empty content string. Because the name is overloaded, the
  // script binding has to wrap both versions in lambdas.
  void Share(const std::vector<uint8_t>& data, int32_t platform, std::function<void(const SocialManager::ShareResult&)> cb) {
    SocialManager::GetInstance().Share(data, platform, "", std::move(cb));
  }
  void GetSocialList(std::function<void(const SocialManager::SocialResult&)> cb) { SocialManager::GetInstance().GetSocialList(std::move(cb)); }
};

inline PlatformManager& PlatformManager::GetInstance() {
  // A function-local static is built on the first call, and the language guarantees that this
  // happens once even if several threads arrive together.
  static PlatformManager instance;
  return instance;
}

}  // namespace Quonvale::SDK
