// The VM, global references and calls by name and signature.
#include <jni.h>

#include <cstring>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/java/JavaInternal.h"

namespace engine::java {
namespace detail {
// Called by StartVm on the creating thread, once g_vm and t_env are set.
void RegisterProxyNatives(JNIEnv* env);
}

namespace {
using namespace detail;

// Null until StartVm has created the VM; Env and ~Ref use that to tell whether there is a VM to
// talk to.
JavaVM* g_vm = nullptr;
std::string g_classPath;
std::mutex g_startMutex;
// JNI local references belong to one thread, so their count is kept for each thread as well.
thread_local int64_t t_localRefs = 0;

// Detaches a thread that engine/java attached, when the thread ends.
struct AttachGuard {
  // Set only when Env did the attaching. The thread that created the VM, or one attached by other
  // code, keeps false and is not detached here.
  bool attached = false;
  ~AttachGuard() {
    if (attached && g_vm) g_vm->DetachCurrentThread();
  }
};
thread_local AttachGuard t_attach;
// A JNIEnv is valid only on its own thread, so the cached pointer has to be thread-local too.
thread_local JNIEnv* t_env = nullptr;

// UTF-8 -> UTF-16, unpaired or malformed bytes become U+FFFD.
void Utf8To16(const std::string& in, std::u16string& out) {
  // The caller passes a buffer that it uses again, so old text has to go first.
  out.clear();
  size_t i = 0, n = in.size();
  while (i < n) {
    unsigned char c = in[i];
    uint32_t cp;
    size_t len;
    // The top bits of the first byte give the length: 110 means two bytes, 1110 three and 11110
    // four. For example 0xE2 >> 4 is 14, so three bytes follow the third branch's rule. Any other
    // value can't start a character.
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1f; len = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0f; len = 3; }
    else if ((c >> 3) == 30) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xfffd); ++i; continue; }
    // A character cut off by the end of the input gives one U+FFFD for all the bytes left.
    if (i + len > n) { out.push_back(0xfffd); break; }
    bool ok = true;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = in[i + k];
      // Continuation bytes start with the bits 10 and add six bits each: C3 A9 gives (3 << 6) |
      // 0x29 = 0xE9.
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Skips just the first byte, so the byte that broke the sequence is looked at again and may
    // start a character of its own.
    if (!ok) { out.push_back(0xfffd); ++i; continue; }
    i += len;
    // Code points above 16 bits need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose high
    // ten bits give 0xD83D and low ten bits 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

// JNI's FindClass wants java/lang/String where callers write java.lang.String.
std::string SlashName(const std::string& dotted) {
  std::string s = dotted;
  for (char& c : s) if (c == '.') c = '/';
  return s;
}

// The kind numbers are shared by MemberId and Invoke; 0, an instance method, takes the default
// branch.
const char* KindName(int kind) {
  switch (kind) {
    case 1: return "static method";
    case 2: return "static field";
    case 3: return "constructor";
    default: return "method";
  }
}

// Returns the member cache of a reference, building it on first use. Threads may race to build it
// without a lock; the exchange at the end picks one winner.
MemberCache* CacheOf(JNIEnv* env, const Ref* ref) {
  // Acquire pairs with the exchange below, so a thread that sees the pointer also sees the
  // filled-in class and name.
  MemberCache* c = ref->cache.load(std::memory_order_acquire);
  if (c) return c;
  auto* fresh = new MemberCache();
  // A class handle already refers to the class whose static members are wanted. Asking for its
  // object class would give java.lang.Class instead.
  if (ref->isClass) {
    fresh->cls = static_cast<jclass>(env->NewGlobalRef(ref->global));
  } else {
    Local cls(env, env->GetObjectClass(ref->global));
    fresh->cls = static_cast<jclass>(env->NewGlobalRef(cls.get()));
  }
  Local classCls(env, env->FindClass("java/lang/Class"));
  jmethodID getName = env->GetMethodID(static_cast<jclass>(classCls.get()), "getName", "()Ljava/lang/String;");
  Local nameObj(env, getName ? env->CallObjectMethod(fresh->cls, getName) : nullptr);
  // A failed name lookup must not leave an exception pending, as that would forbid most later JNI
  // calls. The name serves ClassName and error messages, not the member lookup.
  env->ExceptionClear();
  fresh->className = ToUtf8(env, static_cast<jstring>(nameObj.get()));
  MemberCache* expected = nullptr;
  // If another thread was first, the failed exchange puts that thread's cache in expected; this
  // one's copy and its global reference are then dropped.
  if (!ref->cache.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    env->DeleteGlobalRef(fresh->cls);
    delete fresh;
    return expected;
  }
  return fresh;
}

// Finds (and caches) the member ID. The entry that served the last lookup is
// checked first, so a repeated call site costs two short comparisons.
void* MemberId(JNIEnv* env, MemberCache* c, int kind, const char* name, const char* sig) {
  // The signature is part of the key because overloads share a name, and the kind because a field
  // and a method may share one too.
  auto matches = [&](const MemberCache::Entry& e) {
    return e.kind == kind && std::strcmp(e.name.c_str(), name) == 0 && std::strcmp(e.sig.c_str(), sig) == 0;
  };
  // Entries below count are complete and are not changed here again, so they can be read without
  // the mutex.
  size_t n = c->count.load(std::memory_order_acquire);
  size_t hint = c->last.load(std::memory_order_relaxed);
  if (hint < n && matches(c->entries[hint])) return c->entries[hint].id;
  for (size_t k = 0; k < n; ++k)
    if (matches(c->entries[k])) {
      c->last.store(k, std::memory_order_relaxed);
      return c->entries[k].id;
    }
  std::lock_guard lock(c->mutex);
  // Searches again under the lock, since another thread may have added the entry in the meantime.
  // The overflow list is read only here because it can move in memory while it grows.
  n = c->count.load(std::memory_order_acquire);
  for (size_t k = 0; k < n; ++k)
    if (matches(c->entries[k])) return c->entries[k].id;
  for (auto& e : c->overflow)
    if (matches(e)) return e.id;
  void* id = nullptr;
  // Constructors are looked up as instance methods, so the caller has to pass the JNI name
  // "<init>" for kind 3.
  if (kind == 0 || kind == 3) id = env->GetMethodID(c->cls, name, sig);
  else if (kind == 1) id = env->GetStaticMethodID(c->cls, name, sig);
  else id = env->GetStaticFieldID(c->cls, name, sig);
  if (!id) {
    // A failed lookup leaves a Java exception pending; it is cleared before the C++ one replaces
    // it. The failure itself is not cached, so the next call asks the VM again.
    env->ExceptionClear();
    throw JavaError(std::string("[Java] no ") + KindName(kind) + " " + name + sig + " on class " + c->className);
  }
  if (n < MemberCache::kCapacity) {
    // The entry must be written before count is raised: the release store is what lets readers
    // without the lock see it whole.
    c->entries[n] = {name, sig, kind, id};
    c->count.store(n + 1, std::memory_order_release);
    c->last.store(n, std::memory_order_relaxed);
  } else {
    c->overflow.push_back({name, sig, kind, id});
  }
  return id;
}

// The return type letter of a method signature ("(I)Ljava/lang/String;" -> 'L').
char ReturnLetter(const char* sig) {
  const char* p = std::strrchr(sig, ')');
  // A field signature has no parenthesis, so its first character is the type: "J" gives 'J'. An
  // empty signature counts as void.
  return p ? p[1] : (sig[0] ? sig[0] : 'V');
}

// Turns an object result into the form the caller asked for. A null result gives an empty string,
// an empty byte list or an empty JObject; for other kinds the object is not stored.
void Store(JNIEnv* env, jobject local, RetKind kind, Ret* out) {
  Local guard(env, local);
  if (kind == RetKind::String) out->s = ToUtf8(env, static_cast<jstring>(local));
  else if (kind == RetKind::Bytes) {
    out->bytes.clear();
    if (local) {
      auto arr = static_cast<jbyteArray>(local);
      jsize n = env->GetArrayLength(arr);
      out->bytes.resize(n);
      env->GetByteArrayRegion(arr, 0, n, reinterpret_cast<jbyte*>(out->bytes.data()));
    }
  } else if (kind == RetKind::Object) {
    // FromRaw makes its own global reference, so the result doesn't depend on the lifetime of the
    // local one.
    out->obj = JObject::FromRaw(local);
  }
}

}  // namespace

