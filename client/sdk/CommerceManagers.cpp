/*
 * Turns game requests for ads, payment and redeem codes into Java SDK calls and brings the answers
 * back as typed results. The usual request first stores its callback in a static slot, then,
 * inside Guard, builds a listener and passes it to the SDK. The listener copies the Java arguments
 * into a result and hands it on with Post or RunInMainThread, naming the slot and not the callback
 * itself. JSON replies go through parsers that report bad input as a failed result instead of
 * throwing. Storing comes before the call, so even an immediate answer finds its callback.
 */
#include "client/sdk/CommerceManagers.h"

#include "client/sdk/SdkJson.h"

namespace Quonvale::SDK {

using engine::java::ArgBool;
using engine::java::ArgInt;
using engine::java::ArgString;
using engine::java::JObject;
using detail::Guard;
using detail::NewListener;
using detail::Post;
using detail::Sdk;
using nlohmann::json;

// The function-local static is built on the first call, and C++ makes that safe when several
// threads arrive together. The other two GetInstance methods work the same way.
AdsManager& AdsManager::GetInstance() {
  static AdsManager m;
  return m;
}
PayManager& PayManager::GetInstance() {
  static PayManager m;
  return m;
}
RedeemCodeManager& RedeemCodeManager::GetInstance() {
  static RedeemCodeManager m;
  return m;
}

// ---- ads ----

bool AdsManager::IsRewardAdReady() {
  // Stays false unless the Java call assigns it, so a call that doesn't get through reads as "no
  // ad ready".
  bool ready = false;
  // In a JNI signature Z is a Java boolean and V is void, so the text has to agree with the
  // template argument of Call.
  Guard("isRewardAdReady", [&] { ready = Sdk().Call<bool>("isRewardAdReady", "()Z"); }, {});
  return ready;
}

void AdsManager::LoadRewardAd() { Guard("loadRewardAd", [] { Sdk().Call<void>("loadRewardAd", "()V"); }, {}); }

void AdsManager::ShowCsjToolsView() {
  Guard("showCsjToolsView", [] { Sdk().Call<void>("showCsjToolsView", "()V"); }, {});
}

// One ad produces several events, and each known event posts its own result. The callback can
// therefore run many times for one call and must switch on State.
void AdsManager::PlayRewardAds(Callback callback) {
  adsCallback = std::move(callback);
  Guard("playRewardAd", [] {
    JObject l = NewListener("ICsjRewardAdsListener", [](std::string_view m, JArgs& a) {
      CsjRewardAdsResult r;
      if (m == "onAdShow") {
        SdkLoggerUtils::Log("reward ads onShow");
        r.State = CsjRewardAdState::OnAdShow;
      } else if (m == "onAdVideoBarClick") {
        SdkLoggerUtils::Log("reward ads onVideoBarClick");
        r.State = CsjRewardAdState::OnAdVideoBarClick;
      } else if (m == "onAdClose") {
        SdkLoggerUtils::Log("reward ads onClose");
        r.State = CsjRewardAdState::OnAdClose;
      } else if (m == "onVideoComplete") {
        SdkLoggerUtils::Log("reward ads onVideoComplete");
        r.State = CsjRewardAdState::OnVideoComplete;
      } else if (m == "onVideoError") {
        SdkLoggerUtils::LogError("reward ads onVideoError");
        r.State = CsjRewardAdState::OnVideoError;
        r.ErrMsg = "Error";
      } else if (m == "onRewardArrived") {
        // The reward is an event of its own, separate from onVideoComplete and onAdClose. This
        // branch alone fills IsRewardValid, so code that grants a reward should wait for
        // OnRewardArrived and then test the flag.
        r.State = CsjRewardAdState::OnRewardArrived;
        r.IsRewardValid = ArgBool(a, 0);
        r.Revenue = ArgString(a, 1);
        r.AdnName = ArgString(a, 2);
        r.AdId = ArgString(a, 3);
        SdkLoggerUtils::Log(std::string("reward ads onRewardArrived, isRewardValid = ") +
                            (r.IsRewardValid ? "True" : "False") + ", ecpm = " + r.Revenue + ", adnName = " +
                            r.AdnName + ", adId = " + r.AdId);
      } else if (m == "onSkippedVideo") {
        SdkLoggerUtils::Log("reward ads onSkippedVideo");
        r.State = CsjRewardAdState::OnSkippedVideo;
      } else {
        // An unknown method name posts nothing. Without this return it would go out as OnAdShow,
        // the default state.
        return;
      }
      Post(&adsCallback, std::move(r));
    });
    // The listener's name appears here and in NewListener above. Both must name the same Java
    // interface, or the method lookup and the object passed to it won't match.
    Sdk().Call<void>("playRewardAd", "(" QV_LISTENER("ICsjRewardAdsListener") ")V", l);
  }, [](const std::string& msg) {
    CsjRewardAdsResult r;
    // A failure to start the ad reuses OnVideoError, so the caller handles one error state. ErrMsg
    // tells them apart: this path gives the real message, while the SDK event gives the fixed text
    // "Error".
    r.State = CsjRewardAdState::OnVideoError;
    r.ErrMsg = msg;
    Post(&adsCallback, std::move(r));
  });
}

// ---- payment ----

void PayManager::GetProductList(const std::string&, std::function<void(const GetProductListResult&)> callback) {
  productListCallback = std::move(callback);  // no SDK call answers a product-price query
}

void PayManager::Purchase(const std::string& productId, const std::string& productName, const std::string& price,
                          std::function<void(const PurchasePayResult&)> callback) {
  payCallback = std::move(callback);
  SdkLoggerUtils::Log("purchase enter, productId: " + productId + ", productName: " + productName + ", price: " + price);
  Guard("purchase", [&] {
    JObject l = NewListener("IPurchasePayListener", [](std::string_view m, JArgs& a) {
      PurchasePayResult r;
      // Read before the method name is checked because the three known events all use argument 0
      // as the product id. The later arguments differ: onSuccess has the order id at 1, while
      // onFailed has the code at 1 and the message at 2.
      r.ProductId = ArgString(a, 0);
      if (m == "onSuccess") {
        r.IsSuccess = true;
        r.OrderId = ArgString(a, 1);
        SdkLoggerUtils::Log("purchase pay success, productId = " + r.ProductId + " orderId = " + r.OrderId);
      } else if (m == "onFailed") {
        r.ErrCode = ArgString(a, 1);
        r.ErrMsg = ArgString(a, 2);
        SdkLoggerUtils::LogError("purchase pay failed, productId = " + r.ProductId + " errMsg = " + r.ErrMsg +
                                 " errCode = " + r.ErrCode);
      } else if (m == "onCancel") {
        // A cancel is a failed result with ErrMsg "cancel" and an empty ErrCode. That text is the
        // caller's only sign that the player backed out, so changing it changes behaviour.
        r.ErrMsg = "cancel";
        SdkLoggerUtils::Log("purchase pay cancel");
      } else {
        return;
      }
      Post(&payCallback, std::move(r));
    });
    Sdk().Call<void>("purchase",
                     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;" QV_LISTENER("IPurchasePayListener") ")V",
                     productId, productName, price, l);
  }, [productId](const std::string& msg) { Post(&payCallback, PurchasePayResult{false, productId, "", "", msg}); });
}

