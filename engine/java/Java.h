#pragma once
// The Java virtual machine, reached through JNI. One VM per process, created by
// StartVm with a class path; Java objects are held as global references
// (JObject, JClass: copies share one reference); methods are called by name and
// JNI signature:
//
//   JClass sdk = JClass::Find("com.example.Sdk");
//   JObject inst = sdk.CallStatic<JObject>("getInstance", "()Lcom/example/Sdk;");
//   std::string id = inst.Call<std::string>("getDeviceId", "()Ljava/lang/String;");
//
// Arguments and results: bool, int32_t, int64_t, double, std::string (text,
// UTF-8 on this side), std::vector<uint8_t> (byte[]), JObject. A Java exception
// thrown by the call, a missing class or a missing method becomes a JavaError
// naming it. No JNI local reference outlives a call. Any thread may call: a
// thread that is not yet known to the VM is attached (and detached when it ends).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::java {

class JavaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct VmOptions {
  std::vector<std::string> classPath;  // jar files or folders
  std::vector<std::string> options;    // extra VM options ("-Xmx64m", "-Dkey=value")
};

// Creates the process's one VM. A second call returns true without changes
// (a VM cannot be created twice in a process); false with `error` set when the
// VM cannot be created.
bool StartVm(const VmOptions& options, std::string* error);
bool VmStarted();
// The class path the VM was started with (":"-joined).
const std::string& VmClassPath();

namespace detail {
struct Ref;
enum class ArgKind : uint8_t { Bool, Int, Long, Double, String, Bytes, Object };
struct Arg {
  ArgKind kind;
  union {
    bool b;
    int32_t i;
    int64_t j;
    double d;
    const std::string* s;
    const std::vector<uint8_t>* bytes;
    const void* obj;  // jobject or null
  };
};
enum class RetKind : uint8_t { Void, Bool, Int, Long, Double, String, Bytes, Object };
class Ret;
}  // namespace detail

class JObject {
 public:
  JObject() = default;
  bool IsNull() const { return !m_ref; }
  explicit operator bool() const { return m_ref != nullptr; }

  // Instance call by name and JNI signature, e.g. ("login", "(ILpkg/Listener;)V").
  template <class R = void, class... A>
  R Call(const char* name, const char* signature, const A&... args) const;

  // The object's class name ("java.lang.String"); empty for null.
  std::string ClassName() const;
  // java.lang.Object.toString(); "null" for null.
  std::string ToString() const;
  bool SameObject(const JObject& other) const;

  // The global reference (a jobject) for engine/java's own use.
  void* Raw() const;
  // Takes a new global reference to the jobject `ref` (null gives a null JObject).
  static JObject FromRaw(void* ref);

 protected:
  std::shared_ptr<detail::Ref> m_ref;
  friend class JClass;
};

class JClass : public JObject {
 public:
  JClass() = default;
  // By dotted name ("java.lang.System"), through the class path's loader. Throws
  // JavaError "class X not found" when missing.
  static JClass Find(const std::string& dottedName);

  template <class R = void, class... A>
  R CallStatic(const char* name, const char* signature, const A&... args) const;
  // Static field read: R is bool, int32_t, int64_t, double, std::string or JObject.
  template <class R>
  R GetStaticField(const char* name, const char* signature) const;
  // A new object through the constructor of `signature` ("(I)V").
  template <class... A>
  JObject New(const char* signature, const A&... args) const;

  const std::string& Name() const;

 private:
  std::string m_name;
};

// Values of a proxy callback's arguments, unboxed: null as monostate, Boolean,
// Integer (also Short, Byte, Character), Long, Double (also Float), String,
// byte[]; any other object as a JObject.
using ProxyArg = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>, JObject>;
// Receives a callback on the Java thread that made it: method name and arguments.
using ProxyHandler = std::function<void(std::string_view method, std::vector<ProxyArg>& args)>;

// A Java object implementing the interface `interfaceName` (dotted) whose
// every method calls `handler`; methods return null / zero / false. equals,
// hashCode and toString behave as for a plain object. The handler lives until
// the Java side drops the proxy or ReleaseAllProxies is called; after that
// callbacks are dropped.
JObject NewProxy(const std::string& interfaceName, ProxyHandler handler);
// Drops every proxy's handler (teardown): later callbacks do nothing.
void ReleaseAllProxies();
// Handlers still reachable from Java.
size_t LiveProxyCount();

// JNI local references this thread currently holds through engine/java
// (always 0 between calls).
int64_t LocalRefsInUse();
// Heap in use after a full collection, in bytes (for leak checks).
int64_t HeapUsedAfterGc();

