package com.quonvale.sdk.framework.listener;

public interface ICsjRewardAdsListener {
  void onAdShow();
  void onAdVideoBarClick();
  void onAdClose();
  void onVideoComplete();
  void onVideoError();
  void onRewardArrived(boolean isRewardValid, String ecpm, String adnName, String adId);
  void onSkippedVideo();
}
