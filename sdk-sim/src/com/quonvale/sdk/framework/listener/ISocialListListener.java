package com.quonvale.sdk.framework.listener;

public interface ISocialListListener {
  void onSuccess(String jsonData);
  void onFailed(String errorCode, String errorMsg);
}
