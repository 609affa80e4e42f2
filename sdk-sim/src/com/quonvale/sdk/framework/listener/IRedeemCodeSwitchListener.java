package com.quonvale.sdk.framework.listener;

public interface IRedeemCodeSwitchListener {
  void onResult(int open);
}
