package com.quonvale.sdk.framework.listener;

public interface IRealNameApiListener {
  void onSuccess();
  void onFailed(int errCode, String errMsg);
}
