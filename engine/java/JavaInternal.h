#pragma once
// Private to engine/java: the JNI side of the handles.
#include <jni.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/java/Java.h"

namespace engine::java::detail {

// The calling thread's JNIEnv, attaching the thread to the VM when needed.
// Throws JavaError when no VM runs.
JNIEnv* Env();

// One global reference, with a lazily built cache of member IDs of its class.
struct MemberCache {
  struct Entry {
    std::string name, sig;
    int kind;
    void* id;
  };
  // Entries are appended under `mutex` and published through `count`; once
  // published they never change, so lookups read them without the lock.
  static constexpr size_t kCapacity = 64;
  jclass cls = nullptr;  // global reference
  std::string className;
  std::mutex mutex;
  Entry entries[kCapacity];
  std::atomic<size_t> count{0};
  std::atomic<size_t> last{0};  // a hint: the entry of the latest lookup
  std::vector<Entry> overflow;  // beyond kCapacity, under `mutex`
};

struct Ref {
  jobject global = nullptr;
  bool isClass = false;
  mutable std::atomic<MemberCache*> cache{nullptr};
  ~Ref();
};

// Counts the local references engine/java creates and drops on this thread.
void NoteLocal(int delta);

// Local reference deleted at scope exit.
class Local {
 public:
  Local(JNIEnv* env, jobject o) : m_env(env), m_obj(o) {
    if (o) NoteLocal(1);
  }
  ~Local() { Reset(); }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  void Reset() {
    if (m_obj) {
      m_env->DeleteLocalRef(m_obj);
      NoteLocal(-1);
      m_obj = nullptr;
    }
  }
  jobject get() const { return m_obj; }

 private:
  JNIEnv* m_env;
  jobject m_obj;
};

// Throws JavaError with the pending exception's text (prefixed by `context`)
// when one is pending; clears it.
void ThrowIfPending(JNIEnv* env, const std::string& context);
// Text of a jstring as UTF-8 ("" for null).
std::string ToUtf8(JNIEnv* env, jstring s);
// A new local jstring from UTF-8 text (counted by NoteLocal).
jstring NewString(JNIEnv* env, const std::string& text);
// The class of `name` (dotted) through the system class loader, as a local ref.
jclass FindClassLocal(JNIEnv* env, const std::string& dottedName);

}  // namespace engine::java::detail
