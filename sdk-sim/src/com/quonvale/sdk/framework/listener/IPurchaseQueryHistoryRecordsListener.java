package com.quonvale.sdk.framework.listener;

public interface IPurchaseQueryHistoryRecordsListener {
  void onSuccess(String records);
  void onFailed(String errCode, String errMsg);
}
