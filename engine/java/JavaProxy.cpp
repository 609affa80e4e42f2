// Java interface proxies: java.lang.reflect.Proxy over hearth.jni.NativeInvocationHandler,
// whose native invoke reaches a registered C++ handler by its peer number.
#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/java/JavaInternal.h"

namespace engine::java {
namespace {

// Handlers by peer number. Callbacks copy the handler's shared pointer under
// the lock and run it outside, so a handler may create or release proxies.
struct Registry {
  // Guards both `handlers` and `next`, since Java threads and native threads reach them at the
  // same time.
  std::mutex mutex;
  std::unordered_map<int64_t, std::shared_ptr<ProxyHandler>> handlers;
  // Numbers only go up and are not reused, so a late call with an old number finds nothing instead
  // of a newer handler.
  int64_t next = 1;
};
Registry& Reg() {
  static Registry* r = new Registry();  // outlives static destruction: Java threads may still call
  return *r;
}

// The classes are global references, which keeps them loaded and so keeps the method IDs beside
// them valid.
struct BoxClasses {
  jclass boolCls, intCls, longCls, doubleCls, floatCls, shortCls, byteCls, charCls, stringCls, bytesCls;
  jmethodID boolValue, intValue, longValue, doubleValue, floatValue, shortValue, byteValue, charValue;
};
// RegisterProxyNatives fills these globals; callbacks then read them without a lock, so they must
// not change while proxies are in use.
BoxClasses g_box{};
jclass g_handlerCls = nullptr;
jmethodID g_create = nullptr;

// Takes a JNI name with slashes, or an array descriptor such as "[B". The result is a global
// reference because a local one would be valid only on this thread and until the current native
// call returns.
jclass GlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  if (!local) {
    // A failed FindClass leaves a Java exception pending, which would make most later JNI calls
    // illegal, so it is swapped for a C++ one.
    env->ExceptionClear();
    throw JavaError(std::string("[Java] class ") + name + " not found");
  }
  auto g = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return g;
}

// Unboxing calls cannot throw for these exact classes; each is still checked
// before the next JNI call, as JNI requires.
template <class F>
ProxyArg Checked(JNIEnv* env, F&& call) {
  ProxyArg v = call();
  if (env->ExceptionCheck()) {
    // After an exception the returned value means nothing, so the argument reads as null and the
    // next one can still be unboxed.
    env->ExceptionClear();
    return std::monostate{};
  }
  return v;
}

// Tests the object's class in turn and widens the small types: a Byte of -1 becomes int32_t -1, a
// Character 'A' becomes 65, a Float 0.5 becomes double 0.5.
ProxyArg Unbox(JNIEnv* env, jobject o) {
  // Must come first: IsInstanceOf answers true for null with any class, so null would pass as a
  // String.
  if (!o) return std::monostate{};
  BoxClasses& b = g_box;
  if (env->IsInstanceOf(o, b.stringCls)) return detail::ToUtf8(env, static_cast<jstring>(o));
  if (env->IsInstanceOf(o, b.intCls))
    return Checked(env, [&] { return ProxyArg(static_cast<int32_t>(env->CallIntMethod(o, b.intValue))); });
  if (env->IsInstanceOf(o, b.boolCls))
    return Checked(env, [&] { return ProxyArg(env->CallBooleanMethod(o, b.boolValue) == JNI_TRUE); });
  if (env->IsInstanceOf(o, b.longCls))
    return Checked(env, [&] { return ProxyArg(static_cast<int64_t>(env->CallLongMethod(o, b.longValue))); });
  if (env->IsInstanceOf(o, b.doubleCls))
    return Checked(env, [&] { return ProxyArg(static_cast<double>(env->CallDoubleMethod(o, b.doubleValue))); });
  if (env->IsInstanceOf(o, b.floatCls))
    return Checked(env, [&] { return ProxyArg(static_cast<double>(env->CallFloatMethod(o, b.floatValue))); });
  if (env->IsInstanceOf(o, b.shortCls))
    return Checked(env, [&] { return ProxyArg(static_cast<int32_t>(env->CallShortMethod(o, b.shortValue))); });
  if (env->IsInstanceOf(o, b.byteCls))
    return Checked(env, [&] { return ProxyArg(static_cast<int32_t>(env->CallByteMethod(o, b.byteValue))); });
  if (env->IsInstanceOf(o, b.charCls))
    return Checked(env, [&] { return ProxyArg(static_cast<int32_t>(env->CallCharMethod(o, b.charValue))); });
  if (env->IsInstanceOf(o, b.bytesCls)) {
    auto arr = static_cast<jbyteArray>(o);
    std::vector<uint8_t> bytes(env->GetArrayLength(arr));
    env->GetByteArrayRegion(arr, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
  }
  // The JObject takes its own global reference, so it stays valid after InvokeNative deletes the
  // local `o`.
  return JObject::FromRaw(o);
}

// Looks up the peer, turns the arguments into plain values, then calls the handler on the calling
// Java thread. It returns nothing, so the handler cannot hand a result back to Java.
void JNICALL InvokeNative(JNIEnv* env, jclass, jlong peer, jstring method, jobjectArray args) {
  std::shared_ptr<ProxyHandler> handler;
  {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    auto it = r.handlers.find(peer);
    if (it == r.handlers.end()) return;  // released (torn down): dropped
    // This copy keeps the handler alive for the whole call, even if another thread releases the
    // peer meanwhile.
    handler = it->second;
  }
  // Capture everything before handing over: the handler sees plain values.
  std::string name = detail::ToUtf8(env, method);
  std::vector<ProxyArg> values;
  // Java's Proxy passes null rather than an empty array for a method without parameters; the
  // handler then gets an empty vector.
  jsize n = args ? env->GetArrayLength(args) : 0;
  values.reserve(n);
  for (jsize i = 0; i < n; ++i) {
    jobject o = env->GetObjectArrayElement(args, i);
    values.push_back(Unbox(env, o));
    // Deleted inside the loop so that a long argument list does not fill the VM's local reference
    // table.
    if (o) env->DeleteLocalRef(o);
  }
  // A pending exception must not reach the handler, which may make JNI calls of its own.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    engine::Log::Error("[Java] proxy callback " + name + ": arguments could not be read");
    return;
  }
  // A C++ exception must not unwind into the VM's frames, so it ends here as a log line and the
  // Java caller sees a normal return.
  try {
    (*handler)(name, values);
  } catch (const std::exception& e) {
    engine::Log::Error("[Java] proxy callback " + name + " failed: " + e.what());
  } catch (...) {
    engine::Log::Error("[Java] proxy callback " + name + " failed");
  }
}

// Reached from Java's `release` and from NewProxy when creation fails. An unknown number is
// ignored, so a release after ReleaseAllProxies does nothing.
void JNICALL Release(JNIEnv*, jclass, jlong peer) {
  std::shared_ptr<ProxyHandler> dropped;  // destroyed outside the lock
  Registry& r = Reg();
  // Declared after `dropped`, so the lock is given up before the handler is destroyed; a
  // destructor that uses the registry would otherwise deadlock.
  std::lock_guard lock(r.mutex);
  auto it = r.handlers.find(peer);
  if (it != r.handlers.end()) {
    dropped = std::move(it->second);
    r.handlers.erase(it);
  }
}

}  // namespace

