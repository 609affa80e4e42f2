package com.quonvale.sdk.framework.listener;

public interface IAuthLoginListener {
  void onSuccess(int loginType, String userId, String uid, long curTime, int status, int purchaseSwitch, long createTimestamp, String createDate);
  void onFailed(String errCode, String errMsg);
}
