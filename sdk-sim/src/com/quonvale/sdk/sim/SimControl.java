package com.quonvale.sdk.sim;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The simulator's control surface: scripted outcomes per SDK method (taken in
 * order; a method with none left succeeds), recorded analytics and calls, and
 * the folder album saves go to. A run reads outcomes from the file named by the
 * environment variable HEARTH_SDK_SIM (lines "method outcome"; "#" comments).
 */
public final class SimControl {
  private static final Map<String, ArrayDeque<Outcome>> scripted = new HashMap<>();
  private static final List<String> events = new ArrayList<>();
  private static final List<String> calls = new ArrayList<>();
  private static String albumFolder;

  static {
    String file = System.getenv("HEARTH_SDK_SIM");
    if (file != null && !file.isEmpty()) {
      try {
        load(file);
      } catch (IOException e) {
        System.err.println("[SdkSim] cannot read " + file + ": " + e.getMessage());
      }
    }
  }

  private SimControl() {}

  /** Queues {@code outcome} for the next call of {@code method}. */
  public static synchronized void script(String method, String outcome) {
    scripted.computeIfAbsent(method, k -> new ArrayDeque<>()).add(Outcome.parse(outcome));
  }

  public static synchronized void load(String file) throws IOException {
    for (String line : Files.readAllLines(Paths.get(file), StandardCharsets.UTF_8)) {
      String t = line.trim();
      if (t.isEmpty() || t.startsWith("#")) continue;
      int sp = t.indexOf(' ');
      if (sp < 0) script(t, "success");
      else script(t.substring(0, sp), t.substring(sp + 1).trim());
    }
  }

  /** Forgets scripted outcomes, records and the simulated services' state. */
  public static synchronized void reset() {
    scripted.clear();
    events.clear();
    calls.clear();
    com.quonvale.sdk.framework.SdkManager.getInstance().resetState();
  }

  static synchronized Outcome next(String method) {
    calls.add(method);
    ArrayDeque<Outcome> q = scripted.get(method);
    Outcome o = q == null ? null : q.poll();
    return o == null ? Outcome.success() : o;
  }

  static synchronized void record(String event) {
    events.add(event);
  }

  /** Recorded analytics, one per line: "kind\tname\tproperties". */
  public static synchronized String events() {
    return String.join("\n", events);
  }

  /** Names of the SDK methods called so far, in order, comma-separated. */
  public static synchronized String calls() {
    return String.join(",", calls);
  }

  public static synchronized void setAlbumFolder(String folder) {
    albumFolder = folder;
  }

  static synchronized Path albumFolder() {
    String f = albumFolder;
    if (f == null) f = System.getenv("HEARTH_SDK_SIM_ALBUM");
    if (f == null || f.isEmpty()) f = System.getProperty("java.io.tmpdir") + "/hearth-sdk-album";
    return Paths.get(f);
  }

  /** Calls {@code listener.onSuccess(thread * 1000000 + i)} from {@code threads} threads, {@code each} times per thread. */
  public static void fireFromThreads(com.quonvale.sdk.framework.listener.IReadMailListener listener, int threads, int each)
      throws InterruptedException {
    List<Thread> all = new ArrayList<>();
    for (int t = 0; t < threads; ++t) {
      final int id = t;
      Thread th = new Thread(() -> {
        for (int i = 0; i < each; ++i) listener.onSuccess(id * 1000000 + i);
      }, "sdk-stress-" + t);
      all.add(th);
      th.start();
    }
    for (Thread th : all) th.join();
  }
}
