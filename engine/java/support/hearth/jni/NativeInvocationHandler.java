package hearth.jni;

import java.lang.ref.Cleaner;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;

/** Stands behind a Java interface proxy and forwards every call to a native handler. */
public final class NativeInvocationHandler implements InvocationHandler {
  private static final Cleaner CLEANER = Cleaner.create();
  private final long peer;

  private NativeInvocationHandler(long peer) {
    this.peer = peer;
  }

  /** A proxy of the interface named {@code iface}; the native handler {@code peer} is released with it. */
  public static Object create(String iface, long peer) throws ClassNotFoundException {
    Class<?> cls = Class.forName(iface, false, ClassLoader.getSystemClassLoader());
    NativeInvocationHandler h = new NativeInvocationHandler(peer);
    Object proxy = Proxy.newProxyInstance(cls.getClassLoader(), new Class<?>[] {cls}, h);
    CLEANER.register(proxy, () -> release(peer));
    return proxy;
  }

  @Override
  public Object invoke(Object proxy, Method method, Object[] args) {
    if (method.getDeclaringClass() == Object.class) {
      switch (method.getName()) {
        case "equals": return proxy == args[0];
        case "hashCode": return System.identityHashCode(proxy);
        default: return "NativeProxy@" + Integer.toHexString(System.identityHashCode(proxy));
      }
    }
    invokeNative(peer, method.getName(), args == null ? new Object[0] : args);
    Class<?> r = method.getReturnType();
    if (r == boolean.class) return false;
    if (r == int.class) return 0;
    if (r == long.class) return 0L;
    if (r == double.class) return 0.0;
    if (r == float.class) return 0.0f;
    if (r == short.class) return (short) 0;
    if (r == byte.class) return (byte) 0;
    if (r == char.class) return (char) 0;
    return null;
  }

  private static native void invokeNative(long peer, String method, Object[] args);

  private static native void release(long peer);
}
