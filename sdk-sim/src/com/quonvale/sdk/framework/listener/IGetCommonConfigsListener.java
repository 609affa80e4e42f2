package com.quonvale.sdk.framework.listener;

public interface IGetCommonConfigsListener {
  void onSuccess(String param, String information, String qq, String email, int realNameType);
  void onFailed(String errMsg);
}
