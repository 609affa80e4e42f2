package com.quonvale.sdk.framework.listener;

public interface ISdkInitializeListener {
  void onSuccess(int realNameType);
  void onFailed(String errMsg);
}
