package com.quonvale.sdk.framework;

import com.quonvale.sdk.framework.listener.*;
import com.quonvale.sdk.sim.SdkState;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The publisher SDK's entry point, as the desktop simulator: every call takes
 * the next scripted outcome of its method (com.quonvale.sdk.sim.SimControl)
 * and answers on the SDK's own callback threads, after the outcome's delay.
 */
public final class SdkManager {
  private static final SdkManager INSTANCE = new SdkManager();
  private final ScheduledExecutorService callbacks;
  private final SdkState state = new SdkState();

  private SdkManager() {
    AtomicInteger n = new AtomicInteger();
    callbacks = Executors.newScheduledThreadPool(2, r -> {
      Thread t = new Thread(r, "sdk-callback-" + n.incrementAndGet());
      t.setDaemon(true);
      return t;
    });
  }

  public static SdkManager getInstance() {
    return INSTANCE;
  }

  public void resetState() {
    state.reset();
  }

  /** Takes the method's outcome; "throw" throws here, on the caller's thread. */
  private com.quonvale.sdk.sim.Outcome take(String method) {
    com.quonvale.sdk.sim.Outcome o = SdkState.next(method);
    if (o.is("throw")) throw new IllegalStateException(o.get("msg", method + " failed"));
    return o;
  }

  private void later(com.quonvale.sdk.sim.Outcome o, Runnable r) {
    if (o.is("silent")) return;
    callbacks.schedule(() -> {
      try {
        r.run();
      } catch (RuntimeException e) {
        System.err.println("[SdkSim] callback failed: " + e);
      }
    }, o.delayMillis(), TimeUnit.MILLISECONDS);
  }

  private static boolean failed(com.quonvale.sdk.sim.Outcome o) {
    return o.is("fail") || o.is("error");
  }

