/*
 * Bridges game code to the Java SDK for start-up, login, binding, real-name checks, configuration
 * and small device queries. An asynchronous call stores its callback in a static slot, makes a
 * Java listener and invokes the SDK inside Guard. The listener turns the Java method name and its
 * positional arguments into a result struct and hands that to Post with the slot's address, and
 * Guard's failure handler answers through the same slot. The privacy view instead queues its
 * callbacks on ThreadManager, which RatingManager drains from a frame hook.
 */
#include "client/sdk/AccountManagers.h"

#include "engine/core/Engine.h"
#include "engine/core/Time.h"

namespace Quonvale::SDK {

using engine::java::ArgBool;
using engine::java::ArgInt;
using engine::java::ArgLong;
using engine::java::ArgString;
using engine::java::JObject;
using detail::Guard;
using detail::NewListener;
using detail::Post;
using detail::Sdk;

// The function-local static is built on the first GetInstance call, and C++ guarantees that this
// happens once even with several threads. It lives until the program exits.
#define QV_SINGLETON(T) \
  T& T::GetInstance() {  \
    static T instance;   \
    return instance;     \
  }
QV_SINGLETON(InitialManager)
QV_SINGLETON(LifeCycleManager)
QV_SINGLETON(EventManager)
QV_SINGLETON(UtilsManager)
QV_SINGLETON(LoginManager)
QV_SINGLETON(BindManager)
QV_SINGLETON(RatingManager)
QV_SINGLETON(ConfigManager)
QV_SINGLETON(NotchScreenManager)

// ---- InitialManager ----

void InitialManager::InitSDK(Callback callback, bool isDebug) {
  // The slot is filled before the SDK is called, so an answer that arrives while the call is still
  // running already finds its callback. There is one slot, so a second InitSDK replaces the
  // callback that a late answer to the first would reach.
  initSDKCallback = std::move(callback);
  JObject activity = ActivityManager::GetAndroidMainActivity();
  Guard("initSDK", [&] {
    JObject l = NewListener("ISdkInitializeListener", [](std::string_view m, JArgs& a) {
      InitSdkResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        r.RealNameType = ArgInt(a, 0);
        SdkLoggerUtils::Log("sdk initialize success, realNameType = " + std::to_string(r.RealNameType));
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("sdk initialize failed, errMsg: " + r.ErrMsg);
      } else {
        // A listener method with any other name posts nothing, so the game's callback does not run
        // for it.
        return;
      }
      Post(&initSDKCallback, std::move(r));
    });
    // The JNI signature must match the Java method exactly: an Object, a boolean (Z) and the
    // listener, returning void. QV_LISTENER is joined in as a neighbouring string literal, and the
    // arguments follow in the same order.
    Sdk().Call<void>("initSDK", "(Ljava/lang/Object;Z" QV_LISTENER("ISdkInitializeListener") ")V", activity, isDebug, l);
  }, [](const std::string& msg) { Post(&initSDKCallback, InitSdkResult{false, 0, msg}); });
}

void EventManager::Track(const std::string& eventName, const std::string& properties) {
  // Tracking has no callback to answer, so the failure handler is left empty.
  Guard("track", [&] { Sdk().Call<void>("track", "(Ljava/lang/String;Ljava/lang/String;)V", eventName, properties); }, {});
}

void UtilsManager::OpenUrl(const std::string& url) {
  Guard("openUrl", [&] { Sdk().Call<void>("openUrl", "(Ljava/lang/String;)V", url); }, {});
}

// ---- LoginManager ----

std::string LoginManager::GetDeviceId() {
  // Stays empty unless the Java call assigns it, so callers should be ready for an empty id.
  std::string id;
  Guard("getDeviceId", [&] { id = Sdk().Call<std::string>("getDeviceId", "()Ljava/lang/String;"); }, {});
  return id;
}

