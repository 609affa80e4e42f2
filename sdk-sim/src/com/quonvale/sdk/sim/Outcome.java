package com.quonvale.sdk.sim;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * One scripted outcome of an SDK call, written as {@code kind[|key=value]...}:
 * {@code success}, {@code fail|code=60001|msg=network down}, {@code cancel},
 * {@code success|delay=200}, {@code throw|msg=boom} (the call itself throws),
 * {@code silent} (no callback). Keys are free per call (data, age, ...).
 */
public final class Outcome {
  public final String kind;
  public final Map<String, String> values = new LinkedHashMap<>();

  private Outcome(String kind) {
    this.kind = kind;
  }

  public static Outcome parse(String text) {
    String[] parts = text.split("\\|", -1);
    Outcome o = new Outcome(parts[0].trim());
    for (int i = 1; i < parts.length; ++i) {
      int eq = parts[i].indexOf('=');
      if (eq > 0) o.values.put(parts[i].substring(0, eq).trim(), parts[i].substring(eq + 1));
    }
    return o;
  }

  public static Outcome success() {
    return new Outcome("success");
  }

  public boolean is(String k) {
    return kind.equals(k);
  }

  public String get(String key, String fallback) {
    String v = values.get(key);
    return v == null ? fallback : v;
  }

  public int getInt(String key, int fallback) {
    try {
      return Integer.parseInt(get(key, Integer.toString(fallback)).trim());
    } catch (NumberFormatException e) {
      return fallback;
    }
  }

  public long delayMillis() {
    try {
      return Long.parseLong(get("delay", "0").trim());
    } catch (NumberFormatException e) {
      return 0;
    }
  }
}
