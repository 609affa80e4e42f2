package com.quonvale.sdk.framework.listener;

public interface IMailRewardListener {
  void onSuccess(int mailId);
  void onFailed(String errMsg);
}
