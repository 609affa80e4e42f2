/*
 * Drives the SDK start-up and translates between the SDK facade and the script layer. Start-up is
 * a chain of callbacks: privacy consent leads to SDK initialisation, then to the real-name check,
 * then to the common configuration, which is requested again after a growing pause until it
 * arrives. The configuration is kept in qavoCommonParams, which the parameter and gateway lookups
 * read, so they have nothing to find before that step is done. The remaining operations call
 * PlatformManager and turn the result into a script event, usually with a JSON payload, through
 * Raise.
 */
#include "client/sdk/SDKManager.h"

#include "client/boot/GameDefine.h"
#include "client/script/LuaManager.h"
#include "client/script/MsgBridge.h"
#include "client/sdk/CrashReporter.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "settings/BuildSettings.h"

namespace hearth {

using namespace Quonvale::SDK;
using VersionInfo = GameDefine::VersionInfo;

namespace {

// Sends an event to the scripts: the first argument identifies it and the rest are its parameters.
// If no LuaManager exists the event is dropped, so SDK callbacks need no check of their own.
template <class... A>
void Raise(A&&... args) {
  LuaManager* lua = LuaManager::Instance();
  if (lua) lua->DispathcLuaEvent(std::forward<A>(args)...);
}

// Unset strings are absent from payloads.
std::optional<MsgValue> Text(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return MsgValue(s);
}

// The counterpart of Text for payloads with a fixed shape: an empty string becomes a JSON null, so
// the key stays present.
nlohmann::ordered_json TextOrNull(const std::string& s) { return s.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(s); }

// An integer when the text is one, else the text as it came.
MsgValue IntegerOrText(const std::string& s) {
  // stoll throws for text without a leading number and for values beyond long long; both end up as
  // text. The used count rejects trailing characters: "12" gives the integer 12, while "12a" stops
  // after 2 of 3 characters and stays text. So does "3000000000", which exceeds the 32-bit range.
  try {
    size_t used = 0;
    long long v = std::stoll(s, &used);
    if (used == s.size() && v >= INT32_MIN && v <= INT32_MAX) return MsgValue(static_cast<int64_t>(v));
  } catch (...) {
  }
  return MsgValue(s);
}

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// Standard Base64 with padding. The bytes 4D 61 6E give "TWFu", 4D 61 give "TWE=" and 4D alone
// gives "TQ=="; empty input gives an empty string.
std::string Base64(const std::vector<uint8_t>& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size, not i < size - 2, because the unsigned subtraction would wrap around
  // for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    // The value has at most 24 bits, so the top six need no mask.
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += t[v & 63];
  }
  // At most two bytes are left here. The missing ones count as zero bits, and '=' marks the
  // characters that carry no data.
  if (i + 1 == in.size()) {
    uint32_t v = in[i] << 16;
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += t[v >> 18];
    out += t[(v >> 12) & 63];
    out += t[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

// ---- start-up chain ----

void SDKManager::ShowPrivacyView() {
  engine::Log::Info("ShowPrivacyViewe");
  // The lambdas capture this, so the object has to outlive the dialog. Accepting is the only way
  // into InitSDK from here; rejecting records success 0 and then quits the engine.
  PlatformManager::GetInstance().ShowPrivacyView(
      [this] {
        TrackEvent(static_cast<int32_t>(TrackType::Normal), "log_of", MsgBridge::Builder()->Add("success", 1).Json());
        InitSDK();
      },
      [this] {
        TrackEvent(static_cast<int32_t>(TrackType::Normal), "log_of", MsgBridge::Builder()->Add("success", 0).Json());
        engine::Engine::Instance().Quit();
      });
}

void SDKManager::InitSDK() {
  // One flag decides both the SDK's debug mode and the crash reporter's.
  bool debug = VersionInfo::IsCheat();
  PlatformManager::GetInstance().InitSDK(
      [this](const InitialManager::InitSdkResult& r) {
        // A failed initialisation ends the chain: the real-name check is not reached and no
        // configuration is requested. Only the configuration step has a retry.
        if (!r.IsSuccess) {
          engine::Log::Error("Init SDK Error: " + r.ErrMsg);
          return;
        }
        engine::Log::Info("Init SDK Success, RealNameType: " + std::to_string(r.RealNameType));
        m_realNameType = r.RealNameType;
        CheckRealName();
      },
      debug);
  // Runs as soon as the InitSDK call returns, whatever result its callback reports. The
  // application ID and the debug mode are set before the signal handlers go in, so a crash right
  // after installation already finds them.
  CrashReporter::Init(settings::String("crash_report_app_id"));
  CrashReporter::SetDebugMode(debug);
  CrashReporter::EnableExceptionHandler();
}

// Reports progress as "log_on" events with a numeric result: 0 when the check starts, 1 dialog
// shown, 2 verify button clicked, 3 success, 4 failure. The device ID is fetched first because
// each of these events carries it.
void SDKManager::CheckRealName() {
  devId = PlatformManager::GetInstance().GetDeviceId();
  TrackEvent(1, "log_on", MsgBridge::Builder()->Add("result", 0).Add("d_id", devId).Json());
  PlatformManager::GetInstance().CheckRealName([this](const RatingManager::CheckRealNameResult& r) {
    auto b = MsgBridge::Builder();
    switch (r.State) {
      case RatingManager::RealNameState::OnDialogShown: b->Add("result", 1).Add("d_id", devId); break;
      case RatingManager::RealNameState::OnVerifyButtonClicked: b->Add("result", 2).Add("d_id", devId); break;
      case RatingManager::RealNameState::OnVerifyFailed:
        // Text leaves "error" out of the payload when the SDK gives no message.
        b->Add("result", 4).Add("d_id", devId).Add("error", Text(r.ErrMsg));
        break;
      case RatingManager::RealNameState::OnVerifySuccess: b->Add("result", 3).Add("d_id", devId); break;
    }
    TrackEvent(1, "log_on", b->Json());
    // Only success moves start-up on to the configuration. The other states are merely tracked,
    // and the chain waits for a later callback.
    if (r.State == RatingManager::RealNameState::OnVerifySuccess) GetCommonConfig();
  });
}

// Traced: 1 failure gives 0.5, 2 give 1, 3 give 2, 6 give 16, and 7 give 32, which is cut to 30.
// The loop also stops once d reaches 30, so a large failure count neither runs long nor overflows.
// A count of 0 gives 0.5.
double SDKManager::ConfigRetryDelay(int failures) {
  // 0.5 s after the first failure, doubling, at most 30 s between attempts.
  double d = 0.5;
  for (int i = 1; i < failures && d < 30; ++i) d *= 2;
  return d > 30 ? 30 : d;
}

void SDKManager::GetCommonConfig() {
  PlatformManager::GetInstance().GetCommonConfig(
      [this](const ConfigManager::ConfigsResult& r) { OnCommonConfig(r); });
}

// Counts the failure and starts the wait; RetryFrame does the rest. The frame hook is added on the
// first failure only and kept afterwards, with a negative m_retryHook meaning that none is
// installed. Without that test each failure would add another hook and the wait would run down too
// fast.
void SDKManager::ScheduleConfigRetry() {
  ++m_configFailures;
  m_retryIn = ConfigRetryDelay(m_configFailures);
  if (m_retryHook < 0)
    m_retryHook = engine::Engine::Instance().AddFrameHook(engine::FramePhase::Web, [this] { RetryFrame(); });
}

// Called every frame once the hook exists. A negative m_retryIn means no retry is pending.
void SDKManager::RetryFrame() {
  if (m_retryIn < 0) return;
  // Unscaled time keeps the pause in real seconds, even when the game is paused or slowed through
  // its time scale.
  m_retryIn -= engine::Time::unscaledDeltaTime();
  // The small tolerance lets a remainder left by floating-point rounding count as zero, so the
  // retry does not slip by a frame.
  if (m_retryIn > 1e-6) return;
  // Cleared before the request, not after: if the callback fails during the call,
  // ScheduleConfigRetry sets a new wait, which a later reset would wipe out.
  m_retryIn = -1;
  GetCommonConfig();
}

void SDKManager::OnCommonConfig(const ConfigManager::ConfigsResult& r) {
  if (!r.IsSuccess) {
    // Retried with a growing pause, not at once: a failing service is not hammered.
    ScheduleConfigRetry();
    engine::Log::Error("Get Common Config Faield, ErrMsg: " + r.ErrMsg);
    return;
  }
  // A success makes the next series of failures start again at the shortest pause.
  m_configFailures = 0;
  engine::Log::Info("Get Common Config Success, Information:" + r.Information + ", QQ: " + r.QQ + ", EMail: " + r.Email +
                    ", Param: " + r.Param);
  // Param is expected to hold a JSON object as text. If it does not, start-up still goes on with
  // an empty object, so lookups find no key instead of failing on a wrong type.
  auto parsed = MsgBridge::Dic(r.Param);
  if (!parsed) {
    engine::Log::Error("[SDKManager] common configuration: Param is not a JSON object; the parameters stay empty");
    qavoCommonParams = nlohmann::ordered_json::object();
  } else {
    qavoCommonParams = std::move(*parsed);
  }
  // Copies a separate result field into the parameters only when it is not empty and Param did not
  // already supply the key, so Param takes precedence.
  auto addIfMissing = [this](const char* key, const std::string& value) {
    if (!value.empty() && !qavoCommonParams.contains(key)) qavoCommonParams[key] = value;
  };
  addIfMissing("info", r.Information);
  addIfMissing("QQ", r.QQ);
  addIfMissing("email", r.Email);
  // Has to come before the ready callback, because GetCommonParams depends on the sandbox flag and
  // the callback may already look up parameters.
  CheckSandbox();
  if (m_onConfigReady) m_onConfigReady();
}

// Turns on sandbox mode when "public_ip" equals one entry of the comma-separated "sandbox" list.
void SDKManager::CheckSandbox() {
  // A missing key and a value that is not a string both read as empty, which the check below
  // treats as no sandbox.
  auto text = [this](const char* key) -> std::string {
    auto it = qavoCommonParams.find(key);
    return it != qavoCommonParams.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string sandbox = text("sandbox"), ip = text("public_ip");
  if (sandbox.empty() || ip.empty()) return;
  size_t start = 0;
  for (;;) {
    // Entries are compared whole, so "a1" does not match "a10", and blanks count as part of an
    // entry. The last entry has no comma after it; it is still compared before the loop returns.
    size_t comma = sandbox.find(',', start);
    if (sandbox.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == ip) {
      isSanbox = true;
      return;
    }
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

// Looks up one configuration value. In sandbox mode the entry for the app's own version can be
// overridden: for version "1.0.1" the key "sandbox_1.0.1" is tried before "1.0.1". Other keys are
// read directly even in sandbox mode.
std::optional<nlohmann::ordered_json> SDKManager::GetCommonParams(const std::string& key) const {
  if (isSanbox && key == VersionInfo::LocalAppVer()) {
    auto it = qavoCommonParams.find("sandbox_" + key);
    if (it != qavoCommonParams.end() && !it->is_null()) {
      // Non-string values are tested through their JSON text, so a number or an object counts as
      // set. A null or an empty string falls through to the plain key.
      std::string t = it->is_string() ? it->get<std::string>() : it->dump();
      if (!t.empty()) return *it;
    }
  }
  // nullopt means the key is absent. A key that is present with a null value returns a JSON null,
  // so callers have to check the type as well.
  auto it = qavoCommonParams.find(key);
  if (it == qavoCommonParams.end()) return std::nullopt;
  return *it;
}

// Picks the server address for this app version from "gateway", a list of "version,address"
// entries separated by semicolons. With "0.0.0,a;1.0.1,b", version 1.0.1 gets "b" and version
// 1.0.2 gets "a" from the 0.0.0 entry. Returns nullopt when neither applies.
std::optional<std::string> SDKManager::GetGameGateway() const {
  auto v = GetCommonParams("gateway");
  if (!v || !v->is_string() || v->get<std::string>().empty()) return std::nullopt;
  std::string text = v->get<std::string>();
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    // Searches from the beginning after each replacement, which ends only because no replacement
    // contains the text it replaces. Keep that in mind when adding a pair.
    for (size_t p; (p = text.find(from)) != std::string::npos;) text.replace(p, from.size(), to);
  };
  // Full-width punctuation, easily typed with a Chinese input method, is turned into the ASCII
  // separators before the text is split.
  replaceAll("；", ";");
  replaceAll("，", ",");
  replaceAll("。", ".");
  auto trim = [](std::string s) {
    // When only blanks are present, b is npos and the result is empty, so substr is never called
    // with that position.
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  const std::string version = VersionInfo::LocalAppVer();
  std::optional<std::string> fallback;
  size_t start = 0;
  // A final entry without a semicolon sets start to size + 1, which ends the loop after that entry
  // has been handled.
  while (start <= text.size()) {
    size_t semi = text.find(';', start);
    std::string entry = text.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    start = semi == std::string::npos ? text.size() + 1 : semi + 1;
    size_t comma = entry.find(',');
    if (comma == std::string::npos) continue;  // no address field: not an entry
    // The entry's version field must equal the version: "1.0.10" is not "1.0.1".
    std::string entryVersion = trim(entry.substr(0, comma));
    // Anything after a second comma is ignored: "1.0.1,b,x" still yields "b".
    size_t next = entry.find(',', comma + 1);
    std::string address = trim(entry.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1));
    // An exact match wins at once, wherever a 0.0.0 entry stands. The fallback is only remembered,
    // so the scan goes on, and the last 0.0.0 entry counts if there are several.
    if (entryVersion == version) return address;
    if (entryVersion == "0.0.0") fallback = address;
  }
  return fallback;
}

// Asks the SDK afresh and updates devId, so the stored copy matches what the caller gets.
std::string SDKManager::GetDeviceId() {
  devId = PlatformManager::GetInstance().GetDeviceId();
  return devId;
}

std::string SDKManager::GetXmlValue(const std::string& key) { return PlatformManager::GetInstance().GetXmlValueForKey(key); }

// ---- account ----

void SDKManager::Login() {
  engine::Log::Info(">>>Login");
  PlatformManager::GetInstance().Login(LoginManager::LoginType::Account, [this](const LoginManager::LoginResult& r) {
    // Failure raises the same "LoginSucceed" event as success, with at most login_error_code in
    // it, so scripts must tell the two apart by the payload and not by the event name.
    if (!r.IsSuccess) {
      engine::Log::Error("Login Error: " + r.ErrMsg);
      Raise(std::string("LoginSucceed"), MsgBridge::Builder()->Add("login_error_code", Text(r.ErrMsg)).Json());
      return;
    }
    engine::Log::Info("Login Success, UserId: " + r.UserId + ", CurTime: " + std::to_string(r.CurTime) +
                      ", Type: " + std::to_string(r.SdkLoginType));
    // The user ID is stored and given to analytics before the event is raised, so events tracked
    // by the script's login handler already belong to this account.
    userId = r.UserId;
    PlatformManager::GetInstance().SetAccountId(userId);
    // The complete login record, nested under "login_info". Its keys are present even when a text
    // is empty, unlike those of the outer payload.
    nlohmann::ordered_json info = {
        {"IsSuccess", r.IsSuccess},           {"UserId", TextOrNull(r.UserId)},
        {"Uid", TextOrNull(r.Uid)},           {"SdkLoginType", r.SdkLoginType},
        {"CurTime", r.CurTime},               {"Status", r.Status},
        {"PurchaseSwitch", r.PurchaseSwitch}, {"CreateTimestamp", r.CreateTimestamp},
        {"CreateDate", TextOrNull(r.CreateDate)}, {"ErrCode", TextOrNull(r.ErrCode)},
        {"ErrMsg", TextOrNull(r.ErrMsg)}};
    auto b = MsgBridge::Builder();
    // The outer create_timestamp is multiplied by 1000, while CreateTimestamp inside login_info
    // keeps the SDK's value; do not mix the two.
    b->Add("login_user_id", Text(r.UserId))
        .Add("login_uid", Text(r.Uid))
        .Add("login_type", r.SdkLoginType)
        .Add("login_status", r.Status)
        .Add("create_date", Text(r.CreateDate))
        .Add("create_timestamp", r.CreateTimestamp * 1000)
        .Add("login_info", std::optional<MsgValue>(MsgValue(std::move(info))));
    Raise(std::string("LoginSucceed"), b->Json());
    CrashReporter::SetUserId(r.UserId);
  });
}

void SDKManager::Logout() { PlatformManager::GetInstance().Logout(); }

void SDKManager::QueryBindedState() {
  PlatformManager::GetInstance().QueryBindedState([](const BindManager::SdkBindResult& r) {
    engine::Log::Info(std::string("QueryBindedState: ") + TrueFalse(r.IsBind) + ", BindType:" + std::to_string(r.BindType) +
                      ", PhoneNum:" + MaskTail(r.PhoneNum) + ", BindId:" + r.BindId);
    // Sent as separate event parameters instead of JSON: bound or not, type, and the phone number,
    // or the bind ID when no number is given.
    Raise(std::string("QueryBindedState"), r.IsBind, static_cast<int64_t>(r.BindType),
          r.PhoneNum.empty() ? r.BindId : r.PhoneNum);
  });
}

void SDKManager::BindPhone() {
  PlatformManager::GetInstance().Bind(BindManager::BindType::Phone, [](const BindManager::SdkBindResult& r) {
    engine::Log::Info(std::string("BindPhone: ") + TrueFalse(r.IsBind) + ", BindId: " + r.BindId + ", Uid:" + r.Uid +
                      ", PhoneNum:" + MaskTail(r.PhoneNum));
    auto b = MsgBridge::Builder();
    // b_type is the constant 2 for a phone binding, not a value from the result. Scripts use it to
    // tell this from the Apple binding, which raises the same "BindResult" event with 5.
    b->Add("is_bind", r.IsBind).Add("u_id", Text(r.Uid)).Add("b_type", 2).Add("b_info", Text(r.PhoneNum.empty() ? r.BindId : r.PhoneNum));
    Raise(std::string("BindResult"), b->Json());
  });
}

void SDKManager::BindAppleID() {
  PlatformManager::GetInstance().Bind(BindManager::BindType::Apple, [](const BindManager::SdkBindResult& r) {
    engine::Log::Info(std::string("BindAppleID: ") + TrueFalse(r.IsBind) + ", BindId: " + r.BindId + ", " + r.Uid +
                      ", PhoneNum:" + MaskTail(r.PhoneNum));
    auto b = MsgBridge::Builder();
    // Unlike the phone binding, this payload also carries the error code and message, each left
    // out when empty.
    b->Add("is_bind", r.IsBind).Add("u_id", Text(r.Uid)).Add("b_type", 5).Add("b_code", Text(r.ErrCode))
        .Add("b_msg", Text(r.ErrMsg)).Add("b_info", Text(r.PhoneNum.empty() ? r.BindId : r.PhoneNum));
    Raise(std::string("BindResult"), b->Json());
  });
}

void SDKManager::ReBindPhone() {
  PlatformManager::GetInstance().ChangeBind([](const BindManager::SdkChangeBindResult& r) {
    engine::Log::Info(std::string("BindPhone: ") + TrueFalse(r.IsBind) + ", BindId: " + r.BindId + ", Uid" + r.Uid);
    auto b = MsgBridge::Builder();
    // Here b_type comes from the SDK result, and b_info is the bind ID, with no phone number in
    // its place.
    b->Add("is_bind", r.IsBind).Add("is_success", r.IsSuccess).Add("is_change", r.IsChange).Add("u_id", Text(r.Uid))
        .Add("b_info", Text(r.BindId)).Add("error_code", Text(r.ErrCode)).Add("error_msg", Text(r.ErrMsg))
        .Add("b_type", r.BindType);
    Raise(std::string("ReBindResult"), b->Json());
  });
}

// ---- analytics ----

void SDKManager::Track(const std::string& eventName, const std::string& args) { TrackEvent(1, eventName, args); }
// Lets the caller choose the kind of event; the number is interpreted as a TrackType in
// TrackEvent.
void SDKManager::Track(int32_t type, const std::string& eventName, const std::string& args) { TrackEvent(type, eventName, args); }

void SDKManager::TrackEvent(int32_t trackType, const std::string& eventName, const std::string& properties) {
  // In a cheat build events are only written to the log and never reach the analytics service, so
  // testing does not distort its data.
  if (VersionInfo::IsCheat()) {
    engine::Log::Info("-------> 埋点信息, 类型：" + std::to_string(trackType) + " 关键字：" + eventName + "  内容：" + properties);
    return;
  }
  PlatformManager& p = PlatformManager::GetInstance();
  // Each kind uses only part of the arguments: the user-property kinds and Public ignore the event
  // name, and Timer ignores the properties. A number outside the listed kinds is dropped silently.
  switch (static_cast<TrackType>(trackType)) {
    case TrackType::Normal: p.Track(eventName, properties); break;
    case TrackType::UserSet: p.SetUserProperties(properties, "UserSet"); break;
    case TrackType::UserSetOnce: p.SetUserProperties(properties, "userSetOnce"); break;
    case TrackType::UserAdd: p.SetUserProperties(properties, "UserAdd"); break;
    case TrackType::Public: p.SetSuperCommonProperties(properties); break;
    case TrackType::Timer: p.TimeEvent(eventName); break;
    default: break;
  }
}

// ---- ads ----

void SDKManager::PlayAD() {
  PlatformManager::GetInstance().PlayRewardAds([](const AdsManager::CsjRewardAdsResult& r) {
    using S = AdsManager::CsjRewardAdState;
    // Most ad states need just one flag, so this sends "FS_AD_MSG" with a single key set to true,
    // for example {"show": true}. Scripts recognise the state by which key is present.
    auto one = [](const char* key) { Raise(std::string("FS_AD_MSG"), MsgBridge::Builder()->Add(key, true).Json()); };
    switch (r.State) {
      case S::OnAdShow: engine::Log::Info("广告开始展示"); one("show"); break;
      case S::OnAdVideoBarClick: engine::Log::Info("点击广告"); one("click"); break;
      case S::OnAdClose: one("close"); break;
      case S::OnVideoComplete: engine::Log::Info("广告播放完成"); one("complete"); break;
      case S::OnSkippedVideo: engine::Log::Info("广告播放跳过"); one("skip"); break;
      case S::OnVideoError:
        Raise(std::string("FS_AD_MSG"), MsgBridge::Builder()->Add("play_fail", true).Add("error", Text(r.ErrMsg)).Json());
        engine::Log::Info("广告播放错误 " + r.ErrMsg);
        break;
      case S::OnRewardArrived:
        // The reward event goes out only if the SDK marks the reward as valid. The log line below
        // is written either way, so it does not prove that scripts were told.
        if (r.IsRewardValid) {
          Raise(std::string("FS_AD_MSG"), MsgBridge::Builder()->Add("reward", true).Add("ecpm", Text(r.Revenue))
                                              .Add("ritID", Text(r.AdId)).Add("adnName", Text(r.AdnName)).Json());
        }
        engine::Log::Info("奖励到达");
        break;
    }
  });
}

void SDKManager::LoadingAD() { PlatformManager::GetInstance().LoadRewardAd(); }
bool SDKManager::AdReady() { return PlatformManager::GetInstance().IsRewardAdReady(); }
void SDKManager::ShowADDebugView() { PlatformManager::GetInstance().ShowCsjToolsView(); }

// ---- cloud save ----

void SDKManager::UploadGameData(const std::vector<uint8_t>& data) {
  // The facade takes text, so the bytes are encoded first. A failure is only logged; scripts
  // receive "UpLoadServerData" on success alone.
  PlatformManager::GetInstance().UploadGameData(Base64(data), [](const GameDataManager::UploadGameDataResult& r) {
    if (!r.IsSuccess) {
      engine::Log::Error("Upload Game Data Error: " + r.ErrMsg);
      return;
    }
    engine::Log::Info("Upload Game Data Success, UploadTime: " + std::to_string(r.UploadTimestamp) +
                      ", ServerTime: " + std::to_string(r.ServerTimestamp));
    Raise(std::string("UpLoadServerData"), MsgBridge::Builder()->Add("result", true).Add("up_time", r.UploadTimestamp)
                                               .Add("server_time", r.ServerTimestamp).Json());
  });
}

void SDKManager::RequestGameData() {
  PlatformManager::GetInstance().RequestGameData([](const GameDataManager::RequestGameDataResult& r) {
    if (!r.IsSuccess) {
      engine::Log::Error("Request Game Data Error: " + r.ErrMsg);
      // Unlike an upload, a failed download does raise the event, with "error" in place of the
      // data, so the waiting script gets an answer.
      Raise(std::string("RequestServerData"), MsgBridge::Builder()->Add("error", Text(r.ErrMsg)).Json());
      return;
    }
    engine::Log::Info("Request Game Data Success, Data: " + r.Data + ", LastUploadTime: " + std::to_string(r.LastUploadTime) +
                      ", ServerTime: " + std::to_string(r.ServerTimestamp) + ", Version: " + r.Version);
    // The data is passed on as the SDK returned it, without decoding Base64. If it is empty,
    // "result" is left out and only the time and version remain.
    Raise(std::string("RequestServerData"), MsgBridge::Builder()->Add("result", Text(r.Data)).Add("last_time", r.LastUploadTime)
                                                .Add("version", Text(r.Version)).Json());
  });
}

void SDKManager::DeleteGameData() {
  PlatformManager::GetInstance().DeleteGameData([](const GameDataManager::DeleteGameDataResult& r) {
    if (!r.IsSuccess) {
      engine::Log::Error("Delete GameData Error: " + r.ErrMsg);
      return;
    }
    engine::Log::Info("Delete GameData Success");
    // Raised after success only; a failed deletion leaves nothing but a log entry.
    Raise(std::string("ClearServerData"), MsgBridge::Builder()->Add("result", true).Json());
  });
}

// ---- purchases ----

void SDKManager::IapStorePrice(const std::string& storeList) {
  PlatformManager::GetInstance().GetProductList(storeList, [](const PayManager::GetProductListResult& r) {
    if (!r.IsSuccess) {
      engine::Log::Error("Get Product List Failed, ErrMsg: " + r.ErrMsg);
      return;
    }
    // Created explicitly as an object, so an empty product list is sent as {} and not as null.
    // Prices are keyed by product ID.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (auto& [id, d] : r.Data)
      map[id] = {{"CurrencyCode", d.CurrencyCode}, {"FormattedPrice", d.FormattedPrice}, {"ProductName", d.ProductName},
                 {"ProductTitle", d.ProductTitle}, {"NumberPrice", d.NumberPrice}};
    engine::Log::Info("Get Product List Success, Data: " + map.dump());
    Raise(std::string("IapStorePrice"), MsgBridge::Builder()->Add("result", std::optional<MsgValue>(MsgValue(map))).Json());
  });
}

void SDKManager::IapPurchase(const std::string& pId, const std::string& pName, const std::string& pPrice,
                             const std::string& order) {
  engine::Log::Info("-<[IAP]>-Enter IapPurchase id:" + pId + " name:" + pName + " price:" + pPrice);
  // The product ID and the caller's order are captured by value, because the references may be
  // gone by the time the callback runs.
  PlatformManager::GetInstance().Purchase(pId, pName, pPrice, [pId, order](const PayManager::PurchasePayResult& r) {
    auto b = MsgBridge::Builder();
    if (r.IsSuccess) {
      engine::Log::Info("-<[IAP]>-Purchase Success, OrderId: " + r.OrderId + ", ProductId: " + r.ProductId);
      // "order" is the SDK's order ID and "s_order" the one the caller passed in; the latter goes
      // back in both branches so that the script can match the result to its request.
      b->Add("result", true).Add("order", Text(r.OrderId)).Add("s_order", Text(order)).Add("product", Text(r.ProductId));
    } else {
      engine::Log::Error("-<[IAP]>-Purchase Error: " + r.ErrMsg);
      // On failure the product is taken from the request instead of the result.
      b->Add("result", false).Add("error", Text(r.ErrMsg)).Add("code", Text(r.ErrCode)).Add("s_order", Text(order))
          .Add("product", Text(pId));
    }
    Raise(std::string("IapPurchaseResult"), b->Json());
  });
}

void SDKManager::QueryOrder() {
  engine::Log::Info("-<[IAP]>-Enter QueryOrder");
  PlatformManager::GetInstance().QueryOrder([](const PayManager::PurchaseQueryOrderResult& r) {
    if (r.IsSuccess) {
      std::string list;
      for (auto& o : r.Data) list += (list.empty() ? "" : ",") + o.OrderId;
      engine::Log::Info("-<[IAP]>-Query Order Success, Data: [" + list + "]");
      // Each order found gets its own event, under the name a normal purchase uses. The
      // "replenish" flag marks it as recovered, and there is no "s_order" because no request of
      // this call belongs to it.
      for (auto& o : r.Data) {
        engine::Log::Info("-<[IAP]>-OrderId: " + o.OrderId + ", ProductId: " + o.ProductId);
        Raise(std::string("IapPurchaseResult"), MsgBridge::Builder()->Add("result", true).Add("order", Text(o.OrderId))
                                                    .Add("product", Text(o.ProductId)).Add("replenish", true).Json());
      }
    } else {
      engine::Log::Error("Query Order Error: " + r.ErrMsg);
    }
    engine::Log::Info(std::string("Query Order Result: ") + TrueFalse(r.IsSuccess));
  });
}

void SDKManager::ReplenishOrder(const std::string& orderId, const std::string& productId) {
  // Both IDs are needed to replenish an order, so an incomplete pair is ignored without a log
  // entry or an event.
  if (orderId.empty() || productId.empty()) return;
  engine::Log::Info("-<[IAP]>-ReplenishOrder");
  PlatformManager::GetInstance().ReplenishOrder(orderId, productId, [](const PayManager::PurchaseReplenishOrderResult& r) {
    if (r.IsSuccess) engine::Log::Info("-<[IAP]>-Replenish Order Success");
    else engine::Log::Error("-<[IAP]>-Replenish Order Error: " + r.ErrMsg);
  });
}

void SDKManager::QueryHistoryRecords() {
  PlatformManager::GetInstance().QueryHistoryRecords([](const PayManager::HistoryOrderRecords& r) {
    if (!r.IsSuccess) {
      engine::Log::Error("查询历史购买记录失败, errCode:" + r.ErrCode + ", errMsg:" + r.ErrMsg);
      // A failure is sent as an object with the error fields, while success below sends an array
      // of orders under the same event name. Scripts have to check the shape first.
      Raise(std::string("QueryHistoryRecords"), MsgBridge::Builder()->Add("errCode", Text(r.ErrCode)).Add("errMsg", Text(r.ErrMsg)).Json());
      return;
    }
    engine::Log::Info("查询历史购买记录成功");
    auto list = MsgBridge::ListBuilder();
    for (auto& o : r.Orders) {
      auto item = MsgBridge::Builder();
      item->Add("productId", Text(o.ProductId)).Add("version", Text(o.Version)).Add("createTime", o.CreateTime)
          .Add("successTime", o.SuccessTime).Add("amount", Text(o.Amount));
      list->Add(std::optional<MsgValue>(MsgValue(item)));
    }
    Raise(std::string("QueryHistoryRecords"), list->Json());
  });
}

// ---- mail ----

void SDKManager::GetMailList() {
  PlatformManager::GetInstance().GetMailList([](const MailManager::MailListResult& r) {
    // Scripts are not told about a failed request; they get the event only when a list has
    // arrived, even if it is empty.
    if (!r.IsSuccess) {
      engine::Log::Error("[SDK Mail] GetMailList failed, ErrMsg=" + r.ErrMsg);
      return;
    }
    engine::Log::Info("[SDK Mail] GetMailList success, count=" + std::to_string(r.MailInfos.size()));
    auto list = MsgBridge::ListBuilder();
    for (auto& m : r.MailInfos) {
      // Starts as an array, so a mail without attachments sends [] for "prop". IDs may be mixed:
      // "101" goes in as a number, while "gem_1" stays a string.
      nlohmann::ordered_json props = nlohmann::ordered_json::array();
      for (auto& p : m.Props) {
        engine::Log::Info("[SDK Mail Prop] ProductId=" + p.ProductId + ", ProductName=" + p.ProductName + ", Count=" + p.Count);
        // A product ID that is not a decimal integer is sent as the text it is.
        MsgValue v = IntegerOrText(p.ProductId);
        if (auto* i = std::get_if<int64_t>(&v)) props.push_back(*i);
        else props.push_back(p.ProductId);
      }
      engine::Log::Info("[SDK Mail] id=" + std::to_string(m.Id) + ", title=" + m.Title + ", content=" + m.Content + ", " +
                        "isRead=" + std::to_string(m.IsRead) + ", isReceived=" + std::to_string(m.IsReceived) + ", " +
                        "createdDate=" + m.CreatedDate + ", templateId=" + std::to_string(m.TemplateId) +
                        ", propCount=" + std::to_string(m.Props.size()));
      auto item = MsgBridge::Builder();
      // The SDK's numeric flags become booleans, with only 1 counting as true. "createdDate"
      // carries the CreateTime field, not the CreatedDate text written to the log above.
      item->Add("id", m.Id).Add("title", Text(m.Title)).Add("content", Text(m.Content)).Add("isRead", m.IsRead == 1)
          .Add("isReceived", m.IsReceived == 1).Add("createdDate", m.CreateTime).Add("templateId", m.TemplateId)
          .Add("prop", std::optional<MsgValue>(MsgValue(std::move(props))));
      list->Add(std::optional<MsgValue>(MsgValue(item)));
    }
    std::string json = list->Json();
    engine::Log::Info("[SDK Mail] Dispatch sdk_mail_get_list json=" + json);
    Raise(std::string("sdk_mail_get_list"), json);
  });
}

void SDKManager::ReadMail(int32_t id) {
  PlatformManager::GetInstance().ReadMail(id, [id](const MailManager::MailActionResult& r) {
    if (!r.IsSuccess) return;
    engine::Log::Info("Read Mail : " + std::to_string(id));
    // The mail ID is part of the event name and there is no payload: mail 7 raises
    // "sdk_mail_read_7". A script must therefore listen for the particular mail, and a failure
    // raises nothing.
    Raise("sdk_mail_read_" + std::to_string(id));
  });
}

void SDKManager::GetMailAttach(int32_t id) {
  PlatformManager::GetInstance().GetMailAttach(id, [id](const MailManager::MailActionResult& r) {
    if (!r.IsSuccess) return;
    engine::Log::Info("Attach Mail : " + std::to_string(id));
    // Works like ReadMail, with "sdk_mail_attach_" before the ID, so only a successful claim
    // reaches the script.
    Raise("sdk_mail_attach_" + std::to_string(id));
  });
}

void SDKManager::DeleteMail(int32_t id) {
  PlatformManager::GetInstance().DeleteMail(id, [id](const MailManager::MailActionResult& r) {
    if (!r.IsSuccess) return;
    engine::Log::Info("Delete Mail : " + std::to_string(id));
    Raise("sdk_mail_delete_" + std::to_string(id));
  });
}

// ---- redeem ----

void SDKManager::GetRedeemCodeSwitchState() {
  PlatformManager::GetInstance().GetRedeemCodeSwitchState([](bool open) {
    engine::Log::Info(std::string("RedeemCode Switch Result: ") + TrueFalse(open));
    // The state is sent as a plain boolean parameter, without a JSON payload.
    Raise(std::string("GetRedeemCodeSwitchState"), open);
  });
}

void SDKManager::UseRedeemCode(const std::string& code) {
  PlatformManager::GetInstance().UseRedeemCode(code, [](const RedeemCodeManager::UseRedeemCodeResult& r) {
    // "UseRedeemCode" has three payloads: an object with the error and its code after a failure,
    // an object with only an error text when the code succeeded but held no items, and an array of
    // items otherwise.
    if (!r.IsSuccess) {
      engine::Log::Error("Use RedeemCode Error: " + r.ErrMsg + " " + r.ErrCode);
      // A code that is not an integer is sent as the text it is.
      Raise(std::string("UseRedeemCode"), MsgBridge::Builder()->Add("error", Text(r.ErrMsg))
                                              .Add("errorCode", std::optional<MsgValue>(IntegerOrText(r.ErrCode))).Json());
      return;
    }
    std::string list;
    for (auto& p : r.Data) list += (list.empty() ? "" : ",") + p.Id + ":" + p.Number;
    engine::Log::Info("Use RedeemCode Success, Data: [" + list + "]");
    if (r.Data.empty()) {
      Raise(std::string("UseRedeemCode"), MsgBridge::Builder()->Add("error", "礼包为空").Json());
      return;
    }
    auto items = MsgBridge::ListBuilder();
    for (auto& p : r.Data) {
      engine::Log::Info("Id: " + p.Id + ", Number: " + p.Number);
      auto item = MsgBridge::Builder();
      // Both values stay text, so scripts must convert the number themselves if they want to
      // calculate with it.
      item->Add("id", Text(p.Id)).Add("number", Text(p.Number));
      items->Add(std::optional<MsgValue>(MsgValue(item)));
    }
    Raise(std::string("UseRedeemCode"), items->Json());
  });
}

// ---- sharing ----

void SDKManager::OnPhoto(int32_t ticket, bool ok, bool album) {
  if (album) engine::Log::Info(ok ? "保存图片成功" : "保存图片失败");
  // The event is identified by the ticket number itself instead of a string, so only the request
  // that received this ticket is answered.
  Raise(static_cast<int64_t>(ticket), ok);
}

// Saves or shares an image and returns at once with a ticket; OnPhoto later raises the outcome
// under that number.
int32_t SDKManager::SharePhotoBytes(int32_t type, const std::vector<uint8_t>& png, const std::string& content) {
  // Counts down, so each request gets a ticket of its own.
  int32_t ticket = m_nextByteTicket--;
  // Type 0 saves to the album, where the content text is not used. Any other value is passed to
  // Share as the platform number.
  if (type == 0) {
    PlatformManager::GetInstance().SaveToAlbum(png, [this, ticket](const MediaManager::SaveAlbumResult& r) {
      OnPhoto(ticket, r.IsSuccess, true);
    });
  } else {
    PlatformManager::GetInstance().Share(png, type, content, [this, ticket](const SocialManager::ShareResult& r) {
      OnPhoto(ticket, r.IsSuccess, false);
    });
  }
  return ticket;
}

void SDKManager::GetSocialList() {
  PlatformManager::GetInstance().GetSocialList([](const SocialManager::SocialResult& r) {
    engine::Log::Info(std::string("获取社媒列表结果：") + TrueFalse(r.IsSuccess) + ", JsonData: " + r.JsonData);
    // The list goes out as the SDK's unparsed JSON text, next to the success flag, and the event
    // is raised on failure too.
    Raise(std::string("EVENT_GET_SDK_SOCIAL_LIST"), r.IsSuccess, r.JsonData);
  });
}

void SDKManager::ResetForTests() {
  m_realNameType = 0;
  userId.clear();
  devId.clear();
  qavoCommonParams = nlohmann::ordered_json::object();
  isSanbox = false;
  m_configFailures = 0;
  m_retryIn = -1;
  // The hook must be removed before its number is forgotten; otherwise the old one would go on
  // running next to one added by a later failure. The ticket counter is not reset, so later
  // tickets stay distinct from earlier ones.
  if (m_retryHook >= 0) engine::Engine::Instance().RemoveFrameHook(m_retryHook);
  m_retryHook = -1;
  m_onConfigReady = nullptr;
}

}  // namespace hearth
