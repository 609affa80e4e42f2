/*
 * Declares the three commerce services and the result types that their callbacks receive. Each
 * request has a static slot for its callback, and a later request of the same kind replaces what
 * the slot holds. SDK answers and failed calls arrive through the same callback, so callers test
 * IsSuccess, or State for ads, before reading other fields. The parsers are static and need no SDK
 * call, only the reply text.
 */
#pragma once
// Commerce services: purchases and order repair, rewarded video ads, redeem codes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/sdk/SdkCore.h"

namespace Quonvale::SDK {

class AdsManager {
 public:
  // One ad run reports a series of these, not just a final one.
  enum class CsjRewardAdState : int32_t {
    OnAdShow = 0, OnAdVideoBarClick = 1, OnAdClose = 2, OnVideoComplete = 3, OnVideoError = 4,
    OnRewardArrived = 5, OnSkippedVideo = 6
  };
  // ErrMsg is filled for OnVideoError alone, and the four reward fields for OnRewardArrived alone;
  // in other states they keep their defaults.
  struct CsjRewardAdsResult {
    CsjRewardAdState State = CsjRewardAdState::OnAdShow;
    bool IsRewardValid = false;
    std::string Revenue;
    std::string AdnName;
    std::string AdId;
    std::string ErrMsg;
  };
  using Callback = std::function<void(const CsjRewardAdsResult&)>;
  static AdsManager& GetInstance();
  void Init() {}
  bool IsRewardAdReady();
  void LoadRewardAd();
  void PlayRewardAds(Callback callback);
  void ShowCsjToolsView();
  static inline Callback adsCallback;
};

class PayManager {
 public:
  // The failure path in Purchase fills this by position, so new or reordered members need a
  // matching change there. Neighbouring strings would swap without a compile error.
  struct PurchasePayResult {
    bool IsSuccess = false;
    std::string ProductId, OrderId, ErrCode, ErrMsg;
  };
  // ParseQueryOrder fills this by position: product id, order id, amount.
  struct OrderItem {
    std::string ProductId, OrderId, Amount;
  };
  struct PurchaseQueryOrderResult {
    bool IsSuccess = false;
    // Empty with IsSuccess true means that the reply had a "data" list without orders; empty with
    // IsSuccess false means that the query failed.
    std::vector<OrderItem> Data;
    std::string ErrMsg;
  };
  // Here OrderId precedes ProductId, the reverse of the order in PurchasePayResult.
  // ReplenishOrder's failure path relies on it.
  struct PurchaseReplenishOrderResult {
    bool IsSuccess = false;
    std::string OrderId, ProductId, ErrMsg;
  };
  struct OrderRecord {
    std::string ProductId, Amount;
    int64_t CreateTime = 0;
    int64_t SuccessTime = 0;
    std::string Version;
  };
  // ErrCode has three sources: the SDK's own code, 60011 or 60012 from ParseHistory, or empty when
  // the SDK call itself failed.
  struct HistoryOrderRecords {
    bool IsSuccess = false;
    std::vector<OrderRecord> Orders;
    std::string ErrCode, ErrMsg;
  };
  struct ProductDetails {
    std::string CurrencyCode, FormattedPrice, ProductName, ProductTitle;
    double NumberPrice = 0;
  };
  struct GetProductListResult {
    bool IsSuccess = false;
    std::map<std::string, ProductDetails> Data;
    std::string ErrMsg;
  };
  static PayManager& GetInstance();
  void GetProductList(const std::string& jsonList, std::function<void(const GetProductListResult&)> callback);
  void Purchase(const std::string& productId, const std::string& productName, const std::string& price,
                std::function<void(const PurchasePayResult&)> callback);
  void QueryOrder(std::function<void(const PurchaseQueryOrderResult&)> callback);
  void ReplenishOrder(const std::string& orderId, const std::string& productId,
                      std::function<void(const PurchaseReplenishOrderResult&)> callback);
  void QueryHistoryRecords(std::function<void(const HistoryOrderRecords&)> callback);

  // Reply parsers (run on the SDK thread), public for tests.
  static PurchaseQueryOrderResult ParseQueryOrder(const std::string& data);
  // Doesn't throw on malformed JSON; the error comes back in ErrCode and ErrMsg.
  static HistoryOrderRecords ParseHistory(const std::string& records);

  static inline std::function<void(const GetProductListResult&)> productListCallback;
  static inline std::function<void(const PurchasePayResult&)> payCallback;
  static inline std::function<void(const PurchaseQueryOrderResult&)> queryOrderCallback;
  static inline std::function<void(const PurchaseReplenishOrderResult&)> replenishOrderCallback;
  static inline std::function<void(const HistoryOrderRecords&)> queryHistoryRecordsCallback;
};

class RedeemCodeManager {
 public:
  // Number is kept as text, so a caller that needs to count must convert it and handle an empty
  // string.
  struct Prop {
    std::string Id, Number;
  };
  struct UseRedeemCodeResult {
    bool IsSuccess = false;
    std::vector<Prop> Data;
    std::string ErrCode, ErrMsg;
  };
  static RedeemCodeManager& GetInstance();
  void GetRedeemCodeSwitch(std::function<void(bool)> callback);
  void UseRedeemCode(const std::string& code, std::function<void(const UseRedeemCodeResult&)> callback);
  // Parses a redeem reply (on the main thread), public for tests.
  static UseRedeemCodeResult ParseRedeem(const std::string& data);

  // Receives a bare bool, where false covers both a closed switch and a failed query.
  static inline std::function<void(bool)> redeemCodeSwitchCallback;
  static inline std::function<void(const UseRedeemCodeResult&)> useRedeemCodeCallback;
};

}  // namespace Quonvale::SDK
