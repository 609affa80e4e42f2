package com.quonvale.sdk.framework.listener;

public interface IAuthBindListener {
  void onSuccess(int type, boolean isBind, String uid, String bindNumber, int bindType, boolean isChanged);
  void onFailed(int type, String errCode, String errMsg);
}
