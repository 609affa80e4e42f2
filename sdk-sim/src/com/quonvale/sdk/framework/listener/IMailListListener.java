package com.quonvale.sdk.framework.listener;

public interface IMailListListener {
  void onSuccess(String data);
  void onFailed(String errMsg);
}
