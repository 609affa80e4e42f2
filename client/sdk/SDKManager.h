#pragma once
// The game-side SDK facade: runs the start-up compliance chain (privacy
// consent, SDK initialisation, real-name verification, common configuration),
// offers scripts one operation per SDK feature and turns every result into a
// script event. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/script/Singleton.h"
#include "client/sdk/PlatformManager.h"

namespace engine {
class Texture2D;
}

namespace hearth {

class SDKManager : public Singleton<SDKManager> {
 public:
  enum class TrackType : int32_t { Normal = 1, UserSet = 2, UserSetOnce = 3, UserAdd = 4, Public = 5, Timer = 6 };

  // Start-up chain.
  void ShowPrivacyView();
  void InitSDK();
  void CheckRealName();
  void GetCommonConfig();
  // Called once the common configuration has arrived (the update flow's CDN step).
  void SetCommonConfigReadyHandler(std::function<void()> handler) { m_onConfigReady = std::move(handler); }

  std::optional<nlohmann::ordered_json> GetCommonParams(const std::string& key) const;
  std::optional<std::string> GetGameGateway() const;
  bool IsWhiteList() const { return isSanbox; }
  std::string GetDeviceId();
  std::string GetXmlValue(const std::string& key);

  void Login();
  void Logout();
  void QueryBindedState();
  void BindPhone();
  void BindAppleID();
  void ReBindPhone();

  void Track(const std::string& eventName, const std::string& args);
  void Track(int32_t type, const std::string& eventName, const std::string& args);
  void TrackEvent(int32_t trackType, const std::string& eventName, const std::string& properties);

  void PlayAD();
  void LoadingAD();
  bool AdReady();
  void ShowADDebugView();

  void UploadGameData(const std::vector<uint8_t>& data);
  void RequestGameData();
  void DeleteGameData();

  void IapStorePrice(const std::string& storeList);
  void IapPurchase(const std::string& pId, const std::string& pName, const std::string& pPrice, const std::string& order);
  void QueryOrder();
  void ReplenishOrder(const std::string& orderId, const std::string& productId);
  void QueryHistoryRecords();

  void GetMailList();
  void ReadMail(int32_t id);
  void GetMailAttach(int32_t id);
  void DeleteMail(int32_t id);

  void GetRedeemCodeSwitchState();
  void UseRedeemCode(const std::string& code);

  // Encodes the texture as PNG; type 0 saves it to the album, any other type
  // shares it to that platform. Returns the ticket (the texture's instance ID)
  // that names the answering event.
  int32_t SharePhoto(int32_t type, engine::Texture2D* tex, const std::string& content, const std::string& title);
  // The same with PNG bytes; tickets count down from -1.
  int32_t SharePhotoBytes(int32_t type, const std::vector<uint8_t>& png, const std::string& content);
  void GetSocialList();

  void OnApplicationPause(bool) {}
  void ReportException(const std::string&, const std::string&, const std::string&) {}
  void LoginWithoutEvent(const std::string&) {}

  // Pause before the next configuration fetch after `failures` failed ones (seconds).
  static double ConfigRetryDelay(int failures);

  // State (read by tests and the update flow).
  int32_t m_realNameType = 0;
  std::string userId;
  std::string devId;
  nlohmann::ordered_json qavoCommonParams = nlohmann::ordered_json::object();
  bool isSanbox = false;

  // Tests: forget state and pending retries.
  void ResetForTests();

 private:
  friend class Singleton<SDKManager>;
  SDKManager() = default;
  void OnCommonConfig(const Quonvale::SDK::ConfigManager::ConfigsResult& r);
  void CheckSandbox();
  void ScheduleConfigRetry();
  void RetryFrame();
  void OnPhoto(int32_t ticket, bool ok, bool album);

  std::function<void()> m_onConfigReady;
  int m_configFailures = 0;
  double m_retryIn = -1;
  int m_retryHook = -1;
  int32_t m_nextByteTicket = -1;
};

}  // namespace hearth