// Reads an object whose members are arrays of orders and returns the one called "data". For
// example, {"data":[{"product_id":"p1","order_id":"o1","amount":"6"}]} gives success with one
// item, and {"data":[]} gives success with none. The whole reply is read before "data" is looked
// up.
PayManager::PurchaseQueryOrderResult PayManager::ParseQueryOrder(const std::string& data) {
  PurchaseQueryOrderResult r;
  json doc;
  std::map<std::string, std::vector<OrderItem>> lists;
  try {
    doc = json::parse(data);
    // JSON null passes through here without an exception and becomes the "json error" result
    // further down.
    if (!doc.is_null()) {
      if (!doc.is_object()) throw std::runtime_error("order reply is not a JSON object");
      for (auto& [key, value] : doc.items()) {
        // This applies to every member, not just "data": {"data":[],"code":0} fails as a whole
        // because "code" is not an array.
        if (!value.is_array()) throw std::runtime_error("order list '" + key + "' is not an array");
        auto& list = lists[key];
        for (auto& o : value) {
          if (!o.is_object()) throw std::runtime_error("an order is not an object");
          // Filled by position, so the order must follow OrderItem: product id, order id, amount.
          // A missing field becomes an empty string and doesn't reject the order.
          list.push_back({o.contains("product_id") ? detail::TextOf(o["product_id"]) : "",
                          o.contains("order_id") ? detail::TextOf(o["order_id"]) : "",
                          o.contains("amount") ? detail::TextOf(o["amount"]) : ""});
        }
      }
    }
  } catch (const std::exception& e) {
    SdkLoggerUtils::LogError(std::string("purchase query order failed, errMsg = ") + e.what());
    // r.Data has not been touched yet at this point, so a failed parse returns no partial list.
    r.ErrMsg = e.what();
    return r;
  }
  SdkLoggerUtils::Log("purchase query order success, data = " + data);
  if (doc.is_null()) {
    r.ErrMsg = "json error";
  } else if (auto it = lists.find("data"); it == lists.end()) {
    // A reply without "data" has no orders to report: a failure the caller sees.
    r.ErrMsg = "json error: no data";
  } else {
    r.IsSuccess = true;
    // Moving out of the map is fine because lists is local and isn't read again.
    r.Data = std::move(it->second);
  }
  return r;
}