namespace detail {

void RegisterProxyNatives(JNIEnv* env) {
  g_handlerCls = GlobalClass(env, "hearth/jni/NativeInvocationHandler");
  // The signatures must match the C++ parameters: J is the peer, then the method name and the
  // Object[]. As the natives are static, a jclass precedes them.
  JNINativeMethod methods[] = {
      {const_cast<char*>("invokeNative"), const_cast<char*>("(JLjava/lang/String;[Ljava/lang/Object;)V"),
       reinterpret_cast<void*>(&InvokeNative)},
      {const_cast<char*>("release"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&Release)},
  };
  if (env->RegisterNatives(g_handlerCls, methods, 2) != JNI_OK) {
    env->ExceptionClear();
    throw JavaError("[Java] cannot register the proxy natives");
  }
  g_create = env->GetStaticMethodID(g_handlerCls, "create", "(Ljava/lang/String;J)Ljava/lang/Object;");
  BoxClasses& b = g_box;
  b.boolCls = GlobalClass(env, "java/lang/Boolean");
  b.intCls = GlobalClass(env, "java/lang/Integer");
  b.longCls = GlobalClass(env, "java/lang/Long");
  b.doubleCls = GlobalClass(env, "java/lang/Double");
  b.floatCls = GlobalClass(env, "java/lang/Float");
  b.shortCls = GlobalClass(env, "java/lang/Short");
  b.byteCls = GlobalClass(env, "java/lang/Byte");
  b.charCls = GlobalClass(env, "java/lang/Character");
  b.stringCls = GlobalClass(env, "java/lang/String");
  b.bytesCls = GlobalClass(env, "[B");
  b.boolValue = env->GetMethodID(b.boolCls, "booleanValue", "()Z");
  b.intValue = env->GetMethodID(b.intCls, "intValue", "()I");
  b.longValue = env->GetMethodID(b.longCls, "longValue", "()J");
  b.doubleValue = env->GetMethodID(b.doubleCls, "doubleValue", "()D");
  b.floatValue = env->GetMethodID(b.floatCls, "floatValue", "()F");
  b.shortValue = env->GetMethodID(b.shortCls, "shortValue", "()S");
  b.byteValue = env->GetMethodID(b.byteCls, "byteValue", "()B");
  b.charValue = env->GetMethodID(b.charCls, "charValue", "()C");
}

}  // namespace detail

