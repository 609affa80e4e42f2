package com.quonvale.sdk.sim;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** The simulated services' state: account, orders, mails, cloud save, codes. */
public final class SdkState {
  public String deviceId;
  public String clipboard;
  public String phone;
  public String commonParam;
  public boolean adLoaded;
  public String saved;
  public long savedAt;
  public int saveVersion;
  public final Map<String, String> xml = new HashMap<>();
  private final Map<String, String[]> pending = new LinkedHashMap<>();
  private final List<String> history = new ArrayList<>();
  private final Map<Integer, int[]> mails = new LinkedHashMap<>();  // id -> {read, received}
  private final Map<String, String> codes = new HashMap<>();
  private int nextOrder;
  private int imageCount;

  public SdkState() {
    reset();
  }

  public synchronized void reset() {
    deviceId = "sim-device-0001";
    clipboard = "";
    phone = null;
    commonParam = "{\"cdn\":\"http://127.0.0.1:8600/cdn/\",\"1.0.0\":\"res\","
        + "\"gateway\":\"0.0.0,http://127.0.0.1:8600/gw/\"}";
    adLoaded = false;
    saved = null;
    savedAt = 0;
    saveVersion = 0;
    xml.clear();
    xml.put("channel", "desktop");
    pending.clear();
    history.clear();
    mails.clear();
    mails.put(101, new int[] {0, 0});
    mails.put(102, new int[] {1, 1});
    codes.clear();
    codes.put("HEARTH2026", "[{\"id\":\"1001\",\"num\":\"5\"},{\"id\":\"1002\",\"num\":\"1\"}]");
    codes.put("EMPTY", "[]");
    nextOrder = 1;
    imageCount = 0;
  }

  public static Outcome next(String method) {
    return SimControl.next(method);
  }

  public void record(String kind, String name, String props) {
    SimControl.record(kind + "\t" + name + "\t" + props);
  }

  public static boolean validIdCard(String id) {
    return id != null && id.matches("[0-9]{17}[0-9Xx]");
  }

  public static boolean isPng(byte[] b) {
    return b != null && b.length >= 8 && (b[0] & 0xff) == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G';
  }

  public synchronized String addPaid(String productId, String price) {
    String id = "SIM" + (nextOrder++);
    long now = System.currentTimeMillis();
    history.add("{\"product_id\":\"" + productId + "\",\"amount\":\"" + price + "\",\"create_time\":" + now
        + ",\"success_time\":" + now + ",\"ver\":\"1.0.0\"}");
    return id;
  }

  public synchronized void addPending(String productId, String price) {
    String id = "SIM" + (nextOrder++);
    pending.put(id, new String[] {productId, price});
  }

  public synchronized boolean finishPending(String orderId) {
    String[] p = pending.remove(orderId);
    if (p == null) return false;
    long now = System.currentTimeMillis();
    history.add("{\"product_id\":\"" + p[0] + "\",\"amount\":\"" + p[1] + "\",\"create_time\":" + now
        + ",\"success_time\":" + now + ",\"ver\":\"1.0.0\"}");
    return true;
  }

  public synchronized String pendingJson() {
    StringBuilder sb = new StringBuilder("{\"data\":[");
    boolean first = true;
    for (Map.Entry<String, String[]> e : pending.entrySet()) {
      if (!first) sb.append(',');
      first = false;
      sb.append("{\"product_id\":\"").append(e.getValue()[0]).append("\",\"order_id\":\"").append(e.getKey())
          .append("\",\"amount\":\"").append(e.getValue()[1]).append("\"}");
    }
    return sb.append("]}").toString();
  }

  public synchronized String historyJson() {
    return "[" + String.join(",", history) + "]";
  }

  public synchronized String mailJson() {
    StringBuilder sb = new StringBuilder("[");
    boolean first = true;
    for (Map.Entry<Integer, int[]> e : mails.entrySet()) {
      if (!first) sb.append(',');
      first = false;
      int id = e.getKey();
      sb.append("{\"id\":").append(id).append(",\"template_id\":").append(9000 + id)
          .append(",\"title\":\"Mail ").append(id).append("\",\"content\":\"Hello ").append(id)
          .append("\",\"is_read\":").append(e.getValue()[0] == 1 ? 1 : 2)
          .append(",\"is_receive\":").append(e.getValue()[1] == 1 ? 1 : 2)
          .append(",\"create_date\":\"2026-01-01\",\"create_time\":1767225600000,\"valid_time\":4102444800000")
          .append(",\"award_prop\":\"[{\\\"productId\\\":\\\"").append(2000 + id)
          .append("\\\",\\\"productName\\\":\\\"Gem\\\",\\\"num\\\":\\\"10\\\"}]\"}");
    }
    return sb.append("]").toString();
  }

  public synchronized boolean readMail(int id) {
    int[] m = mails.get(id);
    if (m == null) return false;
    m[0] = 1;
    return true;
  }

  public synchronized boolean claimMail(int id) {
    int[] m = mails.get(id);
    if (m == null || m[1] == 1) return false;
    m[1] = 1;
    return true;
  }

  public synchronized boolean deleteMail(int id) {
    return mails.remove(id) != null;
  }

  public synchronized void save(String data, long at) {
    saved = data;
    savedAt = at;
    if (data != null) ++saveVersion;
  }

  public synchronized String redeem(String code) {
    return codes.remove(code);
  }

  /** Writes the PNG into the album folder; null on success, else the reason. */
  public synchronized String saveImage(byte[] png) {
    if (!isPng(png)) return "not a PNG image";
    try {
      Path dir = SimControl.albumFolder();
      Files.createDirectories(dir);
      Path file = dir.resolve("IMG_" + (++imageCount) + "_" + System.nanoTime() + ".png");
      Files.write(file, png);
      record("saveToAlbum", file.toString(), Integer.toString(png.length));
      return null;
    } catch (IOException e) {
      return "album write failed: " + e.getMessage();
    }
  }
}
