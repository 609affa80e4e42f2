/*
 * Carries work between the SDK's threads and the game's main thread, and holds the handles to the
 * Java side. SDK calls go through Guard, which obtains the SDK object, starting the VM if needed,
 * and turns exceptions into a log line and an error callback. Answers are queued with
 * RunInMainThread until the main thread runs RunPendingActions. One recursive lock covers the
 * queue and the worker map, while the shutdown flag is atomic so that it can be read without the
 * lock.
 */
#include "client/sdk/SdkCore.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/Log.h"

namespace Quonvale::SDK {

namespace {
const char* kPrefix = "[OrvaneSDK] >>> ";
}

void SdkLoggerUtils::Log(const std::string& msg) { engine::Log::Info(kPrefix + msg); }
void SdkLoggerUtils::LogWarning(const std::string& msg) { engine::Log::Warning(kPrefix + msg); }
void SdkLoggerUtils::LogError(const std::string& msg) { engine::Log::Error(kPrefix + msg); }

// Keeps the last four bytes: "1234567" becomes "***4567". Text of four bytes or fewer is starred
// out completely, since its tail would be the whole value.
std::string MaskTail(const std::string& text) {
  if (text.size() <= 4) return std::string(text.size(), '*');
  return std::string(text.size() - 4, '*') + text.substr(text.size() - 4);
}

// ---- ThreadManager ----

std::recursive_mutex& ThreadManager::Lock() {
  // Recursive because the pump holds it while running actions, and an action may queue another or
  // open a worker on the same thread.
  static std::recursive_mutex m;
  return m;
}

void ThreadManager::RunInMainThread(Action fun) {
  if (mShutDown.load(std::memory_order_acquire)) return;
  std::lock_guard lock(Lock());
  mMainFunList.push_back(std::move(fun));
}

void ThreadManager::RunPendingActions() {
  // Held for the whole pass: other threads that queue work meanwhile wait until it ends, so long
  // actions delay them.
  std::lock_guard lock(Lock());
  // Finished ids are gathered first because erasing inside the loop would invalidate its iterator.
  // Erasing joins the thread, which is short since setting done is its last step.
  for (auto& [id, w] : mThreadMap)
    if (w.done->load()) mRemoveList.push_back(id);
  for (uint64_t id : mRemoveList) mThreadMap.erase(id);
  mRemoveList.clear();
  // Runs until the queue is empty, so actions queued by an action still run in this pass.
  while (!mMainFunList.empty()) {
    // Taken off the queue before it runs, so an action that throws is not repeated by the next
    // pass.
    Action a = std::move(mMainFunList.front());
    mMainFunList.pop_front();
    if (a) a();
  }
}

bool ThreadManager::IsMainThread() { return std::this_thread::get_id() == mMainThreadId; }

size_t ThreadManager::PendingCount() {
  std::lock_guard lock(Lock());
  return mMainFunList.size();
}

uint64_t ThreadManager::OpenThread(std::function<void(std::stop_token)> threadFun, bool /*isBackground*/) {
  if (!threadFun) {
    SdkLoggerUtils::LogWarning("OpenThread failed: no thread function");
    // Ids start at 1, so 0 can only mean failure.
    return 0;
  }
  try {
    std::lock_guard lock(Lock());
    uint64_t id = mNextThreadId++;
    // Shared by the worker and its map entry, since a detached worker still sets it after
    // CloseThread has erased the entry.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Worker w;
    w.done = done;
    w.thread = std::jthread([fn = std::move(threadFun), done](std::stop_token st) {
      // An exception leaving a thread function would terminate the process.
      try {
        fn(st);
      } catch (const std::exception& e) {
        SdkLoggerUtils::LogError(std::string("worker thread failed: ") + e.what());
      }
      done->store(true);
    });
    mThreadMap.emplace(id, std::move(w));
    return id;
  } catch (const std::exception& e) {
    SdkLoggerUtils::LogWarning(std::string("OpenThread failed: ") + e.what() + ", function: worker");
    return 0;
  }
}

void ThreadManager::CloseThread(uint64_t threadId) {
  std::lock_guard lock(Lock());
  auto it = mThreadMap.find(threadId);
  if (it == mThreadMap.end()) return;
  it->second.thread.request_stop();
  // Destroying a joinable jthread waits for it. Detaching first keeps this call from blocking,
  // with the lock held, on a worker that is slow to heed the stop request.
  it->second.thread.detach();
  mThreadMap.erase(it);
}

void ThreadManager::CloseThreadAll() {
  std::lock_guard lock(Lock());
  for (auto& [id, w] : mThreadMap) {
    w.thread.request_stop();
    w.thread.detach();
  }
  mThreadMap.clear();
}

size_t ThreadManager::ThreadCount() {
  std::lock_guard lock(Lock());
  return mThreadMap.size();
}

void ThreadManager::Shutdown() {
  // The flag goes up first, so callbacks that arrive while the proxies are being released are
  // refused.
  mShutDown.store(true, std::memory_order_release);
  engine::java::ReleaseAllProxies();
  // Declared outside the locked block, so the dropped actions and whatever they captured are
  // destroyed after the lock is released.
  std::deque<Action> dropped;
  {
    std::lock_guard lock(Lock());
    dropped.swap(mMainFunList);
  }
}

bool ThreadManager::IsShutDown() { return mShutDown.load(); }

void ThreadManager::ResetForTests() {
  std::deque<Action> dropped;
  {
    std::lock_guard lock(Lock());
    dropped.swap(mMainFunList);
    mMainThreadId = std::this_thread::get_id();
  }
  mShutDown.store(false);
}

// ---- AndroidJavaManager ----

std::string AndroidJavaManager::SdkClassPath() {
  if (const char* env = std::getenv("HEARTH_SDK_CLASSPATH"); env && *env) return env;
#ifdef HEARTH_SDK_JAR
  return HEARTH_SDK_JAR;
#else
  return {};
#endif
}

std::vector<std::string> AndroidJavaManager::VmOptionsWith(const std::string& extra) {
  // The simulator is a small, short-lived-object workload: the serial
  // collector and the client compiler alone start sooner and keep fewer
  // threads and less memory than the server defaults.
  std::vector<std::string> options = {"-Xmx128m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
                                      "-XX:CICompilerCount=1", "-XX:-UsePerfData",
                                      "-XX:ErrorFile=/tmp/hearth_hs_err_%p.log"};
  std::vector<std::string> added;
  for (size_t p = 0; p < extra.size();) {
    size_t e = extra.find(' ', p);
    if (e == std::string::npos) e = extra.size();
    if (e > p) added.push_back(extra.substr(p, e - p));
    p = e + 1;
  }
  // A collector or compiler choice among the extras replaces the default one
  // (the VM refuses two collectors, or one compiler thread with tiering on).
  auto any = [&](auto pred) { return std::any_of(added.begin(), added.end(), pred); };
  const bool collector = any([](const std::string& o) {
    // Needs at least one character between the 8-character prefix and "GC": -XX:+UseG1GC matches,
    // -XX:-UseSerialGC does not.
    return o.rfind("-XX:+Use", 0) == 0 && o.size() > 10 && o.compare(o.size() - 2, 2, "GC") == 0;
  });
  const bool compiler = any([](const std::string& o) {
    return o.find("Tiered") != std::string::npos || o.find("CICompilerCount") != std::string::npos;
  });
  std::erase_if(options, [&](const std::string& o) {
    if (o == "-XX:+UseSerialGC") return collector;
    // The two compiler defaults go together: an extra -XX:CICompilerCount=3 also removes
    // TieredStopAtLevel=1.
    if (o == "-XX:TieredStopAtLevel=1" || o == "-XX:CICompilerCount=1") return compiler;
    return false;
  });
  options.insert(options.end(), added.begin(), added.end());
  return options;
}

AndroidJavaManager& AndroidJavaManager::GetInstance() {
  static AndroidJavaManager* instance = new AndroidJavaManager();  // lives for the process
  // Retried on each call while the handle is empty, so a failed start is not final.
  if (instance->androidObject.IsNull()) instance->Acquire();
  return *instance;
}

AndroidJavaManager::AndroidJavaManager() {}

void AndroidJavaManager::Acquire() {
  std::string error;
  // Extra VM options, space-separated, come last (the tests turn on -Xcheck:jni).
  const char* extra = std::getenv("HEARTH_JVM_OPTIONS");
  engine::java::VmOptions vm{{SdkClassPath()}, VmOptionsWith(extra ? extra : "")};
  if (!engine::java::StartVm(vm, &error)) {
    SdkLoggerUtils::LogError("SDK unavailable: " + error);
    return;
  }
  try {
    engine::java::JClass cls = engine::java::JClass::Find("com.quonvale.sdk.framework.SdkManager");
    androidObject = cls.CallStatic<engine::java::JObject>("getInstance", "()Lcom/quonvale/sdk/framework/SdkManager;");
  } catch (const engine::java::JavaError& e) {
    SdkLoggerUtils::LogError(std::string("SDK unavailable: ") + e.what());
  }
}

// ---- ActivityManager ----

engine::java::JObject ActivityManager::GetAndroidMainActivity() {
  // Only an activity that was found counts as cached; a null result is looked up again on the next
  // call.
  if (!_androidMainActivity.IsNull()) return _androidMainActivity;
  try {
    engine::java::JClass player = engine::java::JClass::Find("com.hearth.player.HearthPlayer");
    _androidMainActivity = player.GetStaticField<engine::java::JObject>("currentActivity", "Landroid/app/Activity;");
    if (_androidMainActivity.IsNull()) SdkLoggerUtils::LogError("OrvaneActivity error!");
  } catch (const std::exception&) {
    SdkLoggerUtils::LogError("OrvaneActivity error!");
  }
  return _androidMainActivity;
}

namespace detail {

engine::java::JObject NewListener(const char* iface, engine::java::ProxyHandler handler) {
  return engine::java::NewProxy(std::string("com.quonvale.sdk.framework.listener.") + iface, std::move(handler));
}

void Guard(const char* what, const std::function<void()>& call, const std::function<void(const std::string&)>& onError) {
  try {
    (void)Sdk();
    // The SDK is obtained before this call because building a listener proxy needs a running VM.
    call();
  } catch (const std::exception& e) {
    SdkLoggerUtils::LogError(std::string(what) + " failed: " + e.what());
    // Runs on the calling thread before Guard returns; an empty function is accepted when nobody
    // needs the failure.
    if (onError) onError(e.what());
  }
}

}  // namespace detail
}  // namespace Quonvale::SDK
