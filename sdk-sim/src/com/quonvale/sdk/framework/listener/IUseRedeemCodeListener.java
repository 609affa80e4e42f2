package com.quonvale.sdk.framework.listener;

public interface IUseRedeemCodeListener {
  void onSuccess(String data);
  void onFailed(String errCode, String errMsg);
}
