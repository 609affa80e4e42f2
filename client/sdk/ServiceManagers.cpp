/*
 * Wraps the SDK's mail, cloud save, sharing, album and analytics calls. A request stores the
 * caller's callback in a static slot, creates a Java listener and calls the SDK inside Guard. The
 * listener turns its arguments into a result record, and Post queues that record for the main
 * thread, where the slot's callback receives it. A call that throws takes the same route with the
 * error message filled in. Each operation has one slot, so a second request replaces the callback
 * of a first one still pending. Analytics calls are one-way and report failures only in the log.
 */
#include "client/sdk/ServiceManagers.h"

#include <limits>

#include "client/sdk/SdkJson.h"

namespace Quonvale::SDK {

using engine::java::ArgInt;
using engine::java::ArgLong;
using engine::java::ArgString;
using engine::java::JObject;
using detail::Guard;
using detail::NewListener;
using detail::Post;
using detail::Sdk;
using nlohmann::json;

MailManager& MailManager::GetInstance() {
  static MailManager m;
  return m;
}
GameDataManager& GameDataManager::GetInstance() {
  static GameDataManager m;
  return m;
}
SocialManager& SocialManager::GetInstance() {
  static SocialManager m;
  return m;
}
ThinkingDataManager& ThinkingDataManager::GetInstance() {
  static ThinkingDataManager m;
  return m;
}
MediaManager& MediaManager::GetInstance() {
  // First of two checks: once the instance exists, callers skip the lock. The acquire load pairs
  // with the release store below, so a thread that sees the pointer also sees the finished object.
  MediaManager* m = s_instance.load(std::memory_order_acquire);
  if (!m) {
    std::lock_guard lock(s_lock);
    // Checked again under the lock, as another thread may have created the instance in between;
    // relaxed is enough because the mutex already orders the two.
    m = s_instance.load(std::memory_order_relaxed);
    if (!m) {
      m = new MediaManager();
      s_instance.store(m, std::memory_order_release);
    }
  }
  return *m;
}

// ---- mail ----

namespace {
const char* kMailListParseFailed = "GetMailList onSuccess, but the mail list text is not a JSON array";

// Stricter than RequiredText: a null member is an error here instead of empty text. Numbers are
// accepted and kept as JSON text, so a title of 5 reads as "5".
std::string MailText(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error(std::string("missing key '") + key + "'");
  if (it->is_null()) throw std::runtime_error(std::string("'") + key + "' is null");
  return detail::TextOf(*it);
}

int64_t MailInteger(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error(std::string("missing key '") + key + "'");
  return detail::IntegerOf(*it, key);
}

int32_t MailInt32(const json& o, const char* key) {
  int64_t v = MailInteger(o, key);
  // Rejects instead of wrapping: 2147483648, one above the 32-bit maximum, would otherwise turn
  // into -2147483648.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw std::runtime_error(std::string("'") + key + "' does not fit 32 bits: " + std::to_string(v));
  return static_cast<int32_t>(v);
}

// Absence is forgiven and gives 0, as null does; a value that is present but not an integer still
// throws.
int64_t OptionalInteger(const json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? 0 : detail::IntegerOf(*it, key);
}
}  // namespace

// All or nothing: either every mail parses and IsSuccess is set, or the result holds no mails and
// a message. An empty array is a success with no mails. Parse errors stop here and become ErrMsg,
// so they do not reach the listener that calls this.
MailManager::MailListResult MailManager::DeserializeMailList(const std::string& data) {
  MailListResult r;
  try {
    json doc = json::parse(data);
    // Valid JSON of the wrong shape, such as an object, gets through parse without an exception,
    // so it is tested separately.
    if (doc.is_null() || !doc.is_array()) {
      SdkLoggerUtils::LogError(kMailListParseFailed);
      r.ErrMsg = kMailListParseFailed;
      return r;
    }
    for (auto& o : doc) {
      if (!o.is_object()) throw std::runtime_error("a mail is not an object");
      MailInfo m;
      m.Title = MailText(o, "title");
      m.Content = MailText(o, "content");
      m.CreatedDate = MailText(o, "create_date");
      m.Id = MailInt32(o, "id");
      m.IsReceived = MailInt32(o, "is_receive");
      m.TemplateId = MailInteger(o, "template_id");
      m.IsRead = MailInt32(o, "is_read");
      // Valid times are millisecond stamps or far-future values: read as 64 bits.
      m.ValidTime = OptionalInteger(o, "valid_time");
      m.CreateTime = OptionalInteger(o, "create_time");
      if (auto it = o.find("award_prop"); it != o.end() && !it->is_null()) {
        // Awards may come as an array or as text that holds one, in which case the text is parsed
        // a second time. Text that is not JSON throws and fails the whole list, while JSON that is
        // not an array leaves Props empty.
        json props = it->is_string() ? json::parse(it->get<std::string>()) : *it;
        if (props.is_array()) {
          for (auto& p : props) {
            if (!p.is_object()) throw std::runtime_error("an award prop is not an object");
            // Absent or null award fields become empty text; num stays text too, so 3 is kept as
            // "3".
            m.Props.push_back({p.contains("productId") ? detail::TextOf(p["productId"]) : "",
                               p.contains("productName") ? detail::TextOf(p["productName"]) : "",
                               p.contains("num") ? detail::TextOf(p["num"]) : ""});
          }
        }
      }
      r.MailInfos.push_back(std::move(m));
    }
    r.IsSuccess = true;
  } catch (const std::exception& e) {
    SdkLoggerUtils::LogError(std::string("GetMailList onSuccess, but json error: ") + e.what());
    // Throws away the mails already collected: if the third of five has no id, the caller gets
    // none of them rather than the first two.
    r = MailListResult{};
    r.ErrMsg = e.what();
  }
  return r;
}

void MailManager::GetMailList(std::function<void(const MailListResult&)> callback) {
  // The slot is set before the SDK is called, so even an immediate answer or failure finds the new
  // callback.
  mailListCallback = std::move(callback);
  Guard("getMailList", [] {
    JObject l = NewListener("IMailListListener", [](std::string_view m, JArgs& a) {
      if (m == "onSuccess") {
        std::string data = ArgString(a, 0);
        SdkLoggerUtils::Log("GetMailList onSuccess, data: " + data);
        // Parsing happens here, on the thread that calls the listener; only the finished record
        // goes to the main thread.
        Post(&mailListCallback, DeserializeMailList(data));
      } else if (m == "onFailed") {
        MailListResult r;
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("GetMailList onFailed, errMsg: " + r.ErrMsg);
        Post(&mailListCallback, std::move(r));
      }
    });
    Sdk().Call<void>("getMailList", "(" QV_LISTENER("IMailListListener") ")V", l);
  }, [](const std::string& msg) { Post(&mailListCallback, MailListResult{false, {}, msg}); });
}

// Common body of the three single-mail operations, which differ in Java method, listener
// interface, log label and slot. The listener keeps logName and slot as raw pointers, so both must
// outlive the request: pass a literal and a static slot.
void MailManager::Action(const char* method, const char* iface, const char* logName, int32_t mailId,
                         ActionCallback* slot) {
  Guard(method, [&] {
    JObject l = NewListener(iface, [logName, slot](std::string_view m, JArgs& a) {
      MailActionResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        // This id is the one the SDK reports. A failure from the listener leaves MailId at its
        // default, whereas a call that throws fills in the requested mailId.
        r.MailId = ArgInt(a, 0);
        SdkLoggerUtils::Log(std::string(logName) + " onSuccess, mailId: " + std::to_string(r.MailId));
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError(std::string(logName) + " onFailed, errMsg: " + r.ErrMsg);
      } else {
        // Other callback names are ignored; going on would post a record with nothing filled in.
        return;
      }
      Post(slot, std::move(r));
    });
    // Built at run time because QV_LISTENER joins literals only. For IReadMailListener it gives
    // (ILcom/quonvale/sdk/framework/listener/IReadMailListener;)V, which takes an int and a
    // listener and returns nothing.
    std::string sig = std::string("(IL") + "com/quonvale/sdk/framework/listener/" + iface + ";)V";
    Sdk().Call<void>(method, sig.c_str(), mailId, l);
  }, [slot, mailId](const std::string& msg) { Post(slot, MailActionResult{false, mailId, msg}); });
}