void LoginManager::Login(LoginType type, Callback callback) {
  loginCallback = std::move(callback);
  Guard("login", [&] {
    JObject l = NewListener("IAuthLoginListener", [](std::string_view m, JArgs& a) {
      LoginResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        // The indexes follow the parameter order of the Java onSuccess, and each Arg function must
        // fit the type at its place: the two time values at 3 and 6 are read as long, the status
        // numbers as int.
        r.SdkLoginType = ArgInt(a, 0);
        r.UserId = ArgString(a, 1);
        r.Uid = ArgString(a, 2);
        r.CurTime = ArgLong(a, 3);
        r.Status = ArgInt(a, 4);
        r.PurchaseSwitch = ArgInt(a, 5);
        r.CreateTimestamp = ArgLong(a, 6);
        r.CreateDate = ArgString(a, 7);
        SdkLoggerUtils::Log("login success, userId: " + r.UserId + ", uid: " + r.Uid + ", curTime: " +
                            std::to_string(r.CurTime) + ", loginType: " + std::to_string(r.SdkLoginType) +
                            ", status: " + std::to_string(r.Status) + ", purchaseSwitch: " +
                            std::to_string(r.PurchaseSwitch));
      } else if (m == "onFailed") {
        // The login error code is text, unlike the integer code of the real-name listeners below.
        r.ErrCode = ArgString(a, 0);
        r.ErrMsg = ArgString(a, 1);
        SdkLoggerUtils::LogError("login failed, errCode: " + r.ErrCode + ", errMsg: " + r.ErrMsg);
      } else {
        return;
      }
      Post(&loginCallback, std::move(r));
    });
    // The SDK takes the login type as a number: Account is sent as 2 and every other type as 1.
    Sdk().Call<void>("login", "(I" QV_LISTENER("IAuthLoginListener") ")V", type == LoginType::Account ? 2 : 1, l);
  }, [](const std::string& msg) {
    // The call itself failed, so there is no SDK error code to pass on and just the message is
    // filled in.
    LoginResult r;
    r.ErrMsg = msg;
    Post(&loginCallback, std::move(r));
  });
}

void LoginManager::Logout() {
  SdkLoggerUtils::Log("Successful logout directly in Editor mode");
  Guard("logout", [] { Sdk().Call<void>("logout", "()V"); }, {});
}

// ---- BindManager ----

JObject BindManager::NewBindListener() {
  // One listener class serves query, bind and change. The answer is routed by the type in its
  // first argument, not by which call created the listener: 1 goes to queryAction, 2 to bindAction
  // and 3 to changeBindAction. An onFailed with type 2, for example, posts its code and message to
  // the callback given to Bind.
  return NewListener("IAuthBindListener", [](std::string_view m, JArgs& a) {
    // Both methods carry the type at index 0, so it is read once here. The other arguments start
    // at 1.
    int32_t type = ArgInt(a, 0);
    if (m == "onSuccess") {
      bool isBind = ArgBool(a, 1);
      std::string uid = ArgString(a, 2), number = ArgString(a, 3);
      int32_t bindType = ArgInt(a, 4);
      // The bound number passes through MaskTail for the log, while PhoneNum in the result keeps
      // the value as the SDK sent it.
      SdkLoggerUtils::Log(std::string("bind success, isBind:") + (isBind ? "True" : "False") + ", uid:" + uid +
                          ", bindNumber:" + MaskTail(number) + ", bindType:" + std::to_string(bindType));
      if (type == 1 || type == 2) {
        SdkBindResult r;
        r.IsSuccess = true;
        r.IsBind = isBind;
        r.BindType = bindType;
        r.Uid = uid;
        r.PhoneNum = number;
        Post(type == 1 ? &queryAction : &bindAction, std::move(r));
      } else if (type == 3) {
        SdkChangeBindResult r;
        r.IsSuccess = true;
        r.IsBind = isBind;
        // Argument 5 is read for a change answer alone; query and bind answers use indexes 0 to 4.
        r.IsChange = ArgBool(a, 5);
        r.BindType = bindType;
        r.Uid = uid;
        Post(&changeBindAction, std::move(r));
      } else {
        // Without a known type there is no telling which slot is waiting, so no callback runs and
        // the warning is the one trace left.
        SdkLoggerUtils::LogWarning("bind callback of unknown type " + std::to_string(type) + " dropped");
      }
    } else if (m == "onFailed") {
      std::string code = ArgString(a, 1), msg = ArgString(a, 2);
      SdkLoggerUtils::Log("bind failed, errCode:" + code + ", errMsg:" + msg);
      if (type == 1 || type == 2) {
        SdkBindResult r;
        r.ErrCode = code;
        r.ErrMsg = msg;
        Post(type == 1 ? &queryAction : &bindAction, std::move(r));
      } else if (type == 3) {
        SdkChangeBindResult r;
        r.ErrCode = code;
        r.ErrMsg = msg;
        Post(&changeBindAction, std::move(r));
      } else {
        SdkLoggerUtils::LogWarning("bind callback of unknown type " + std::to_string(type) + " dropped");
      }
    }
  });
}

