package com.quonvale.sdk.framework.listener;

public interface IGameDataDeleteListener {
  void onSuccess();
  void onFailed(String errMsg);
}
