package com.quonvale.sdk.framework.listener;

public interface ISaveToAlbumListener {
  void onSuccess();
  void onFailed(String errMsg);
}