namespace {
// Shared by Bind and BindQuery, which have the same result type. ChangeBind uses another struct
// and builds its failure itself.
void BindFailure(BindManager::BindCallback* slot, const std::string& msg) {
  BindManager::SdkBindResult r;
  r.ErrMsg = msg;
  Post(slot, std::move(r));
}
}  // namespace

void BindManager::Bind(BindType, BindCallback callback) {
  bindAction = std::move(callback);
  Guard("bind", [] { Sdk().Call<void>("bind", "(" QV_LISTENER("IAuthBindListener") ")V", NewBindListener()); },
        [](const std::string& msg) { BindFailure(&bindAction, msg); });
}

void BindManager::BindQuery(BindCallback callback) {
  queryAction = std::move(callback);
  // The listener is the same kind that Bind uses. The answer reaches queryAction only if the SDK
  // reports it with type 1.
  Guard("queryBindState",
        [] { Sdk().Call<void>("queryBindState", "(" QV_LISTENER("IAuthBindListener") ")V", NewBindListener()); },
        [](const std::string& msg) { BindFailure(&queryAction, msg); });
}

void BindManager::ChangeBind(ChangeCallback callback) {
  changeBindAction = std::move(callback);
  Guard("changeBind",
        [] { Sdk().Call<void>("changeBind", "(" QV_LISTENER("IAuthBindListener") ")V", NewBindListener()); },
        [](const std::string& msg) {
          SdkChangeBindResult r;
          r.ErrMsg = msg;
          Post(&changeBindAction, std::move(r));
        });
}

// ---- RatingManager ----

void RatingManager::RegisterUpdate() {
  // Makes repeated calls harmless: ShowPrivacyView registers every time, yet only one frame hook
  // is added.
  if (HasRegisterUpdate) return;
  HasRegisterUpdate = true;
  // The first pass runs at once, so actions that are already queued do not wait for the first
  // interval to elapse.
  RunPasses();
  m_sinceLastPass = 0;
  // The hook keeps a plain this pointer, so the manager has to outlive the hook.
  m_hook = engine::Engine::Instance().AddFrameHook(engine::FramePhase::Web, [this] { PumpFrame(); });
}

void RatingManager::StopUpdateForTests() {
  // A negative id means that no hook is installed. Clearing the flag as well lets a later
  // RegisterUpdate install a new one.
  if (m_hook >= 0) engine::Engine::Instance().RemoveFrameHook(m_hook);
  m_hook = -1;
  HasRegisterUpdate = false;
}

void RatingManager::RunPasses() {
  // An action that throws ends the current pass, so the error is logged and another pass is
  // started for the actions still waiting. The loop ends with the first pass that does not throw.
  // It therefore depends on RunPendingActions taking an action off the queue before running it,
  // since one left there would throw again each time round.
  for (;;) {
    try {
      ThreadManager::RunPendingActions();
      return;
    } catch (const std::exception& e) {
      SdkLoggerUtils::LogError(std::string("RegisterUpdate cause exception inner, e: ") + e.what());
    } catch (...) {
      SdkLoggerUtils::LogError("RegisterUpdate cause exception inner, e: unknown");
    }
  }
}

void RatingManager::PumpFrame() {
  // The wait is counted in unscaled frame time: it resumes on the main
  // thread, follows the frame deltas, and a paused game time scale does not stop it.
  m_sinceLastPass += engine::Time::unscaledDeltaTime();
  // Passes are at least 0.1 seconds apart. The small tolerance absorbs rounding: six frames of
  // 1/60 second should make 0.1 but may add up to slightly less, and without it the pass would
  // slip to the seventh frame.
  if (m_sinceLastPass + 1e-6 < 0.1) return;
  // The surplus is dropped, not carried over. A single frame of 0.35 seconds leads to one pass,
  // not three.
  m_sinceLastPass = 0;
  RunPasses();
}

