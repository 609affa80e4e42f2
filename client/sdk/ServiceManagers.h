/*
 * Lets game code ask the platform SDK for mail, cloud saves, sharing, album writes and analytics
 * through five singletons. In the first four, a request carries a callback, and its outcome comes
 * back as a small result struct with a success flag and error text. Each such request has a static
 * slot of matching type for its callback, so that state belongs to the whole process and not to
 * one request. Analytics calls take no callback and return nothing, so their callers learn no
 * outcome.
 */
#pragma once
// Mail, cloud save, sharing, album saving and analytics services.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/sdk/SdkCore.h"

namespace Quonvale::SDK {

class MailManager {
 public:
  struct RewardProp {
    std::string ProductId, ProductName, Count;
  };
  struct MailInfo {
    int32_t Id = 0;
    int64_t TemplateId = 0;
    std::string Title, Content;
    std::vector<RewardProp> Props;
    int32_t IsRead = 0;
    int32_t IsReceived = 0;
    std::string CreatedDate;
    int64_t CreateTime = 0;
    // Needs 64 bits: a value such as 4102444800000 is far past 2147483647, the most an int32_t can
    // hold.
    int64_t ValidTime = 0;
  };
  struct MailListResult {
    bool IsSuccess = false;
    std::vector<MailInfo> MailInfos;
    std::string ErrMsg;
  };
  // Shared by read, attach and delete through the aliases below, so a field added here reaches all
  // three callbacks.
  struct MailActionResult {
    bool IsSuccess = false;
    int32_t MailId = 0;
    std::string ErrMsg;
  };
  using ReadMailResult = MailActionResult;
  using MailAttachResult = MailActionResult;
  using DeleteMailResult = MailActionResult;
  using ActionCallback = std::function<void(const MailActionResult&)>;

  static MailManager& GetInstance();
  void GetMailList(std::function<void(const MailListResult&)> callback);
  void ReadMail(int32_t mailId, ActionCallback callback);
  void GetMailAttach(int32_t mailId, ActionCallback callback);
  void DeleteMail(int32_t mailId, ActionCallback callback);
  // Parses a mail-list reply (on the SDK thread), public for tests.
  static MailListResult DeserializeMailList(const std::string& data);

  static inline std::function<void(const MailListResult&)> mailListCallback;
  static inline ActionCallback readMailCallback;
  static inline ActionCallback mailAttachCallback;
  static inline ActionCallback deleteMailCallback;

 private:
  // The slot comes by pointer, which lets one body work with any of the three action callbacks, as
  // they share a type. It should point to a static member, which outlives any reply still on its
  // way.
  static void Action(const char* method, const char* iface, const char* logName, int32_t mailId, ActionCallback* slot);
};

class GameDataManager {
 public:
  struct UploadGameDataResult {
    bool IsSuccess = false;
    int64_t UploadTimestamp = 0;
    int64_t ServerTimestamp = 0;
    std::string ErrMsg;
  };
  struct RequestGameDataResult {
    bool IsSuccess = false;
    std::string Data;
    int64_t LastUploadTime = 0;
    int64_t ServerTimestamp = 0;
    std::string Version;
    std::string ErrMsg;
  };
  struct DeleteGameDataResult {
    bool IsSuccess = false;
    std::string ErrMsg;
  };
  static GameDataManager& GetInstance();
  void UploadGameData(const std::string& data, std::function<void(const UploadGameDataResult&)> callback);
  void RequestGameData(std::function<void(const RequestGameDataResult&)> callback);
  void DeleteGameData(std::function<void(const DeleteGameDataResult&)> callback);
  static inline std::function<void(const UploadGameDataResult&)> uploadCallback;
  // One slot serves every request of its kind. If callbacks A and B are passed before either reply
  // arrives, B replaces A, then runs twice while A never runs.
  static inline std::function<void(const RequestGameDataResult&)> requestCallback;
  static inline std::function<void(const DeleteGameDataResult&)> deleteCallback;
};

class SocialManager {
 public:
  struct ShareResult {
    bool IsSuccess = false;
    int32_t Platform = 0;
    std::string ErrCode, ErrMsg;
  };
  struct SocialResult {
    bool IsSuccess = false;
    std::string JsonData, ErrCode, ErrMsg;
  };
  static SocialManager& GetInstance();
  void Share(const std::vector<uint8_t>& data, int32_t platform, const std::string& content,
             std::function<void(const ShareResult&)> callback);
  void GetSocialList(std::function<void(const SocialResult&)> callback);
  static inline std::function<void(const ShareResult&)> shareCallback;
  static inline std::function<void(const SocialResult&)> socialListCallback;
};

class MediaManager {
 public:
  struct SaveAlbumResult {
    bool IsSuccess = false;
    std::string ErrMsg;
  };
  // Created under a lock with a second check inside it.
  static MediaManager& GetInstance();
  void SaveToAlbum(const std::vector<uint8_t>& data, std::function<void(const SaveAlbumResult&)> callback);
  static inline std::function<void(const SaveAlbumResult&)> saveAlbumCallback;

 private:
  // Atomic because the first check reads it without holding s_lock; with a plain pointer that read
  // would race with the thread creating the instance.
  static inline std::atomic<MediaManager*> s_instance{nullptr};
  static inline std::mutex s_lock;
};

class ThinkingDataManager {
 public:
  static ThinkingDataManager& GetInstance();
  void Track(const std::string& eventName, const std::string& properties);
  void TimeEvent(const std::string& eventName);
  void Login(const std::string& accountId);
  void SetUserProperties(const std::string& userProperties, const std::string& type);
  void SetSuperCommonProperties(const std::string& commonProperties);
};

}  // namespace Quonvale::SDK