void PayManager::QueryOrder(std::function<void(const PurchaseQueryOrderResult&)> callback) {
  queryOrderCallback = std::move(callback);
  Guard("queryOrder", [] {
    JObject l = NewListener("IPurchaseQueryOrderListener", [](std::string_view m, JArgs& a) {
      if (m != "onResult") return;
      // Parsing happens inside the listener, before Post, so only the finished result is handed
      // over.
      Post(&queryOrderCallback, ParseQueryOrder(ArgString(a, 0)));
    });
    Sdk().Call<void>("queryOrder", "(" QV_LISTENER("IPurchaseQueryOrderListener") ")V", l);
  }, [](const std::string& msg) { Post(&queryOrderCallback, PurchaseQueryOrderResult{false, {}, msg}); });
}

// The caller and the Java method use order id first, then product id, but the listener's answer
// comes the other way round. All of these are strings, so the compiler won't notice a swap.
void PayManager::ReplenishOrder(const std::string& orderId, const std::string& productId,
                                std::function<void(const PurchaseReplenishOrderResult&)> callback) {
  replenishOrderCallback = std::move(callback);
  Guard("replenishOrder", [&] {
    JObject l = NewListener("IPurchaseReplenishOrderListener", [](std::string_view m, JArgs& a) {
      PurchaseReplenishOrderResult r;
      // Product id first here, the reverse of the order in the request.
      r.ProductId = ArgString(a, 0);
      r.OrderId = ArgString(a, 1);
      if (m == "onSuccess") {
        r.IsSuccess = true;
        SdkLoggerUtils::Log("replenish order success, productId = " + r.ProductId + ", orderId = " + r.OrderId);
      } else if (m == "onFailed") {
        r.ErrMsg = ArgString(a, 2);
        SdkLoggerUtils::LogError("replenish order failed, productId = " + r.ProductId + ", orderId = " + r.OrderId +
                                 ", errMsg = " + r.ErrMsg);
      } else {
        return;
      }
      Post(&replenishOrderCallback, std::move(r));
    });
    Sdk().Call<void>("replenishOrder",
                     "(Ljava/lang/String;Ljava/lang/String;" QV_LISTENER("IPurchaseReplenishOrderListener") ")V",
                     orderId, productId, l);
  }, [orderId, productId](const std::string& msg) {
    Post(&replenishOrderCallback, PurchaseReplenishOrderResult{false, orderId, productId, msg});
  });
}

