package com.quonvale.sdk.framework.listener;

public interface IPurchaseQueryOrderListener {
  void onResult(String data);
}