namespace detail {

// Has to be called on the thread that holds the reference, since it changes that thread's counter.
void NoteLocal(int delta) { t_localRefs += delta; }

Ref::~Ref() {
  if (!g_vm) return;
  JNIEnv* env = nullptr;
  try {
    // The last owner may let go on a thread the VM doesn't know, so this may attach it. Env can
    // throw, and a destructor must not let that out.
    env = Env();
  } catch (...) {
    return;
  }
  if (MemberCache* c = cache.load()) {
    env->DeleteGlobalRef(c->cls);
    delete c;
  }
  if (global) env->DeleteGlobalRef(global);
}

JNIEnv* Env() {
  if (t_env) return t_env;
  if (!g_vm) throw JavaError("[Java] no Java VM running");
  JNIEnv* env = nullptr;
  jint rc = g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10);
  if (rc == JNI_EDETACHED) {
    // Attached as a daemon so that a native thread still running doesn't hold up the VM's
    // shutdown.
    if (g_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
      throw JavaError("[Java] cannot attach this thread to the Java VM");
    t_attach.attached = true;
  } else if (rc != JNI_OK) {
    throw JavaError("[Java] cannot reach the Java VM from this thread");
  }
  // Stored only after success, so a thread that failed to attach tries again on its next call.
  t_env = env;
  return env;
}

std::string ToUtf8(JNIEnv* env, jstring s) {
  if (!s) return {};
  jsize n = env->GetStringLength(s);
  // Kept per thread to save an allocation for each string. The UTF-16 units are read directly
  // because JNI's own UTF calls use a modified form that differs for zero characters and surrogate
  // pairs.
  thread_local std::u16string buf;
  buf.resize(n);
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(buf.data()));
  std::string out;
  out.reserve(n);
  for (jsize i = 0; i < n; ++i) {
    uint32_t c = buf[i];
    // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
    // step skips the second half.
    if (c >= 0xd800 && c < 0xdc00 && i + 1 < n && buf[i + 1] >= 0xdc00 && buf[i + 1] < 0xe000) {
      c = 0x10000 + ((c - 0xd800) << 10) + (buf[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c < 0xe000) {
      // Half a pair has no valid UTF-8 form, so it becomes the replacement character.
      c = 0xfffd;
    }
    AppendUtf8(out, c);
  }
  return out;
}

jstring NewString(JNIEnv* env, const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text)
    if (c >= 0x80 || c == 0) { ascii = false; break; }
  jstring s;
  if (ascii) {
    s = env->NewStringUTF(text.c_str());
  } else {
    thread_local std::u16string buf;
    Utf8To16(text, buf);
    s = env->NewString(reinterpret_cast<const jchar*>(buf.data()), static_cast<jsize>(buf.size()));
  }
  // The caller owns the counted local reference and has to delete it and note -1.
  if (s) NoteLocal(1);
  return s;
}

void ThrowIfPending(JNIEnv* env, const std::string& context) {
  if (!env->ExceptionCheck()) return;
  jthrowable t = env->ExceptionOccurred();
  // Has to come before the toString call below, because Java methods must not be called while an
  // exception is pending.
  env->ExceptionClear();
  std::string text = "unknown Java exception";
  if (t) {
    jclass cls = env->FindClass("java/lang/Throwable");
    jmethodID toString = cls ? env->GetMethodID(cls, "toString", "()Ljava/lang/String;") : nullptr;
    if (toString) {
      auto s = static_cast<jstring>(env->CallObjectMethod(t, toString));
      // If toString itself throws, that exception is dropped too and the general text stays.
      if (env->ExceptionCheck()) env->ExceptionClear();
      else text = ToUtf8(env, s);
      if (s) env->DeleteLocalRef(s);
    }
    if (cls) env->DeleteLocalRef(cls);
    env->DeleteLocalRef(t);
  }
  throw JavaError("[Java] " + context + " threw " + text);
}

jclass FindClassLocal(JNIEnv* env, const std::string& dottedName) {
  // FindClass on a thread attached from native code uses the system class
  // loader, which holds the class path; the same holds for the main thread.
  jclass cls = env->FindClass(SlashName(dottedName).c_str());
  if (!cls) {
    env->ExceptionClear();
    throw JavaError("[Java] class " + dottedName + " not found");
  }
  // The caller takes over this local reference; JClass::Find shows the matching delete and count
  // of -1.
  NoteLocal(1);
  return cls;
}

// The one route for instance methods, static methods, static field reads and constructors. It
// finds the member ID, converts the arguments, makes the call that fits the signature's type
// letter, turns a Java exception into a JavaError and stores the result. The arguments are not
// checked against the signature, so the caller must make them agree.
void Invoke(const Ref* target, int kind, const char* name, const char* sig, const Arg* args, size_t count,
            RetKind retKind, Ret* out) {
  if (!target) throw JavaError(std::string("[Java] ") + KindName(kind) + " " + name + " called on null");
  JNIEnv* env = Env();
  MemberCache* cache = CacheOf(env, target);
  void* id = MemberId(env, cache, kind, name, sig);

  constexpr size_t kInline = 8;
  // Calls with up to eight arguments do without a heap allocation; a ninth moves the whole list to
  // the vector.
  jvalue inlineValues[kInline];
  std::vector<jvalue> heapValues;
  jvalue* values = inlineValues;
  if (count > kInline) {
    heapValues.resize(count);
    values = heapValues.data();
  }
  // Strings and byte arrays made for the call; dropped when it returns.
  jobject made[kInline];
  std::vector<jobject> madeHeap;
  size_t madeCount = 0;
  auto keep = [&](jobject o) {
    if (madeCount < kInline) made[madeCount++] = o;
    else madeHeap.push_back(o);
  };
  // A destructor does the cleanup so that it also runs when a later argument or the call throws.
  // Only the first madeCount slots are read, as the rest are uninitialised.
  struct Cleanup {
    JNIEnv* env;
    jobject* made;
    size_t* count;
    std::vector<jobject>* heap;
    ~Cleanup() {
      for (size_t k = 0; k < *count; ++k) if (made[k]) { env->DeleteLocalRef(made[k]); NoteLocal(-1); }
      for (jobject o : *heap) if (o) { env->DeleteLocalRef(o); NoteLocal(-1); }
    }
  } cleanup{env, made, &madeCount, &madeHeap};

  for (size_t k = 0; k < count; ++k) {
    const Arg& a = args[k];
    switch (a.kind) {
      case ArgKind::Bool: values[k].z = a.b ? JNI_TRUE : JNI_FALSE; break;
      case ArgKind::Int: values[k].i = a.i; break;
      case ArgKind::Long: values[k].j = a.j; break;
      case ArgKind::Double: values[k].d = a.d; break;
      case ArgKind::String: {
        jstring s = NewString(env, *a.s);
        keep(s);
        values[k].l = s;
        break;
      }
      case ArgKind::Bytes: {
        jbyteArray arr = env->NewByteArray(static_cast<jsize>(a.bytes->size()));
        // A null array means the allocation failed with a Java exception pending, which is turned
        // into a JavaError here.
        if (!arr) ThrowIfPending(env, std::string("allocating byte[] for ") + name);
        NoteLocal(1);
        keep(arr);
        env->SetByteArrayRegion(arr, 0, static_cast<jsize>(a.bytes->size()),
                                reinterpret_cast<const jbyte*>(a.bytes->data()));
        values[k].l = arr;
        break;
      }
      // The object belongs to the caller, so it is not passed to keep and is not deleted after the
      // call.
      case ArgKind::Object: values[k].l = static_cast<jobject>(const_cast<void*>(a.obj)); break;
    }
  }

  jobject self = target->global;
  auto cls = cache->cls;
  auto context = [&] { return cache->className + "." + name; };
  // Static fields can only be read this way; the arguments play no part.
  if (kind == 2) {
    auto fid = static_cast<jfieldID>(id);
    switch (ReturnLetter(sig)) {
      case 'Z': out->b = env->GetStaticBooleanField(cls, fid); break;
      case 'I': out->i = env->GetStaticIntField(cls, fid); break;
      case 'J': out->j = env->GetStaticLongField(cls, fid); break;
      case 'D': out->d = env->GetStaticDoubleField(cls, fid); break;
      default: {
        jobject o = env->GetStaticObjectField(cls, fid);
        Store(env, o, retKind, out);
      }
    }
    ThrowIfPending(env, context());
    return;
  }
  auto mid = static_cast<jmethodID>(id);
  if (kind == 3) {
    jobject o = env->NewObjectA(cls, mid, values);
    // Checked before Store, which makes further JNI calls that aren't allowed while an exception
    // is pending.
    if (env->ExceptionCheck()) {
      if (o) env->DeleteLocalRef(o);
      ThrowIfPending(env, "new " + cache->className);
    }
    // A constructor's signature ends in V, so the result is stored as an object whatever retKind
    // says.
    Store(env, o, RetKind::Object, out);
    return;
  }
  bool isStatic = kind == 1;
  char letter = ReturnLetter(sig);
  jobject resultObj = nullptr;
  switch (letter) {
    case 'V': isStatic ? env->CallStaticVoidMethodA(cls, mid, values) : env->CallVoidMethodA(self, mid, values); break;
    case 'Z': out->b = isStatic ? env->CallStaticBooleanMethodA(cls, mid, values) : env->CallBooleanMethodA(self, mid, values); break;
    case 'I': out->i = isStatic ? env->CallStaticIntMethodA(cls, mid, values) : env->CallIntMethodA(self, mid, values); break;
    case 'J': out->j = isStatic ? env->CallStaticLongMethodA(cls, mid, values) : env->CallLongMethodA(self, mid, values); break;
    case 'D': out->d = isStatic ? env->CallStaticDoubleMethodA(cls, mid, values) : env->CallDoubleMethodA(self, mid, values); break;
    case 'L':
    case '[':
      resultObj = isStatic ? env->CallStaticObjectMethodA(cls, mid, values) : env->CallObjectMethodA(self, mid, values);
      break;
    // Types without a case, such as float 'F', are refused before any Java code runs.
    default: throw JavaError(std::string("[Java] unsupported return type in signature ") + sig + " of " + name);
  }
  if (env->ExceptionCheck()) {
    if (resultObj) env->DeleteLocalRef(resultObj);
    ThrowIfPending(env, context());
  }
  // A null object still goes to Store, so that an old string or byte list in out is emptied.
  if (resultObj || letter == 'L' || letter == '[') Store(env, resultObj, retKind, out);
}

}  // namespace detail