// Reads an array of past orders, all or nothing. An empty array is a success with no orders. JSON
// null gives code 60011 and anything that throws gives 60012, so the caller can tell these from
// codes sent by the SDK's onFailed.
PayManager::HistoryOrderRecords PayManager::ParseHistory(const std::string& records) {
  HistoryOrderRecords r;
  try {
    SdkLoggerUtils::Log("query history order records success, data: " + records);
    json doc = json::parse(records);
    if (doc.is_null()) {
      SdkLoggerUtils::LogError("query history order records failed, deserialize object error");
      r.ErrCode = "60011";
      r.ErrMsg = "deserialize object failed";
      return r;
    }
    if (!doc.is_array()) throw std::runtime_error("history records are not a JSON array");
    for (auto& o : doc) {
      if (!o.is_object()) throw std::runtime_error("a history record is not an object");
      OrderRecord rec;
      rec.Amount = detail::RequiredText(o, "amount");
      rec.ProductId = detail::RequiredText(o, "product_id");
      // Pairs each key with the field it fills, so both times go through the same checks.
      for (auto [key, out] : {std::pair{"create_time", &rec.CreateTime}, std::pair{"success_time", &rec.SuccessTime}}) {
        auto it = o.find(key);
        if (it == o.end()) throw std::runtime_error(std::string("missing key '") + key + "'");
        // Rejects times sent as text or with a fraction: 1700000000 passes, but "1700000000" and
        // 1.5 fail the whole reply.
        if (!it->is_number_integer() && !it->is_number_unsigned())
          throw std::runtime_error(std::string("'") + key + "' is not an integer: " + it->dump());
        *out = it->get<int64_t>();
      }
      rec.Version = detail::RequiredText(o, "ver");
      r.Orders.push_back(std::move(rec));
    }
    r.IsSuccess = true;
  } catch (const std::exception& e) {
    SdkLoggerUtils::LogError(std::string("query history order records failed, json parse exception: ") + e.what());
    // Drops the records read so far. If the third of five is bad, the caller gets no orders and
    // not the first two.
    r = HistoryOrderRecords{};
    r.ErrCode = "60012";
    r.ErrMsg = e.what();
  }
  return r;
}

void PayManager::QueryHistoryRecords(std::function<void(const HistoryOrderRecords&)> callback) {
  queryHistoryRecordsCallback = std::move(callback);
  Guard("queryHistoryRecords", [] {
    JObject l = NewListener("IPurchaseQueryHistoryRecordsListener", [](std::string_view m, JArgs& a) {
      if (m == "onSuccess") {
        // The SDK's onSuccess can still end as a failed result here, because ParseHistory has the
        // last word on IsSuccess.
        Post(&queryHistoryRecordsCallback, ParseHistory(ArgString(a, 0)));
      } else if (m == "onFailed") {
        HistoryOrderRecords r;
        r.ErrCode = ArgString(a, 0);
        r.ErrMsg = ArgString(a, 1);
        SdkLoggerUtils::LogError("query history order records failed, errCode: " + r.ErrCode + ", errMsg: " + r.ErrMsg);
        Post(&queryHistoryRecordsCallback, std::move(r));
      }
    });
    Sdk().Call<void>("queryHistoryRecords", "(" QV_LISTENER("IPurchaseQueryHistoryRecordsListener") ")V", l);
  }, [](const std::string& msg) { Post(&queryHistoryRecordsCallback, HistoryOrderRecords{false, {}, "", msg}); });
}

// ---- redeem codes ----

