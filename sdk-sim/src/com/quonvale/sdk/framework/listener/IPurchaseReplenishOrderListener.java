package com.quonvale.sdk.framework.listener;

public interface IPurchaseReplenishOrderListener {
  void onSuccess(String productId, String orderId);
  void onFailed(String productId, String orderId, String errMsg);
}
