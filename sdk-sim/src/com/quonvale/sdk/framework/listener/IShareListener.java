package com.quonvale.sdk.framework.listener;

public interface IShareListener {
  void onSuccess(int platform);
  void onFailed(String errorCode, String errorMsg);
}
