package com.quonvale.sdk.framework.listener;

public interface IDeleteMailListener {
  void onSuccess(int mailId);
  void onFailed(String errMsg);
}