bool StartVm(const VmOptions& options, std::string* error) {
  std::lock_guard lock(g_startMutex);
  // A second call succeeds without looking at its options, so the first caller's class path and
  // flags stay in force.
  if (g_vm) return true;
  std::string cp;
  for (const auto& p : options.classPath) {
    if (!cp.empty()) cp += ":";
    cp += p;
  }
#ifdef HEARTH_JAVA_SUPPORT_JAR
  if (!cp.empty()) cp += ":";
  cp += HEARTH_JAVA_SUPPORT_JAR;
#endif
  // -Xrs keeps the VM from claiming signals such as SIGINT, which stay with the host program;
  // headless mode lets AWT classes work without a display.
  std::vector<std::string> texts = {"-Djava.class.path=" + cp, "-Xrs", "-Djava.awt.headless=true"};
  for (const auto& o : options.options) texts.push_back(o);
  std::vector<JavaVMOption> opts(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // The options point into the strings, so texts must not grow or change between here and the
    // creation of the VM.
    opts[i].optionString = texts[i].data();
    opts[i].extraInfo = nullptr;
  }
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_10;
  args.nOptions = static_cast<jint>(opts.size());
  args.options = opts.data();
  // An option the VM doesn't know makes the start fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  JavaVM* vm = nullptr;
  jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
  if (rc != JNI_OK) {
    if (error) *error = "[Java] cannot create the Java VM (JNI error " + std::to_string(rc) + ")";
    return false;
  }
  g_vm = vm;
  g_classPath = cp;
  // The creating thread is already attached, so its environment is stored directly and the attach
  // guard stays off.
  t_env = env;
  try {
    detail::RegisterProxyNatives(env);
  } catch (const JavaError& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool VmStarted() { return g_vm != nullptr; }
const std::string& VmClassPath() { return g_classPath; }

// The pointer is lent: it stays valid only while some JObject still shares the reference.
void* JObject::Raw() const { return m_ref ? m_ref->global : nullptr; }

// Takes a local or a global reference and leaves the caller's own untouched. Copies of the
// returned JObject share one Ref, whose global reference goes with the last of them.
JObject JObject::FromRaw(void* ref) {
  JObject o;
  if (!ref) return o;
  JNIEnv* env = detail::Env();
  auto r = std::make_shared<detail::Ref>();
  r->global = env->NewGlobalRef(static_cast<jobject>(ref));
  o.m_ref = std::move(r);
  return o;
}

std::string JObject::ClassName() const {
  if (!m_ref) return {};
  // The cache of a class handle holds the name of the class it stands for, whereas the handle
  // itself is an instance of java.lang.Class.
  if (m_ref->isClass) return "java.lang.Class";
  return CacheOf(detail::Env(), m_ref.get())->className;
}

std::string JObject::ToString() const {
  if (!m_ref) return "null";
  JNIEnv* env = detail::Env();
  jclass objCls = env->FindClass("java/lang/Object");
  // Looked up on Object, yet the call is virtual, so an override in the object's own class runs.
  jmethodID mid = env->GetMethodID(objCls, "toString", "()Ljava/lang/String;");
  env->DeleteLocalRef(objCls);
  auto s = static_cast<jstring>(env->CallObjectMethod(m_ref->global, mid));
  if (s) detail::NoteLocal(1);
  detail::Local guard(env, nullptr);
  if (env->ExceptionCheck()) {
    if (s) { env->DeleteLocalRef(s); detail::NoteLocal(-1); }
    detail::ThrowIfPending(env, "toString");
  }
  std::string text = detail::ToUtf8(env, s);
  if (s) { env->DeleteLocalRef(s); detail::NoteLocal(-1); }
  return text;
}

bool JObject::SameObject(const JObject& other) const {
  if (!m_ref || !other.m_ref) return !m_ref && !other.m_ref;
  // Two global references to one object can have different pointer values, so the VM has to
  // compare them.
  return detail::Env()->IsSameObject(m_ref->global, other.m_ref->global);
}

JClass JClass::Find(const std::string& dottedName) {
  JNIEnv* env = detail::Env();
  jclass local = detail::FindClassLocal(env, dottedName);
  JClass c;
  auto r = std::make_shared<detail::Ref>();
  r->global = env->NewGlobalRef(local);
  // Tells CacheOf to look up members on this very class, which is what makes static calls through
  // the handle work.
  r->isClass = true;
  env->DeleteLocalRef(local);
  detail::NoteLocal(-1);
  c.m_ref = std::move(r);
  c.m_name = dottedName;
  return c;
}

const std::string& JClass::Name() const { return m_name; }

// Covers the calling thread only, and just the references reported through NoteLocal.
int64_t LocalRefsInUse() { return t_localRefs; }

int64_t HeapUsedAfterGc() {
  JClass system = JClass::Find("java.lang.System");
  // System.gc is a request that the VM may handle as it likes, so the result is an estimate. Used
  // memory is the heap's present size less its free part: 64 MB total with 50 MB free gives 14 MB.
  system.CallStatic<void>("gc", "()V");
  JClass runtime = JClass::Find("java.lang.Runtime");
  JObject rt = runtime.CallStatic<JObject>("getRuntime", "()Ljava/lang/Runtime;");
  int64_t total = rt.Call<int64_t>("totalMemory", "()J");
  int64_t free = rt.Call<int64_t>("freeMemory", "()J");
  return total - free;
}

}  // namespace engine::java
