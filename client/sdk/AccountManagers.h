/*
 * Gives game code one shared object per service, reached through GetInstance. A request that
 * answers later takes a std::function, and the class has a static slot of the same type to hold
 * that callback. Answers come back as plain result structs whose fields have defaults, so a field
 * that nobody fills still has a defined value. The slots are static, so they belong to the class
 * and not to one object, and there is a separate one for each kind of answer.
 */
#pragma once
// Start-up and account services: SDK initialisation, lifecycle listeners, the
// plain event tracker, URL opening, login, binding, compliance (privacy view,
// real-name checks, anti-addiction; hosts the pump), common configuration and
// the display cut-out.
#include <cstdint>
#include <functional>
#include <string>

#include "client/sdk/SdkCore.h"

namespace Quonvale::SDK {

class InitialManager {
 public:
  // A fresh result reads as a failure, so the code that fills it must set IsSuccess on the good
  // path.
  struct InitSdkResult {
    bool IsSuccess = false;
    int32_t RealNameType = 0;
    std::string ErrMsg;
  };
  using Callback = std::function<void(const InitSdkResult&)>;
  static InitialManager& GetInstance();
  void InitSDK(Callback callback, bool isDebug);
  // Being static inline, the slot needs no definition in a source file and is one object for the
  // whole program. It starts empty, and calling an empty std::function throws
  // std::bad_function_call, so test it before the call.
  static inline Callback initSDKCallback;
};

class LifeCycleManager {
 public:
  static LifeCycleManager& GetInstance();
  // Keeps one listener per event: a second registration replaces the first, and passing an empty
  // function clears it.
  void RegisterEnterBackgroundListener(std::function<void()> action) { enterBackgroundCallback = std::move(action); }
  void RegisterReturnForegroundListener(std::function<void()> action) { returnForegroundCallback = std::move(action); }
  static inline std::function<void()> enterBackgroundCallback;
  static inline std::function<void()> returnForegroundCallback;
};

class EventManager {
 public:
  static EventManager& GetInstance();
  void Track(const std::string& eventName, const std::string& properties);
};

class UtilsManager {
 public:
  static UtilsManager& GetInstance();
  void OpenUrl(const std::string& url);
};

class LoginManager {
 public:
  // No entry is 0, so a zeroed value matches neither login type.
  enum class LoginType : int32_t { Tourist = 1, Account = 2 };
  // SdkLoginType is a plain integer and not a LoginType, so it can carry a number that the enum
  // doesn't name.
  struct LoginResult {
    bool IsSuccess = false;
    std::string UserId;
    std::string Uid;
    int32_t SdkLoginType = 0;
    int64_t CurTime = 0;
    int32_t Status = 0;
    int32_t PurchaseSwitch = 0;
    int64_t CreateTimestamp = 0;
    std::string CreateDate;
    std::string ErrCode;
    std::string ErrMsg;
  };
  using Callback = std::function<void(const LoginResult&)>;
  static LoginManager& GetInstance();
  std::string GetDeviceId();
  void Login(LoginType type, Callback callback);
  void Logout();
  static inline Callback loginCallback;
};

class BindManager {
 public:
  // The values have a gap (2, then 5), so they can't index a two-entry table.
  enum class BindType : int32_t { Phone = 2, Apple = 5 };
  // Serves both Bind and BindQuery. IsSuccess and IsBind are separate flags, so a request that
  // worked can still say that nothing is bound; check both.
  struct SdkBindResult {
    bool IsSuccess = false;
    bool IsBind = false;
    // Inside this struct the field hides the enum of the same name, so the enum has to be written
    // BindManager::BindType here.
    int32_t BindType = 0;
    std::string Uid;
    std::string PhoneNum;
    std::string BindId;
    std::string ErrCode;
    std::string ErrMsg;
  };
  struct SdkChangeBindResult {
    bool IsSuccess = false;
    bool IsBind = false;
    bool IsChange = false;
    int32_t BindType = 0;
    std::string Uid;
    std::string BindId;
    std::string ErrCode;
    std::string ErrMsg;
  };
  using BindCallback = std::function<void(const SdkBindResult&)>;
  using ChangeCallback = std::function<void(const SdkChangeBindResult&)>;
  static BindManager& GetInstance();
  void Bind(BindType type, BindCallback callback);
  void BindQuery(BindCallback callback);
  void ChangeBind(ChangeCallback callback);
  static inline BindCallback bindAction;
  // Same type as bindAction but a slot of its own, so a query and a bind can wait at the same
  // time.
  static inline BindCallback queryAction;
  static inline ChangeCallback changeBindAction;

 private:
  static engine::java::JObject NewBindListener();
};

class RatingManager {
 public:
  // The real-name check reports through these states instead of a success flag, so its callback
  // has to look at State. A default result reads as OnDialogShown.
  enum class RealNameState : int32_t { OnDialogShown = 0, OnVerifyButtonClicked = 1, OnVerifySuccess = 2, OnVerifyFailed = 3 };
  struct CheckRealNameResult {
    RealNameState State = RealNameState::OnDialogShown;
    int32_t Age = 0;
    std::string ErrMsg;
  };
  // AntiAddictionResult is an alias of this type, so a field changed here changes in both answers,
  // and the two can't be told apart by overloading.
  struct RealNameApiResult {
    bool IsSuccess = false;
    int32_t ErrCode = 0;
    std::string ErrMsg;
  };
  using AntiAddictionResult = RealNameApiResult;
  static RatingManager& GetInstance();

  // Neither function takes an argument, so the player's choice is told by which of the two runs.
  void ShowPrivacyView(std::function<void()> accept, std::function<void()> reject);
  void CheckRealName(std::function<void(const CheckRealNameResult&)> callback);
  void CheckRealNameApi(const std::string& name, const std::string& idCard,
                        std::function<void(const RealNameApiResult&)> callback);
  void GetAntiAddiction(std::function<void(const AntiAddictionResult&)> callback);
  void ExitGame(const std::string& title, const std::string& message, const std::string& confirm,
                const std::string& cancel);
  void SetClipboard(const std::string& text);
  std::string GetClipboard();

  // The pump: a pass now, then one every 100 ms of unscaled frame time.
  void RegisterUpdate();
  bool HasRegisterUpdate = false;
  // Tests: stops the pump.
  void StopUpdateForTests();

  static inline std::function<void()> acceptCallback;
  static inline std::function<void()> rejectCallback;
  static inline std::function<void(const CheckRealNameResult&)> checkRealNameCallback;
  static inline std::function<void(const RealNameApiResult&)> realNameApiCallback;
  static inline std::function<void(const AntiAddictionResult&)> antiAddictionCallback;

 private:
  void PumpFrame();
  // Runs passes until one finishes without an exception.
  void RunPasses();
  int m_hook = -1;
  double m_sinceLastPass = 0;
};

class ConfigManager {
 public:
  struct ConfigsResult {
    bool IsSuccess = false;
    std::string Param;
    std::string Information;
    std::string Email;
    std::string QQ;
    std::string ErrMsg;
  };
  using Callback = std::function<void(const ConfigsResult&)>;
  static ConfigManager& GetInstance();
  void GetConfigs(Callback callback);
  std::string GetXmlValue(const std::string& key);
  // Ignores the key and returns an empty string, so the result can't show whether a key exists.
  std::string GetPlistValue(const std::string& key) { return {}; }
  static inline Callback configsCallback;
};

class NotchScreenManager {
 public:
  static NotchScreenManager& GetInstance();
  bool IsNotchScreen();
  int32_t GetNotchScreenHeight();
};

}  // namespace Quonvale::SDK