  // ---- start-up, compliance ----
  public void initSDK(Object activity, boolean isDebug, ISdkInitializeListener l) {
    var o = take("initSDK");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("msg", "init failed"));
      else l.onSuccess(o.getInt("realNameType", 1));
    });
  }

  public void showPrivacyView(IPrivacyViewListener l) {
    var o = take("showPrivacyView");
    later(o, () -> {
      if (o.is("reject") || failed(o)) l.onReject();
      else l.onAccept();
    });
  }

  public void checkRealName(ICheckRealNameListener l) {
    var o = take("checkRealName");
    later(o, () -> {
      if (o.is("verified")) {  // already verified: no dialog
        l.onRealNameVerifySuccess(o.getInt("age", 18));
        return;
      }
      l.onRealNameDialogShown();
      l.onRealNameVerifyButtonClicked();
      if (failed(o)) l.onRealNameVerifyFailed(o.get("msg", "verify failed"));
      else l.onRealNameVerifySuccess(o.getInt("age", 18));
    });
  }

  public void realNameApi(String name, String idCard, IRealNameApiListener l) {
    var o = take("realNameApi");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.getInt("code", 1001), o.get("msg", "verify failed"));
      else if (!SdkState.validIdCard(idCard)) l.onFailed(1002, "invalid id card");
      else if (name == null || name.trim().isEmpty()) l.onFailed(1003, "empty name");
      else l.onSuccess();
    });
  }

  public void getAntiAddiction(IAntiAddictionListener l) {
    var o = take("getAntiAddiction");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.getInt("code", 2001), o.get("msg", "play time exceeded"));
      else l.onSuccess();
    });
  }

  public void exitGame(String title, String message, String confirm, String cancel) {
    take("exitGame");
    state.record("exitGame", title, message);
  }

  // ---- account ----
  public String getDeviceId() {
    take("getDeviceId");
    return state.deviceId;
  }

  public void login(int type, IAuthLoginListener l) {
    var o = take("login");
    later(o, () -> {
      if (failed(o)) {
        l.onFailed(o.get("code", "40001"), o.get("msg", "login failed"));
        return;
      }
      long now = System.currentTimeMillis();
      l.onSuccess(type, o.get("userId", "u10001"), o.get("uid", "uid-10001"), now, 1, 1,
          o.getInt("createTimestamp", 1767225600), o.get("createDate", "2026-01-01"));
    });
  }

  public void logout() {
    take("logout");
    state.record("logout", "", "");
  }

  private void bindCall(String method, int type, IAuthBindListener l) {
    var o = take(method);
    later(o, () -> {
      if (failed(o)) l.onFailed(o.getInt("type", type), o.get("code", "50001"), o.get("msg", "bind failed"));
      else if (type == 1) l.onSuccess(o.getInt("type", 1), state.phone != null, "uid-10001", state.phone == null ? "" : state.phone, 2, false);
      else {
        state.phone = o.get("phone", "13800001234");
        l.onSuccess(o.getInt("type", type), true, "uid-10001", state.phone, 2, type == 3);
      }
    });
  }

  public void bind(IAuthBindListener l) {
    bindCall("bind", 2, l);
  }

  public void changeBind(IAuthBindListener l) {
    bindCall("changeBind", 3, l);
  }

  public void queryBindState(IAuthBindListener l) {
    bindCall("queryBindState", 1, l);
  }

  // ---- device, config ----
  public void getCommonConfigs(IGetCommonConfigsListener l) {
    var o = take("getCommonConfigs");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("msg", "configs unavailable"));
      else l.onSuccess(o.get("param", state.commonParam), o.get("info", "welcome"), o.get("qq", "10000"),
          o.get("email", "support@quonvale.test"), 1);
    });
  }

  public String getXmlConfigDataWithKey(String key) {
    take("getXmlConfigDataWithKey");
    return state.xml.getOrDefault(key, "");
  }

  public String getClipboard() {
    take("getClipboard");
    return state.clipboard;
  }

  public void setClipboard(String text) {
    take("setClipboard");
    state.clipboard = text;
  }

  public boolean isNotchScreen() {
    take("isNotchScreen");
    return false;
  }

  public int getNotchScreenHeight() {
    take("getNotchScreenHeight");
    return 0;
  }

  public void openUrl(String url) {
    take("openUrl");
    state.record("openUrl", url, "");
  }

  // ---- analytics ----
  public void track(String eventName, String properties) {
    take("track");
    state.record("track", eventName, properties);
  }

  public void timeEvent(String eventName) {
    take("timeEvent");
    state.record("timeEvent", eventName, "");
  }

  public void setAccountId(String id) {
    take("setAccountId");
    state.record("setAccountId", id, "");
  }

  public void setUserProperties(String properties, String type) {
    take("setUserProperties");
    state.record("setUserProperties", type, properties);
  }

  public void setSuperProperties(String properties) {
    take("setSuperProperties");
    state.record("setSuperProperties", "", properties);
  }

  // ---- payment ----
  public void purchase(String productId, String productName, String price, IPurchasePayListener l) {
    var o = take("purchase");
    later(o, () -> {
      if (o.is("cancel")) l.onCancel(productId);
      else if (failed(o)) l.onFailed(productId, o.get("code", "30001"), o.get("msg", "payment failed"));
      else if (o.is("pending")) {  // paid, but the answer is lost: the order waits for repair
        state.addPending(productId, price);
        l.onFailed(productId, o.get("code", "30002"), o.get("msg", "payment result unknown"));
      } else l.onSuccess(productId, state.addPaid(productId, price));
    });
  }

  public void queryOrder(IPurchaseQueryOrderListener l) {
    var o = take("queryOrder");
    later(o, () -> l.onResult(o.get("data", state.pendingJson())));
  }

  public void replenishOrder(String orderId, String productId, IPurchaseReplenishOrderListener l) {
    var o = take("replenishOrder");
    later(o, () -> {
      if (failed(o)) l.onFailed(productId, orderId, o.get("msg", "replenish failed"));
      else if (!state.finishPending(orderId)) l.onFailed(productId, orderId, "no such order");
      else l.onSuccess(productId, orderId);
    });
  }

  public void queryHistoryRecords(IPurchaseQueryHistoryRecordsListener l) {
    var o = take("queryHistoryRecords");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("code", "30010"), o.get("msg", "history unavailable"));
      else l.onSuccess(o.get("data", state.historyJson()));
    });
  }

  // ---- ads ----
  public boolean isRewardAdReady() {
    take("isRewardAdReady");
    return state.adLoaded;
  }

  public void loadRewardAd() {
    take("loadRewardAd");
    state.adLoaded = true;
  }

  public void playRewardAd(ICsjRewardAdsListener l) {
    var o = take("playRewardAd");
    state.adLoaded = false;
    later(o, () -> {
      if (failed(o)) {
        l.onVideoError();
        return;
      }
      l.onAdShow();
      if (o.is("click")) l.onAdVideoBarClick();
      if (o.is("skip")) l.onSkippedVideo();
      else {
        l.onVideoComplete();
        l.onRewardArrived(!o.is("invalid"), o.get("ecpm", "12.50"), o.get("adn", "simnet"), o.get("adId", "rit-0001"));
      }
      l.onAdClose();
    });
  }

  public void showCsjToolsView() {
    take("showCsjToolsView");
    state.record("showCsjToolsView", "", "");
  }

  // ---- mail ----
  public void getMailList(IMailListListener l) {
    var o = take("getMailList");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("msg", "mail unavailable"));
      else l.onSuccess(o.get("data", state.mailJson()));
    });
  }

  private void mailCall(String method, int mailId, java.util.function.IntConsumer ok,
      java.util.function.Consumer<String> fail, java.util.function.IntPredicate act) {
    var o = take(method);
    later(o, () -> {
      if (failed(o)) fail.accept(o.get("msg", method + " failed"));
      else if (!act.test(mailId)) fail.accept("no mail " + mailId);
      else ok.accept(mailId);
    });
  }

  public void readMail(int mailId, IReadMailListener l) {
    mailCall("readMail", mailId, l::onSuccess, l::onFailed, state::readMail);
  }

  public void getMailReward(int mailId, IMailRewardListener l) {
    mailCall("getMailReward", mailId, l::onSuccess, l::onFailed, state::claimMail);
  }

  public void deleteMail(int mailId, IDeleteMailListener l) {
    mailCall("deleteMail", mailId, l::onSuccess, l::onFailed, state::deleteMail);
  }

  // ---- cloud save ----
  public void uploadGameData(String data, IGameDataUploadListener l) {
    var o = take("uploadGameData");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("msg", "upload failed"));
      else {
        long now = System.currentTimeMillis();
        state.save(data, now);
        l.onSuccess(now, now);
      }
    });
  }

  public void requestGameData(IGameDataRequestListener l) {
    var o = take("requestGameData");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("msg", "request failed"));
      else if (state.saved == null) l.onFailed("no game data");
      else l.onSuccess(state.saved, state.savedAt, Integer.toString(state.saveVersion), System.currentTimeMillis());
    });
  }

  public void deleteGameData(IGameDataDeleteListener l) {
    var o = take("deleteGameData");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("msg", "delete failed"));
      else {
        state.save(null, 0);
        l.onSuccess();
      }
    });
  }

  // ---- other ----
  public void getRedeemCodeSwitch(IRedeemCodeSwitchListener l) {
    var o = take("getRedeemCodeSwitch");
    later(o, () -> l.onResult(failed(o) || o.is("closed") ? 0 : 1));
  }

  public void useRedeemCode(String code, IUseRedeemCodeListener l) {
    var o = take("useRedeemCode");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("code", "3001"), o.get("msg", "invalid code"));
      else {
        String items = state.redeem(code);
        if (items == null) l.onFailed("3001", "invalid code");
        else l.onSuccess(o.get("data", items));
      }
    });
  }

  public void saveToAlbum(byte[] png, ISaveToAlbumListener l) {
    var o = take("saveToAlbum");
    later(o, () -> {
      String error = failed(o) ? o.get("msg", "album unavailable") : state.saveImage(png);
      if (error != null) l.onFailed(error);
      else l.onSuccess();
    });
  }

  public void share(byte[] png, int platform, String content, IShareListener l) {
    var o = take("share");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("code", "70001"), o.get("msg", "share failed"));
      else if (!SdkState.isPng(png)) l.onFailed("70002", "not a PNG image");
      else {
        state.record("share", Integer.toString(platform), content);
        l.onSuccess(platform);
      }
    });
  }

  public void getSocialList(ISocialListListener l) {
    var o = take("getSocialList");
    later(o, () -> {
      if (failed(o)) l.onFailed(o.get("code", "70010"), o.get("msg", "no platforms"));
      else l.onSuccess(o.get("data", "[{\"platform\":1,\"name\":\"Chat\"},{\"platform\":2,\"name\":\"Moments\"}]"));
    });
  }
}
