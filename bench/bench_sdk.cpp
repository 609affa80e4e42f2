// SDK bridge costs: a JNI instance call with a String argument through
// engine/java against the same call on the raw JNI API with cached IDs; and
// delivering 100,000 queued callbacks through the bridge's pump against a
// plain loop over a std::deque<std::function<void()>>.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <deque>
#include <functional>
#include <string>

#include "client/sdk/SdkCore.h"
#include "engine/core/Log.h"
#include "engine/java/Java.h"

namespace {

const std::string kArg = "benchmark text";

engine::java::JObject Target() {
  static engine::java::JObject target = [] {
    engine::Log::SetConsoleEnabled(false);
    std::string error;
    engine::java::StartVm({{HEARTH_BENCH_TEST_JAR}, {}}, &error);
    return engine::java::JClass::Find("hearth.test.Target").New("(Ljava/lang/String;)V", std::string("bench"));
  }();
  return target;
}

void JniStringCallBaseline(benchmark::State& state) {
  engine::java::JObject target = Target();
  JavaVM* vm = nullptr;
  jsize n = 0;
  JNI_GetCreatedJavaVMs(&vm, 1, &n);
  JNIEnv* env = nullptr;
  vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_10);
  auto obj = static_cast<jobject>(target.Raw());
  jclass cls = env->GetObjectClass(obj);
  jmethodID touch = env->GetMethodID(cls, "touch", "(Ljava/lang/String;)V");
  for (auto _ : state) {
    jstring s = env->NewStringUTF(kArg.c_str());
    env->CallVoidMethod(obj, touch, s);
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(cls);
  state.counters["limit"] = 1.3;
}

void JniStringCallHearth(benchmark::State& state) {
  engine::java::JObject target = Target();
  for (auto _ : state) target.Call<void>("touch", "(Ljava/lang/String;)V", kArg);
  state.counters["limit"] = 1.3;
}

constexpr int kCallbacks = 100000;

void PumpBaseline(benchmark::State& state) {
  int64_t sum = 0;
  std::deque<std::function<void()>> queue;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kCallbacks; ++i) queue.push_back([&sum, i] { sum += i; });
    state.ResumeTiming();
    while (!queue.empty()) {
      std::function<void()> f = std::move(queue.front());
      queue.pop_front();
      f();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["limit"] = 2.0;
}

void PumpHearth(benchmark::State& state) {
  int64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kCallbacks; ++i) Quonvale::SDK::ThreadManager::RunInMainThread([&sum, i] { sum += i; });
    state.ResumeTiming();
    Quonvale::SDK::ThreadManager::RunPendingActions();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(JniStringCallBaseline)->Name("JniStringCall/baseline");
BENCHMARK(JniStringCallHearth)->Name("JniStringCall/hearth");
BENCHMARK(PumpBaseline)->Name("SdkPump/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(PumpHearth)->Name("SdkPump/hearth")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
