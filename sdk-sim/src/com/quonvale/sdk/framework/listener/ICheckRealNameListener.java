package com.quonvale.sdk.framework.listener;

public interface ICheckRealNameListener {
  void onRealNameDialogShown();
  void onRealNameVerifyButtonClicked();
  void onRealNameVerifySuccess(int age);
  void onRealNameVerifyFailed(String errMsg);
}