void RatingManager::ShowPrivacyView(std::function<void()> accept, std::function<void()> reject) {
  // The answers below are queued on ThreadManager, so the passes that drain the queue must be
  // running before the view is shown.
  RegisterUpdate();
  acceptCallback = std::move(accept);
  rejectCallback = std::move(reject);
  Guard("showPrivacyView", [] {
    JObject l = NewListener("IPrivacyViewListener", [](std::string_view m, JArgs&) {
      if (m == "onAccept") {
        SdkLoggerUtils::Log("user accept privacy");
        // Only the lambda is queued. The slot is read and tested for emptiness when the lambda
        // runs in a later pass, so it calls whichever callback is stored by then.
        ThreadManager::RunInMainThread([] { if (acceptCallback) acceptCallback(); });
      } else if (m == "onReject") {
        SdkLoggerUtils::Log("user reject privacy");
        ThreadManager::RunInMainThread([] { if (rejectCallback) rejectCallback(); });
      }
    });
    Sdk().Call<void>("showPrivacyView", "(" QV_LISTENER("IPrivacyViewListener") ")V", l);
  }, {});
}

// The callback can run several times for one call, because the dialog being shown and the verify
// button being clicked are reported as well as the final outcome. Callers have to look at State to
// know whether the check has ended.
void RatingManager::CheckRealName(std::function<void(const CheckRealNameResult&)> callback) {
  checkRealNameCallback = std::move(callback);
  Guard("checkRealName", [] {
    JObject l = NewListener("ICheckRealNameListener", [](std::string_view m, JArgs& a) {
      CheckRealNameResult r;
      if (m == "onRealNameDialogShown") {
        SdkLoggerUtils::Log("checkRealName onRealNameDialogShown");
        r.State = RealNameState::OnDialogShown;
      } else if (m == "onRealNameVerifyButtonClicked") {
        SdkLoggerUtils::Log("checkRealName onRealNameVerifyButtonClicked");
        r.State = RealNameState::OnVerifyButtonClicked;
      } else if (m == "onRealNameVerifySuccess") {
        r.State = RealNameState::OnVerifySuccess;
        // Age comes with a successful verification only; the other states leave it at its default.
        r.Age = ArgInt(a, 0);
        SdkLoggerUtils::Log("checkRealName success, age = " + std::to_string(r.Age));
      } else if (m == "onRealNameVerifyFailed") {
        r.State = RealNameState::OnVerifyFailed;
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("checkRealName onRealNameVerifyFailed, errMsg: " + r.ErrMsg);
      } else {
        return;
      }
      Post(&checkRealNameCallback, std::move(r));
    });
    Sdk().Call<void>("checkRealName", "(" QV_LISTENER("ICheckRealNameListener") ")V", l);
  }, [](const std::string& msg) {
    // A call that could not be made is reported as OnVerifyFailed, so the caller gets a final
    // state and is not left waiting.
    CheckRealNameResult r;
    r.State = RealNameState::OnVerifyFailed;
    r.ErrMsg = msg;
    Post(&checkRealNameCallback, std::move(r));
  });
}

namespace {
// Listener of the two real-name style answers: onSuccess() / onFailed(int, String).
JObject NewCodeListener(const char* iface, const char* logName,
                        std::function<void(const RatingManager::RealNameApiResult&)>* slot) {
  // The name and the slot are captured as bare pointers, and the listener may answer long after
  // this function has returned. Both must stay valid until then, which holds for the string
  // literals and static slots that the two callers pass.
  return NewListener(iface, [logName, slot](std::string_view m, JArgs& a) {
    RatingManager::RealNameApiResult r;
    if (m == "onSuccess") {
      r.IsSuccess = true;
      SdkLoggerUtils::Log(std::string(logName) + " onSuccess");
    } else if (m == "onFailed") {
      r.ErrCode = ArgInt(a, 0);
      r.ErrMsg = ArgString(a, 1);
      SdkLoggerUtils::LogError(std::string(logName) + " onFailed, errCode: " + std::to_string(r.ErrCode) +
                               ", errMsg: " + r.ErrMsg);
    } else {
      return;
    }
    Post(slot, std::move(r));
  });
}
}  // namespace

