package com.quonvale.sdk.framework.listener;

public interface IGameDataRequestListener {
  void onSuccess(String data, long lastUploadTime, String version, long serverTime);
  void onFailed(String errMsg);
}
