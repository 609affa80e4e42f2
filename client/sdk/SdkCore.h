#pragma once
// Bridge core shared by every SDK manager: the SDK instance handle, the host
// activity, the log prefix, the main-thread queue (the bridge's one lock) with
// its pump, and the listener plumbing of the request/listener/result pattern.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/java/Java.h"

namespace Quonvale::SDK {

using JArgs = std::vector<engine::java::ProxyArg>;

class SdkLoggerUtils {
 public:
  // "[OrvaneSDK] >>> " + msg at information, warning or error level.
  static void Log(const std::string& msg);
  static void LogWarning(const std::string& msg);
  static void LogError(const std::string& msg);
};

// Personal data in log lines: only the last four characters stay readable.
std::string MaskTail(const std::string& text);

class ThreadManager {
 public:
  using Action = std::function<void()>;
  // Any thread: appends `fun` to the main-thread queue (dropped after Shutdown).
  static void RunInMainThread(Action fun);
  // Main thread: one pass of the pump. An action that throws ends the pass
  // (the exception propagates); the actions behind it stay queued.
  static void RunPendingActions();
  static bool IsMainThread();
  static size_t PendingCount();

  // Worker registry. Threads are asked to stop through their stop token
  // (threads cannot be stopped by force); a closed thread is detached.
  static uint64_t OpenThread(std::function<void(std::stop_token)> threadFun, bool isBackground);
  static void CloseThread(uint64_t threadId);
  static void CloseThreadAll();
  static size_t ThreadCount();

  // Teardown: drops queued actions; later callbacks are dropped too.
  static void Shutdown();
  static bool IsShutDown();
  // Tests: back to a fresh queue (not shut down, main thread = caller).
  static void ResetForTests();

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  static std::recursive_mutex& Lock();
  static inline std::thread::id mMainThreadId = std::this_thread::get_id();
  static inline std::deque<Action> mMainFunList;
  static inline std::map<uint64_t, Worker> mThreadMap;
  static inline std::vector<uint64_t> mRemoveList;
  static inline uint64_t mNextThreadId = 1;
  static inline std::atomic<bool> mShutDown{false};
};

// The SDK instance: com.quonvale.sdk.framework.SdkManager.getInstance(), on a
// VM started with the SDK's class path (HEARTH_SDK_CLASSPATH, else the build's
// SDK library).
class AndroidJavaManager {
 public:
  static AndroidJavaManager& GetInstance();
  const engine::java::JObject& NativeAndroidObject() const { return androidObject; }
  // Tests: the SDK class path this build uses.
  static std::string SdkClassPath();
  // The VM options the bridge starts the VM with, `extra` (HEARTH_JVM_OPTIONS:
  // space-separated) last; a collector or compiler choice in it replaces the default.
  static std::vector<std::string> VmOptionsWith(const std::string& extra);

 private:
  AndroidJavaManager();
  void Acquire();
  engine::java::JObject androidObject;
};

class ActivityManager {
 public:
  // The engine player's static "currentActivity", cached once found; empty
  // (after logging "OrvaneActivity error!") when there is none.
  static engine::java::JObject GetAndroidMainActivity();
  static void ResetForTests() { _androidMainActivity = {}; }

 private:
  static inline engine::java::JObject _androidMainActivity;
};

namespace detail {
// "Lcom/quonvale/sdk/framework/listener/<I>;" for signatures.
#define QV_LISTENER(I) "Lcom/quonvale/sdk/framework/listener/" I ";"

// A proxy of com.quonvale.sdk.framework.listener.<iface>; `handler` runs on the
// SDK thread that calls back, with the captured arguments.
engine::java::JObject NewListener(const char* iface, engine::java::ProxyHandler handler);

// Delivers `record` to whatever callback `slot` holds when the action runs on
// the main thread; an empty slot drops it.
template <class R>
void Post(std::function<void(const R&)>* slot, R record) {
  ThreadManager::RunInMainThread([slot, r = std::move(record)] {
    if (*slot) (*slot)(r);
  });
}

// Runs an SDK call; a Java error (exception, missing method or class, no SDK)
// is logged with its message and reported through `onError(message)`.
void Guard(const char* what, const std::function<void()>& call, const std::function<void(const std::string&)>& onError);

// The SDK handle; calls on it throw JavaError when the SDK is missing.
inline const engine::java::JObject& Sdk() { return AndroidJavaManager::GetInstance().NativeAndroidObject(); }
}  // namespace detail

}  // namespace Quonvale::SDK