// Registers the handler first, then has Java build the proxy around its number, so a callback can
// find the handler as soon as the proxy exists.
JObject NewProxy(const std::string& interfaceName, ProxyHandler handler) {
  JNIEnv* env = detail::Env();
  if (!g_handlerCls) throw JavaError("[Java] proxies are not available");
  int64_t peer;
  {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    peer = r.next++;
    r.handlers.emplace(peer, std::make_shared<ProxyHandler>(std::move(handler)));
  }
  jstring name = detail::NewString(env, interfaceName);
  jobject proxy = env->CallStaticObjectMethod(g_handlerCls, g_create, name, static_cast<jlong>(peer));
  env->DeleteLocalRef(name);
  // NewString counted this local reference, so deleting it by hand needs the matching decrement.
  detail::NoteLocal(-1);
  // Owns the local reference on both the normal and the throwing path; it accepts the null left by
  // a failed call.
  detail::Local guard(env, proxy);
  if (env->ExceptionCheck()) {
    // Undoes the registration, as no proxy exists to release it later. Release makes no JNI calls,
    // so it may run with the exception still pending.
    Release(env, nullptr, peer);
    detail::ThrowIfPending(env, "proxy of " + interfaceName);
  }
  return JObject::FromRaw(proxy);
}

void ReleaseAllProxies() {
  // Lives outside the locked block, so the handlers are destroyed after the lock is released. A
  // callback that already copied its handler may still be running when this returns.
  std::unordered_map<int64_t, std::shared_ptr<ProxyHandler>> dropped;
  {
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    dropped.swap(r.handlers);
  }
}

size_t LiveProxyCount() {
  Registry& r = Reg();
  std::lock_guard lock(r.mutex);
  return r.handlers.size();
}

namespace {
// Null means the index is past the end; a Java null is instead a present monostate.
const ProxyArg* At(const std::vector<ProxyArg>& args, size_t i) { return i < args.size() ? &args[i] : nullptr; }
}  // namespace

// A double loses its fraction (2.9 gives 2). Null, byte[] and objects match no branch and give the
// fallback.
int64_t ArgLong(const std::vector<ProxyArg>& args, size_t i, int64_t fallback) {
  const ProxyArg* a = At(args, i);
  if (!a) return fallback;
  if (auto* v = std::get_if<int32_t>(a)) return *v;
  if (auto* v = std::get_if<int64_t>(a)) return *v;
  if (auto* v = std::get_if<bool>(a)) return *v ? 1 : 0;
  if (auto* v = std::get_if<double>(a)) return static_cast<int64_t>(*v);
  if (auto* v = std::get_if<std::string>(a)) {
    try {
      size_t used = 0;
      long long x = std::stoll(*v, &used);
      // Text counts only if all of it was read: "12" gives 12, but "12x" stops after two
      // characters and gives the fallback. For "x" stoll throws, with the same outcome.
      if (used == v->size()) return x;
    } catch (...) {
    }
  }
  return fallback;
}

int32_t ArgInt(const std::vector<ProxyArg>& args, size_t i, int32_t fallback) {
  return static_cast<int32_t>(ArgLong(args, i, fallback));
}

bool ArgBool(const std::vector<ProxyArg>& args, size_t i, bool fallback) {
  const ProxyArg* a = At(args, i);
  if (!a) return fallback;
  if (auto* v = std::get_if<bool>(a)) return *v;
  // Any nonzero number is true. The fallback travels as 1 or 0, so it comes back unchanged when
  // nothing converts, as with the text "true".
  return ArgLong(args, i, fallback ? 1 : 0) != 0;
}

std::string ArgString(const std::vector<ProxyArg>& args, size_t i) {
  const ProxyArg* a = At(args, i);
  if (!a) return {};
  if (auto* v = std::get_if<std::string>(a)) return *v;
  if (auto* v = std::get_if<int32_t>(a)) return std::to_string(*v);
  if (auto* v = std::get_if<int64_t>(a)) return std::to_string(*v);
  if (auto* v = std::get_if<bool>(a)) return *v ? "true" : "false";
  // Null, doubles, byte[] and objects have no text form here.
  return {};
}

}  // namespace engine::java