void RatingManager::CheckRealNameApi(const std::string& name, const std::string& idCard,
                                     std::function<void(const RealNameApiResult&)> callback) {
  // If the call fails on this side, the callback still gets an answer: not successful, code -1 and
  // the message. Failures reported by the SDK carry the SDK's own code.
  realNameApiCallback = std::move(callback);
  // The name and ID card number are personal data: never logged.
  Guard("realNameApi", [&] {
    JObject l = NewCodeListener("IRealNameApiListener", "CheckRealNameApi", &realNameApiCallback);
    Sdk().Call<void>("realNameApi", "(Ljava/lang/String;Ljava/lang/String;" QV_LISTENER("IRealNameApiListener") ")V",
                     name, idCard, l);
  }, [](const std::string& msg) { Post(&realNameApiCallback, RealNameApiResult{false, -1, msg}); });
}

void RatingManager::GetAntiAddiction(std::function<void(const AntiAddictionResult&)> callback) {
  antiAddictionCallback = std::move(callback);
  Guard("getAntiAddiction", [] {
    // Same listener logic as the real-name check, with a different Java interface, log name and
    // slot. A failed call is again answered with code -1.
    JObject l = NewCodeListener("IAntiAddictionListener", "GetAntiAddiction", &antiAddictionCallback);
    Sdk().Call<void>("getAntiAddiction", "(" QV_LISTENER("IAntiAddictionListener") ")V", l);
  }, [](const std::string& msg) { Post(&antiAddictionCallback, AntiAddictionResult{false, -1, msg}); });
}

void RatingManager::ExitGame(const std::string& title, const std::string& message, const std::string& confirm,
                             const std::string& cancel) {
  Guard("exitGame", [&] {
    // The four strings share one type, so the signature cannot catch a mix-up; the order title,
    // message, confirm, cancel has to be kept by hand.
    Sdk().Call<void>("exitGame", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V", title,
                     message, confirm, cancel);
  }, {});
}

void RatingManager::SetClipboard(const std::string& text) {
  Guard("setClipboard", [&] { Sdk().Call<void>("setClipboard", "(Ljava/lang/String;)V", text); }, {});
}

std::string RatingManager::GetClipboard() {
  // An empty return can mean an empty clipboard or a call that gave nothing; the caller cannot
  // tell which.
  std::string text;
  Guard("getClipboard", [&] { text = Sdk().Call<std::string>("getClipboard", "()Ljava/lang/String;"); }, {});
  return text;
}

// ---- ConfigManager ----

void ConfigManager::GetConfigs(Callback callback) {
  configsCallback = std::move(callback);
  Guard("getCommonConfigs", [] {
    JObject l = NewListener("IGetCommonConfigsListener", [](std::string_view m, JArgs& a) {
      ConfigsResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        // All four values are text and are told apart by position alone: param, information, QQ,
        // email. The log line below prints the last two the other way round.
        r.Param = ArgString(a, 0);
        r.Information = ArgString(a, 1);
        r.QQ = ArgString(a, 2);
        r.Email = ArgString(a, 3);
        SdkLoggerUtils::Log("get configs success, param = " + r.Param + " information = " + r.Information +
                            " email = " + r.Email + " qq = " + r.QQ);
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("get configs failed, errMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&configsCallback, std::move(r));
    });
    Sdk().Call<void>("getCommonConfigs", "(" QV_LISTENER("IGetCommonConfigsListener") ")V", l);
  }, [](const std::string& msg) {
    ConfigsResult r;
    r.ErrMsg = msg;
    Post(&configsCallback, std::move(r));
  });
}

std::string ConfigManager::GetXmlValue(const std::string& key) {
  // Returned as it is when the call assigns nothing, so an empty string does not prove that the
  // key holds an empty value.
  std::string v;
  Guard("getXmlConfigDataWithKey",
        [&] { v = Sdk().Call<std::string>("getXmlConfigDataWithKey", "(Ljava/lang/String;)Ljava/lang/String;", key); },
        {});
  return v;
}

bool NotchScreenManager::IsNotchScreen() {
  // The default counts as an ordinary screen, so a call that yields no answer leads to no notch
  // handling.
  bool v = false;
  Guard("isNotchScreen", [&] { v = Sdk().Call<bool>("isNotchScreen", "()Z"); }, {});
  return v;
}

int32_t NotchScreenManager::GetNotchScreenHeight() {
  // Zero is the matching default for the height, so a layout that adds this value is not shifted.
  int32_t v = 0;
  Guard("getNotchScreenHeight", [&] { v = Sdk().Call<int32_t>("getNotchScreenHeight", "()I"); }, {});
  return v;
}

}  // namespace Quonvale::SDK
