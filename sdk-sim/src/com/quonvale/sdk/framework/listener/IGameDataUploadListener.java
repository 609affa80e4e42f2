package com.quonvale.sdk.framework.listener;

public interface IGameDataUploadListener {
  void onSuccess(long uploadTimestamp, long serverTimestamp);
  void onFailed(String errMsg);
}
