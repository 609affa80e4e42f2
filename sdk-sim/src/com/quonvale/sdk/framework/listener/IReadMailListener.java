package com.quonvale.sdk.framework.listener;

public interface IReadMailListener {
  void onSuccess(int mailId);
  void onFailed(String errMsg);
}
