package com.quonvale.sdk.framework.listener;

public interface IAntiAddictionListener {
  void onSuccess();
  void onFailed(int errCode, String errMsg);
}
