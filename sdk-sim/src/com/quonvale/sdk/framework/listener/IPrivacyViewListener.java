package com.quonvale.sdk.framework.listener;

public interface IPrivacyViewListener {
  void onAccept();
  void onReject();
}
