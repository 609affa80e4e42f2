package hearth.test;

import java.util.ArrayList;
import java.util.List;

/** Methods of every supported shape, for the JNI layer's tests. */
public class Target {
  public static final String GREETING = "hello";
  public static int counter = 7;
  public static long big = 1L << 40;
  public static boolean flag = true;
  private final String name;
  private int calls;

  public Target(String name) {
    this.name = name;
  }

  public static Target make(String name) {
    return new Target(name);
  }

  public static int add(int a, int b) {
    return a + b;
  }

  public static long addLong(long a, long b) {
    return a + b;
  }

  public static boolean not(boolean b) {
    return !b;
  }

  public static String echo(String s) {
    return s;
  }

  public static int length(String s) {
    return s == null ? -1 : s.length();
  }

  public static byte[] reverse(byte[] in) {
    byte[] out = new byte[in.length];
    for (int i = 0; i < in.length; ++i) out[i] = in[in.length - 1 - i];
    return out;
  }

  public static String nothing() {
    return null;
  }

  public static void fail(String msg) {
    throw new IllegalStateException(msg);
  }

  public String name() {
    return name;
  }

  public void touch(String s) {
    calls += s.length();
  }

  public int calls() {
    return calls;
  }

  public String join(String a, int b, long c, boolean d, byte[] e) {
    return a + "|" + b + "|" + c + "|" + d + "|" + e.length;
  }

  /** Calls every method of {@code l} from {@code threads} new threads, {@code each} times per thread. */
  public static void fire(Listener l, int threads, int each) throws InterruptedException {
    List<Thread> all = new ArrayList<>();
    for (int t = 0; t < threads; ++t) {
      final int id = t;
      Thread th = new Thread(() -> {
        for (int i = 0; i < each; ++i) {
          l.onValues(id, (long) i, (i & 1) == 0, "t" + id, new byte[] {1, 2, 3}, 0.5);
        }
      });
      all.add(th);
      th.start();
    }
    for (Thread th : all) th.join();
  }

  public static void fireEmpty(Listener l) {
    l.onEmpty();
  }

  public static int ask(Listener l, String q) {
    return l.onAsk(q);
  }

  public static String describe(Object o) {
    return o.toString().startsWith("NativeProxy@") + ":" + o.equals(o) + ":" + (o.hashCode() == o.hashCode());
  }

  private static Object held;

  public static void hold(Object o) {
    held = o;
  }

  public static void callHeld() {
    ((Listener) held).onEmpty();
  }

  public static void drop() {
    held = null;
  }
}
