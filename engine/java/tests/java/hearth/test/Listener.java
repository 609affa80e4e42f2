package hearth.test;

public interface Listener {
  void onValues(int i, long j, boolean z, String s, byte[] b, double d);

  void onEmpty();

  int onAsk(String q);
}
