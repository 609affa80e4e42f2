package com.quonvale.sdk.framework.listener;

public interface IPurchasePayListener {
  void onSuccess(String productId, String orderId);
  void onFailed(String productId, String errCode, String errMsg);
  void onCancel(String productId);
}