void RedeemCodeManager::GetRedeemCodeSwitch(std::function<void(bool)> callback) {
  redeemCodeSwitchCallback = std::move(callback);
  Guard("getRedeemCodeSwitch", [] {
    JObject l = NewListener("IRedeemCodeSwitchListener", [](std::string_view m, JArgs& a) {
      if (m != "onResult") return;
      int32_t open = ArgInt(a, 0);
      SdkLoggerUtils::Log("redeemCode switch open state: " + std::to_string(open));
      // The slot is tested and called inside the main-thread task, so whichever callback is stored
      // at that moment gets the answer. Keep to one switch query at a time.
      ThreadManager::RunInMainThread([open] {
        // Only 1 means open; 0, 2 or a negative number all report false.
        if (redeemCodeSwitchCallback) redeemCodeSwitchCallback(open == 1);
      });
    });
    Sdk().Call<void>("getRedeemCodeSwitch", "(" QV_LISTENER("IRedeemCodeSwitchListener") ")V", l);
  }, [](const std::string&) {
    ThreadManager::RunInMainThread([] {
      // A failed query is reported as a closed switch, so the caller gets an answer but can't tell
      // the two cases apart.
      if (redeemCodeSwitchCallback) redeemCodeSwitchCallback(false);
    });
  });
}

// Reads an array of items: [{"id":"a","num":"2"},{"id":"b"}] gives two entries, the second with an
// empty Number. As in ParseHistory, one bad element fails the whole reply.
RedeemCodeManager::UseRedeemCodeResult RedeemCodeManager::ParseRedeem(const std::string& data) {
  UseRedeemCodeResult r;
  try {
    json doc = json::parse(data);
    if (doc.is_null()) {
      // Both fields get the same text, as this case has no code of its own.
      r.ErrCode = r.ErrMsg = "deserialize object failed";
      return r;
    }
    if (!doc.is_array()) throw std::runtime_error("redeem reply is not a JSON array");
    for (auto& o : doc) {
      if (!o.is_object()) throw std::runtime_error("a redeemed item is not an object");
      r.Data.push_back({o.contains("id") ? detail::TextOf(o["id"]) : "", o.contains("num") ? detail::TextOf(o["num"]) : ""});
    }
    r.IsSuccess = true;
  } catch (const std::exception& e) {
    SdkLoggerUtils::LogError(std::string("JSON parsing redeemCode failed, e = ") + e.what());
    // Clears the items already collected, so a failed result has an empty Data.
    r = UseRedeemCodeResult{};
    r.ErrCode = "JSON parsing redeemCode failed";
    r.ErrMsg = e.what();
  }
  return r;
}

void RedeemCodeManager::UseRedeemCode(const std::string& code, std::function<void(const UseRedeemCodeResult&)> callback) {
  useRedeemCodeCallback = std::move(callback);
  Guard("useRedeemCode", [&] {
    JObject l = NewListener("IUseRedeemCodeListener", [](std::string_view m, JArgs& a) {
      if (m == "onSuccess") {
        std::string data = ArgString(a, 0);
        SdkLoggerUtils::Log("use redeemCode success, data = " + data);
        // Captures the text by value because the Java arguments belong to the listener call, which
        // may be over when this task runs. Unlike the payment replies, the JSON is parsed inside
        // the main-thread task.
        ThreadManager::RunInMainThread([data] {
          // ParseRedeem can turn this accepted code into a failed result, so a JSON error here
          // doesn't mean that the SDK refused the code.
          if (useRedeemCodeCallback) useRedeemCodeCallback(ParseRedeem(data));
        });
      } else if (m == "onFailed") {
        UseRedeemCodeResult r;
        r.ErrCode = ArgString(a, 0);
        r.ErrMsg = ArgString(a, 1);
        SdkLoggerUtils::LogError("use redeemCode failed, errCode = " + r.ErrCode + ", errMsg = " + r.ErrMsg);
        Post(&useRedeemCodeCallback, std::move(r));
      }
    });
    Sdk().Call<void>("useRedeemCode", "(Ljava/lang/String;" QV_LISTENER("IUseRedeemCodeListener") ")V", code, l);
  }, [](const std::string& msg) { Post(&useRedeemCodeCallback, UseRedeemCodeResult{false, {}, "", msg}); });
}

}  // namespace Quonvale::SDK