void MailManager::ReadMail(int32_t mailId, ActionCallback callback) {
  readMailCallback = std::move(callback);
  Action("readMail", "IReadMailListener", "ReadMail", mailId, &readMailCallback);
}

void MailManager::GetMailAttach(int32_t mailId, ActionCallback callback) {
  mailAttachCallback = std::move(callback);
  Action("getMailReward", "IMailRewardListener", "MailReward", mailId, &mailAttachCallback);
}

void MailManager::DeleteMail(int32_t mailId, ActionCallback callback) {
  deleteMailCallback = std::move(callback);
  Action("deleteMail", "IDeleteMailListener", "DeleteMail", mailId, &deleteMailCallback);
}

// ---- cloud save ----

void GameDataManager::UploadGameData(const std::string& data, std::function<void(const UploadGameDataResult&)> callback) {
  uploadCallback = std::move(callback);
  // Capturing data by reference works because Guard runs this lambda before it returns; the
  // listener inside, which lives longer, captures nothing.
  Guard("uploadGameData", [&] {
    JObject l = NewListener("IGameDataUploadListener", [](std::string_view m, JArgs& a) {
      UploadGameDataResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        r.UploadTimestamp = ArgLong(a, 0);
        r.ServerTimestamp = ArgLong(a, 1);
        SdkLoggerUtils::Log("upload game data success, uploadTime: " + std::to_string(r.UploadTimestamp) +
                            ", serverTimestamp: " + std::to_string(r.ServerTimestamp));
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("upload game data failed, errMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&uploadCallback, std::move(r));
    });
    Sdk().Call<void>("uploadGameData", "(Ljava/lang/String;" QV_LISTENER("IGameDataUploadListener") ")V", data, l);
  }, [](const std::string& msg) { Post(&uploadCallback, UploadGameDataResult{false, 0, 0, msg}); });
}

void GameDataManager::RequestGameData(std::function<void(const RequestGameDataResult&)> callback) {
  requestCallback = std::move(callback);
  Guard("requestGameData", [] {
    JObject l = NewListener("IGameDataRequestListener", [](std::string_view m, JArgs& a) {
      RequestGameDataResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        // Arguments are read by position: save text, last upload time, version, server time.
        // Indexes 1 and 3 are both 64-bit times, so the types would not reveal a swap.
        r.Data = ArgString(a, 0);
        r.LastUploadTime = ArgLong(a, 1);
        r.Version = ArgString(a, 2);
        r.ServerTimestamp = ArgLong(a, 3);
        SdkLoggerUtils::Log("request game data success, data = " + r.Data + ", lastUploadTime = " +
                            std::to_string(r.LastUploadTime) + ", version = " + r.Version +
                            ", serverTime = " + std::to_string(r.ServerTimestamp));
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("request game data failed, errMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&requestCallback, std::move(r));
    });
    Sdk().Call<void>("requestGameData", "(" QV_LISTENER("IGameDataRequestListener") ")V", l);
  }, [](const std::string& msg) {
    RequestGameDataResult r;
    r.ErrMsg = msg;
    Post(&requestCallback, std::move(r));
  });
}

void GameDataManager::DeleteGameData(std::function<void(const DeleteGameDataResult&)> callback) {
  deleteCallback = std::move(callback);
  Guard("deleteGameData", [] {
    JObject l = NewListener("IGameDataDeleteListener", [](std::string_view m, JArgs& a) {
      DeleteGameDataResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        SdkLoggerUtils::Log("delete game data success");
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("delete game data failed, errMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&deleteCallback, std::move(r));
    });
    Sdk().Call<void>("deleteGameData", "(" QV_LISTENER("IGameDataDeleteListener") ")V", l);
  }, [](const std::string& msg) { Post(&deleteCallback, DeleteGameDataResult{false, msg}); });
}

// ---- sharing, album ----

void SocialManager::Share(const std::vector<uint8_t>& data, int32_t platform, const std::string& content,
                          std::function<void(const ShareResult&)> callback) {
  shareCallback = std::move(callback);
  Guard("share", [&] {
    JObject l = NewListener("IShareListener", [](std::string_view m, JArgs& a) {
      ShareResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        r.Platform = ArgInt(a, 0);
        SdkLoggerUtils::Log("share success, platform = " + std::to_string(r.Platform));
      } else if (m == "onFailed") {
        // Sharing failures carry two texts, code first and message second, unlike the single
        // message of mail and cloud save.
        r.ErrCode = ArgString(a, 0);
        r.ErrMsg = ArgString(a, 1);
        SdkLoggerUtils::Log("share failed, errorCode = " + r.ErrCode + ", errorMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&shareCallback, std::move(r));
    });
    Sdk().Call<void>("share", "([BILjava/lang/String;" QV_LISTENER("IShareListener") ")V", data, platform, content, l);
  }, [platform](const std::string& msg) { Post(&shareCallback, ShareResult{false, platform, "", msg}); });
}

void SocialManager::GetSocialList(std::function<void(const SocialResult&)> callback) {
  socialListCallback = std::move(callback);
  Guard("getSocialList", [] {
    JObject l = NewListener("ISocialListListener", [](std::string_view m, JArgs& a) {
      SocialResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        // Handed on as raw JSON text; any parsing is left to the receiver of the result.
        r.JsonData = ArgString(a, 0);
        SdkLoggerUtils::Log("get social list success, jsonData = " + r.JsonData);
      } else if (m == "onFailed") {
        r.ErrCode = ArgString(a, 0);
        r.ErrMsg = ArgString(a, 1);
        SdkLoggerUtils::Log("get social list failed, errorCode = " + r.ErrCode + ", errorMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&socialListCallback, std::move(r));
    });
    Sdk().Call<void>("getSocialList", "(" QV_LISTENER("ISocialListListener") ")V", l);
  }, [](const std::string& msg) { Post(&socialListCallback, SocialResult{false, "", "", msg}); });
}

void MediaManager::SaveToAlbum(const std::vector<uint8_t>& data, std::function<void(const SaveAlbumResult&)> callback) {
  saveAlbumCallback = std::move(callback);
  Guard("saveToAlbum", [&] {
    JObject l = NewListener("ISaveToAlbumListener", [](std::string_view m, JArgs& a) {
      SaveAlbumResult r;
      if (m == "onSuccess") {
        r.IsSuccess = true;
        SdkLoggerUtils::Log("保存到相册成功");
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 0);
        SdkLoggerUtils::LogError("保存到相册失败: " + r.ErrMsg);
      } else {
        return;
      }
      Post(&saveAlbumCallback, std::move(r));
    });
    Sdk().Call<void>("saveToAlbum", "([B" QV_LISTENER("ISaveToAlbumListener") ")V", data, l);
  }, [](const std::string& msg) { Post(&saveAlbumCallback, SaveAlbumResult{false, msg}); });
}

// ---- analytics ----

void ThinkingDataManager::Track(const std::string& eventName, const std::string& properties) {
  // The empty error handler means that a failure is logged and goes no further, so the caller gets
  // no sign of it. The analytics calls below work the same way.
  Guard("track", [&] { Sdk().Call<void>("track", "(Ljava/lang/String;Ljava/lang/String;)V", eventName, properties); }, {});
}
void ThinkingDataManager::TimeEvent(const std::string& eventName) {
  Guard("timeEvent", [&] { Sdk().Call<void>("timeEvent", "(Ljava/lang/String;)V", eventName); }, {});
}
void ThinkingDataManager::Login(const std::string& accountId) {
  Guard("setAccountId", [&] { Sdk().Call<void>("setAccountId", "(Ljava/lang/String;)V", accountId); }, {});
}
void ThinkingDataManager::SetUserProperties(const std::string& userProperties, const std::string& type) {
  Guard("setUserProperties", [&] {
    // Both arguments are strings, properties first and type second, so swapping them would still
    // match the signature.
    Sdk().Call<void>("setUserProperties", "(Ljava/lang/String;Ljava/lang/String;)V", userProperties, type);
  }, {});
}
void ThinkingDataManager::SetSuperCommonProperties(const std::string& commonProperties) {
  Guard("setSuperProperties",
        [&] { Sdk().Call<void>("setSuperProperties", "(Ljava/lang/String;)V", commonProperties); }, {});
}

}  // namespace Quonvale::SDK