// Reads a proxy argument as the asked type, converting between the integer
// forms and reading numeric text; a missing or unconvertible value gives
// `fallback`.
int32_t ArgInt(const std::vector<ProxyArg>& args, size_t i, int32_t fallback = 0);
int64_t ArgLong(const std::vector<ProxyArg>& args, size_t i, int64_t fallback = 0);
bool ArgBool(const std::vector<ProxyArg>& args, size_t i, bool fallback = false);
// Text of a string argument; "" for null or a missing argument.
std::string ArgString(const std::vector<ProxyArg>& args, size_t i);

// ---- implementation ----
namespace detail {
inline Arg MakeArg(bool v) { Arg a{ArgKind::Bool, {}}; a.b = v; return a; }
inline Arg MakeArg(int32_t v) { Arg a{ArgKind::Int, {}}; a.i = v; return a; }
inline Arg MakeArg(int64_t v) { Arg a{ArgKind::Long, {}}; a.j = v; return a; }
inline Arg MakeArg(double v) { Arg a{ArgKind::Double, {}}; a.d = v; return a; }
inline Arg MakeArg(const std::string& v) { Arg a{ArgKind::String, {}}; a.s = &v; return a; }
inline Arg MakeArg(const std::vector<uint8_t>& v) { Arg a{ArgKind::Bytes, {}}; a.bytes = &v; return a; }
inline Arg MakeArg(const JObject& v) { Arg a{ArgKind::Object, {}}; a.obj = v.Raw(); return a; }

// Holds one result of any kind.
class Ret {
 public:
  bool b = false;
  int32_t i = 0;
  int64_t j = 0;
  double d = 0;
  std::string s;
  std::vector<uint8_t> bytes;
  JObject obj;
};

template <class R>
constexpr RetKind RetKindOf() {
  if constexpr (std::is_void_v<R>) return RetKind::Void;
  else if constexpr (std::is_same_v<R, bool>) return RetKind::Bool;
  else if constexpr (std::is_same_v<R, int32_t>) return RetKind::Int;
  else if constexpr (std::is_same_v<R, int64_t>) return RetKind::Long;
  else if constexpr (std::is_same_v<R, double>) return RetKind::Double;
  else if constexpr (std::is_same_v<R, std::string>) return RetKind::String;
  else if constexpr (std::is_same_v<R, std::vector<uint8_t>>) return RetKind::Bytes;
  else {
    static_assert(std::is_base_of_v<JObject, R>, "unsupported Java result type");
    return RetKind::Object;
  }
}

template <class R>
R Take(Ret& r) {
  if constexpr (std::is_void_v<R>) return;
  else if constexpr (std::is_same_v<R, bool>) return r.b;
  else if constexpr (std::is_same_v<R, int32_t>) return r.i;
  else if constexpr (std::is_same_v<R, int64_t>) return r.j;
  else if constexpr (std::is_same_v<R, double>) return r.d;
  else if constexpr (std::is_same_v<R, std::string>) return std::move(r.s);
  else if constexpr (std::is_same_v<R, std::vector<uint8_t>>) return std::move(r.bytes);
  else return std::move(r.obj);
}

// kind: 0 instance call, 1 static call, 2 static field read, 3 constructor.
void Invoke(const Ref* target, int kind, const char* name, const char* signature, const Arg* args, size_t count,
            RetKind retKind, Ret* out);
}  // namespace detail

template <class R, class... A>
R JObject::Call(const char* name, const char* signature, const A&... args) const {
  detail::Arg list[sizeof...(A) + 1] = {detail::MakeArg(args)...};
  detail::Ret ret;
  detail::Invoke(m_ref.get(), 0, name, signature, list, sizeof...(A), detail::RetKindOf<R>(), &ret);
  return detail::Take<R>(ret);
}

template <class R, class... A>
R JClass::CallStatic(const char* name, const char* signature, const A&... args) const {
  detail::Arg list[sizeof...(A) + 1] = {detail::MakeArg(args)...};
  detail::Ret ret;
  detail::Invoke(m_ref.get(), 1, name, signature, list, sizeof...(A), detail::RetKindOf<R>(), &ret);
  return detail::Take<R>(ret);
}

template <class R>
R JClass::GetStaticField(const char* name, const char* signature) const {
  detail::Ret ret;
  detail::Invoke(m_ref.get(), 2, name, signature, nullptr, 0, detail::RetKindOf<R>(), &ret);
  return detail::Take<R>(ret);
}

template <class... A>
JObject JClass::New(const char* signature, const A&... args) const {
  detail::Arg list[sizeof...(A) + 1] = {detail::MakeArg(args)...};
  detail::Ret ret;
  detail::Invoke(m_ref.get(), 3, "<init>", signature, list, sizeof...(A), detail::RetKind::Object, &ret);
  return std::move(ret.obj);
}

}  // namespace engine::java
